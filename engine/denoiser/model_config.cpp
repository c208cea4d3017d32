/*
 * Turns a parsed INI document into the settings of the model and checks that the model is of a
 * supported type. Each integer setting passes through lookup, require and parse_unsigned, driven
 * by a table of fields; the normalisation factor and the model name follow, since the factor may
 * be derived from settings already read. Absent sections and keys go to stop, while text that does
 * not parse comes back as a DfError. Reading does not check the model type, so a caller has to ask
 * for that separately.
 */
#include "denoiser/model_config.h"

#include <charconv>
#include <cmath>

#include "denoiser/frame_ops.h"

namespace zuvo::nfilt {

namespace {

// Strips spaces and tabs only. The result is a view into the caller's text.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

const IniSection& require_section(const IniDocument& ini, std::string_view name) {
    const IniSection* section = ini.section(name);
    // The dereference below relies on stop not returning.
    if (!section)
        stop("model configuration has no [" + std::string(name) + "] section");
    return *section;
}

// An absent key gives nullopt, but a key with an empty value counts as present. The view is valid
// only as long as the section is.
std::optional<std::string_view> lookup(const IniSection& section, std::string_view key) {
    const auto it = section.find(key);
    if (it == section.end())
        return std::nullopt;
    return std::string_view(it->second);
}

std::string_view require(std::optional<std::string_view> value, std::string_view key) {
    if (!value)
        stop("model configuration lacks the key " + std::string(key));
    return *value;
}

} // namespace

// Blanks are not trimmed here, unlike in parse_real. "+480" gives 480, while "4.5" is refused
// because reading ends at the dot.
DfResult<std::uint32_t> parse_unsigned(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return DfError{"cannot read an integer from an empty text"};
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range)
        return DfError{"integer too large: " + std::string(text)};
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.front() == '-')
        return DfError{"not an unsigned integer: " + std::string(text)};
    return value;
}

DfResult<float> parse_real(std::string_view text) {
    const std::string_view t = trimmed(text);
    float value = 0.0f;
    // std::from_chars does not accept a leading plus, so it is skipped by hand.
    const char* begin = t.data() + (!t.empty() && t.front() == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(begin, t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        return DfError{"not a real number: " + std::string(text)};
    return value;
}

DfResult<DfModelConfig> DfModelConfig::from_ini(const IniDocument& ini) {
    const IniSection& net = require_section(ini, "deepfilternet");
    const IniSection& df = require_section(ini, "df");

    DfModelConfig config;
    // The fallback section is searched only when the first one lacks the key, so an unreadable
    // value in the first is an error.
    struct Field { const IniSection* section; const IniSection* fallback; const char* key; std::uint32_t* target; };
    const Field fields[] = {
        {&df, nullptr, "nb_erb", &config.nb_erb},
        {&df, nullptr, "nb_df", &config.nb_df},
        {&net, nullptr, "conv_ch", &config.conv_ch},
        {&df, nullptr, "sr", &config.sr},
        {&df, nullptr, "hop_size", &config.hop_size},
        {&df, nullptr, "fft_size", &config.fft_size},
        {&df, nullptr, "min_nb_erb_freqs", &config.min_nb_erb_freqs},
        {&df, &net, "df_order", &config.df_order},
        {&net, nullptr, "conv_lookahead", &config.conv_lookahead},
        {&df, &net, "df_lookahead", &config.df_lookahead},
    };
    for (const Field& f : fields) {
        auto text = lookup(*f.section, f.key);
        if (!text && f.fallback)
            text = lookup(*f.fallback, f.key);
        auto value = parse_unsigned(require(text, f.key));
        if (!value.ok())
            return value.error();
        *f.target = value.value();
    }

    // A given norm_alpha wins, and norm_tau is then not read at all.
    if (const auto alpha = lookup(df, "norm_alpha")) {
        auto value = parse_real(*alpha);
        if (!value.ok())
            return value.error();
        config.norm_alpha = value.value();
    } else {
        auto tau = parse_real(require(lookup(df, "norm_tau"), "norm_tau"));
        if (!tau.ok())
            return tau.error();
        // Needs sr and hop_size, so it must come after the loop that fills them.
        config.norm_alpha = calc_norm_alpha(config.sr, config.hop_size, tau.value());
    }

    const IniSection& train = require_section(ini, "train");
    config.model = std::string(require(lookup(train, "model"), "model"));
    return config;
}

// The comparison is exact and case-sensitive. The value on success is always true, so the outcome
// lies in ok().
DfResult<bool> DfModelConfig::check_model_type() const {
    if (model == "deepfilternet2")
        return DfError{"DeepFilterNet2 models are deprecated. Please use version v0.3.1 for these models."};
    if (model != "deepfilternet3")
        return DfError{"Unsupported model type " + model};
    return true;
}

} // namespace zuvo::nfilt
