#include "cli/cli.h"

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
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace zuvo
