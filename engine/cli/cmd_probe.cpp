/*
 * Probes the file named by element 1, right after the sub-command word, and prints the result as
 * one JSON line.
 */
#include "cli/cli.h"
#include "core/wav.h"

#include <cstdio>

namespace zuvo {

Status cmd_probe(const Args& args) {
    if (args.size() < 2) return EngineError::make(ErrorCode::E_SPEC, "lipsește fișierul");
    auto info = probe_wav(args[1]);
    if (!info) return std::move(info).error();
    const std::string line = to_json_compact(to_json(*info)) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    return {};
}

} // namespace zuvo
