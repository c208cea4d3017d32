#pragma once
// The model bundle: the three graphs and the configuration of the
// denoising model, read from a gzip-compressed tar archive in memory.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "denoiser/df_error.h"

namespace zuvo::nfilt {

using IniSection = std::map<std::string, std::string, std::less<>>;

// A parsed INI file: sections of key/value texts. A repeated key keeps its
// last value; keys before the first section belong to the section "".
struct IniDocument {
    std::map<std::string, IniSection, std::less<>> sections;

    const IniSection* section(std::string_view name) const;
    std::optional<std::string_view> get(std::string_view section_name, std::string_view key) const;

    static DfResult<IniDocument> parse(std::string_view text);
};

using Bytes = std::vector<std::uint8_t>;

struct DfParams {
    IniDocument config;      // "config.ini"; empty when the archive has none
    Bytes encoder_graph;     // "enc.onnx"; empty when absent
    Bytes erb_decoder_graph; // "erb_dec.onnx"; empty when absent
    Bytes df_decoder_graph;  // "df_dec.onnx"; empty when absent

    // Reads any gzip-compressed tar archive. Entries are matched by their
    // last path component; other entries are skipped; missing ones stay empty.
    static DfResult<DfParams> from_bytes(std::span<const std::uint8_t> archive);

    // The bundle carried inside the engine. A bundle that cannot be read
    // is a broken build, not a failed job: the process stops.
    static DfParams default_params();

    // default_params() over other bytes; stops the process when reading fails.
    static DfParams load_or_stop(std::span<const std::uint8_t> archive);
};

// The archive linked into the executable at build time.
std::span<const std::uint8_t> carried_bundle();

} // namespace zuvo::nfilt
