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
    const auto spec = arg(args, "--spec");
    if (!spec) return EngineError::make(ErrorCode::E_SPEC, "--spec lipsește");
    const auto out = arg(args, "--out");
    if (!out) return EngineError::make(ErrorCode::E_SPEC, "--out lipsește");

    auto text = read_text_file(*spec);
    ZUVO_TRY(text);
    auto request = read_request(*text);
    ZUVO_TRY(request);
    const auto bins_arg = arg(args, "--bins");
    const auto bins = bins_arg ? parse_count(*bins_arg) : std::nullopt;

    const CancelToken cancel;  // nothing sets it in this sub-command
    auto table = view_peaks(*request, bins.value_or(peaks::kDefaultBins), cancel);
    ZUVO_TRY(table);
    return write_text_file(*out, to_json_compact(*table));
}

} // namespace zuvo
