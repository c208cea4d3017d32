// The peaks sub-command: a peak table of the request's sources as placed on
// the timeline, written compact to --out.

#include "cli/cli.h"
#include "core/cancel.h"
#include "core/contract.h"
#include "core/fileio.h"
#include "core/json_writer.h"
#include "core/peaks.h"

namespace zuvo {

Status cmd_peaks(const Args& args) {
    const auto spec = required_arg(args, "--spec");
    ZUVO_TRY(spec);
    const auto out = required_arg(args, "--out");
    ZUVO_TRY(out);
    auto request = read_request_file(*spec);
    ZUVO_TRY(request);
    ZUVO_TRY(refuse_colliding_outputs(*spec, {{{*out, "tabelul de vârfuri --out"}}}));
    ZUVO_TRY(refuse_overwriting_sources(*request, {std::filesystem::path(*out)}));

    const CancelToken cancel;  // nothing sets it in this sub-command
    auto table = view_peaks(*request, bins_arg(args), cancel);
    ZUVO_TRY(table);
    return write_text_file(*out, to_json_compact(*table));
}

} // namespace zuvo
