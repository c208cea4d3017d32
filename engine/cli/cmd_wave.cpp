// The wave sub-command: one waveform file per track of the request's
// sources and their "index.json", in --out-dir.

#include "cli/cli.h"
#include "core/cancel.h"
#include "core/contract.h"
#include "core/fileio.h"
#include "core/json_writer.h"
#include "core/wave.h"

#include <filesystem>

namespace zuvo {

Status cmd_wave(const Args& args) {
    const auto spec = required_arg(args, "--spec");
    ZUVO_TRY(spec);
    const auto out_dir = required_arg(args, "--out-dir");
    ZUVO_TRY(out_dir);
    auto request = read_request_file(*spec);
    ZUVO_TRY(request);
    const std::filesystem::path dir(*out_dir);
    const std::vector<OutputGroup> outputs{wave_output_files(dir, "--out-dir", *request)};
    ZUVO_TRY(refuse_colliding_outputs(*spec, outputs));
    ZUVO_TRY(refuse_overwriting_sources(*request, output_paths(outputs)));

    const CancelToken cancel;  // nothing sets it in this sub-command
    auto index = source_waves(*request, dir, cancel);
    ZUVO_TRY(index);
    return write_text_file(dir / "index.json", to_json_compact(*index));
}

} // namespace zuvo
