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
    const auto spec = arg(args, "--spec");
    if (!spec) return EngineError::make(ErrorCode::E_SPEC, "--spec lipsește");
    const auto out_dir = arg(args, "--out-dir");
    if (!out_dir) return EngineError::make(ErrorCode::E_SPEC, "--out-dir lipsește");

    auto text = read_text_file(*spec);
    ZUVO_TRY(text);
    auto request = read_request(*text);
    ZUVO_TRY(request);

    const CancelToken cancel;  // nothing sets it in this sub-command
    const std::filesystem::path dir(*out_dir);
    auto index = source_waves(*request, dir, cancel);
    ZUVO_TRY(index);
    return write_text_file(dir / "index.json", to_json_compact(*index));
}

} // namespace zuvo
