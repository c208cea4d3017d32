/*
 * Looks the first argument up in a table of handlers and returns that handler's result, and
 * separately turns an engine error into one line of JSON on stderr. run returns an error without
 * printing it; showing it takes a call to emit_error.
 */
#include "cli/cli.h"
#include "core/json_writer.h"

#include <cstdio>

namespace zuvo {

namespace {

struct SubCommand {
    std::string_view name;
    Status (*handler)(const Args&);
};

constexpr SubCommand kSubCommands[] = {
    {"probe", cmd_probe},   {"peaks", cmd_peaks},       {"wave", cmd_wave},
    {"render", cmd_render}, {"fixtures", cmd_fixtures},
};

} // namespace

Status run(const Args& args) {
    if (!args.empty()) {
        for (const auto& sub : kSubCommands)
            if (args.front() == sub.name) return sub.handler(args);
    }
    // Reached with no arguments as well as with an unknown name.
    return EngineError::make(ErrorCode::E_SPEC, "comenzi: probe | peaks | wave | render | fixtures");
}

std::string error_line(const EngineError& error) {
    JsonValue line;
    line.set("code", error_code_name(error.code));
    line.set("contract", kContractTag);
    line.set("event", "error");
    line.set("message", error.message);
    if (error.reason)
        line.set("reason", error_reason_name(*error.reason));
    if (error.path)
        line.set("path", *error.path);
    if (error.track)
        line.set("track", *error.track);
    // The three figures must share one type for the braced list to deduce. An absent figure leaves
    // its key out, while one set to 0 is still written.
    for (const auto& [name, figure] : {std::pair{"needed_bytes", error.needed_bytes},
                                       std::pair{"free_bytes", error.free_bytes},
                                       std::pair{"max_samples", error.max_samples}})
        if (figure)
            line.set(name, *figure);
    // Sorted last, so the order of the set calls above does not matter.
    line.sort_members();
    return to_json_compact(line);
}

void emit_error(const EngineError& error) {
    const std::string text = error_line(error) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace zuvo
