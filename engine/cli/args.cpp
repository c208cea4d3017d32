/*
 * Finds options by scanning the argument vector and turns their text into values. arg() serves
 * both required_arg(), which makes absence an error, and bins_arg(), which sends the text through
 * parse_count() and falls back to the default.
 */
#include "cli/cli.h"
#include "core/fileio.h"
#include "core/peaks.h"

namespace zuvo {

std::optional<std::string> arg(const Args& args, std::string_view name) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == name) {
            if (i + 1 < args.size()) return args[i + 1];
            return std::nullopt;
        }
    }
    return std::nullopt;
}

Result<std::string> required_arg(const Args& args, std::string_view name) {
    if (auto value = arg(args, name)) return std::move(*value);
    return EngineError::make(ErrorCode::E_SPEC, std::string(name) + " lipsește");
}

Result<RenderRequest> read_request_file(const std::string& path) {
    auto text = read_text_file(path);
    ZUVO_TRY(text);
    return read_request(*text);
}

std::uint64_t bins_arg(const Args& args) {
    const auto text = arg(args, "--bins");
    const auto bins = text ? parse_count(*text) : std::nullopt;
    return bins.value_or(peaks::kDefaultBins);
}

bool has_flag(const Args& args, std::string_view name) {
    for (const auto& a : args)
        if (a == name) return true;
    return false;
}

std::optional<std::uint64_t> parse_count(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, because unsigned arithmetic would wrap silently. With value
        // 1844674407370955161, digit 5 passes and gives exactly UINT64_MAX, while digit 6 lowers
        // the bound to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace zuvo
