/*
 * Unpacks a gzip-compressed tar bundle from memory into three graph byte arrays and a parsed INI
 * configuration. DfParams::from_bytes() walks the archive with libarchive, picks entries by the
 * last part of their path, reads them whole through read_entry() and hands the configuration to
 * IniDocument::parse(). Most failures return as DfError, but an undecodable path or a bad
 * version.txt stops the process at once. load_or_stop() turns the returned errors into stops too.
 */
#include "denoiser/params.h"

#include <archive.h>
#include <archive_entry.h>
#include <ini.h>

#include <memory>

extern "C" {
// These symbols mark the bundle's first byte and the position just past its last; C linkage keeps
// their names unmangled for the linker.
extern const std::uint8_t zuvo_model_bundle_begin[];
extern const std::uint8_t zuvo_model_bundle_end[];
}

namespace zuvo::nfilt {

namespace {

// Frees the reader on each way out of from_bytes(), early error returns included.
struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

std::string archive_text(archive* a) {
    // libarchive gives null when no error text was recorded, and a std::string must not be built
    // from that.
    const char* text = archive_error_string(a);
    return text ? text : "unknown archive error";
}

// The last component of an entry path ("tmp/export/enc.onnx" -> "enc.onnx").
std::string_view last_component(std::string_view path) {
    // Trailing slashes go first, so "export/model/" yields "model" and not an empty name.
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

DfResult<Bytes> read_entry(archive* a) {
    Bytes data;
    std::uint8_t block[64 * 1024];
    for (;;) {
        const la_ssize_t n = archive_read_data(a, block, sizeof block);
        // Any negative count fails the entry, warnings included; zero marks the entry's end.
        if (n < 0)
            return DfError{archive_text(a)};
        if (n == 0)
            return data;
        data.insert(data.end(), block, block + n);
    }
}

bool is_valid_utf8(const Bytes& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::uint8_t lead = text[i];
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) { i += 1; continue; }
        // The lead byte's high bits give the number of continuation bytes, and its low bits start
        // the code point. 0xE2 means two more bytes and a starting value of 2. A stray
        // continuation byte such as 0x80 matches no pattern and is rejected.
        if ((lead & 0xE0) == 0xC0) { extra = 1; code = lead & 0x1F; }
        else if ((lead & 0xF0) == 0xE0) { extra = 2; code = lead & 0x0F; }
        else if ((lead & 0xF8) == 0xF0) { extra = 3; code = lead & 0x07; }
        else return false;
        // The last continuation byte would lie past the end, so the sequence is cut off.
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((text[i + k] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
            code = (code << 6) | (text[i + k] & 0x3F);
        }
        // The least code point that needs this many extra bytes. It rejects overlong forms: C0 80
        // decodes to 0, below 0x80. Entry 0 is not used, as ASCII bytes are skipped above.
        static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

int on_ini_value(void* user, const char* section, const char* name, const char* value) {
    auto* doc = static_cast<IniDocument*>(user);
    if (name == nullptr) // a section header with no keys yet
        doc->sections.try_emplace(section);
    else
        doc->sections[section].insert_or_assign(name, value ? value : "");
    // Nonzero tells the INI reader to go on; zero would count as an error on this line.
    return 1;
}

} // namespace

// The pointer refers into the document and is null for an unknown section.
const IniSection* IniDocument::section(std::string_view name) const {
    const auto it = sections.find(name);
    return it == sections.end() ? nullptr : &it->second;
}

// A missing section and a missing key both give nullopt, whereas a key with an empty value gives
// an empty view. The view lasts only as long as the stored value.
std::optional<std::string_view> IniDocument::get(std::string_view section_name, std::string_view key) const {
    const IniSection* found = section(section_name);
    if (!found)
        return std::nullopt;
    const auto it = found->find(key);
    if (it == found->end())
        return std::nullopt;
    return std::string_view(it->second);
}

DfResult<IniDocument> IniDocument::parse(std::string_view text) {
    IniDocument doc;
    // The parser needs a terminating null, which a string_view does not promise. A null byte
    // inside the text ends parsing there.
    const std::string terminated(text);
    const int line = ini_parse_string(terminated.c_str(), on_ini_value, &doc);
    // A positive result is the line of the first error, a negative one a failure of the reader
    // itself.
    if (line > 0)
        return DfError{"syntax error on line " + std::to_string(line)};
    if (line < 0)
        return DfError{"the INI reader failed"};
    return doc;
}

DfResult<DfParams> DfParams::from_bytes(std::span<const std::uint8_t> bytes) {
    ArchivePtr reader(archive_read_new());
    if (!reader || archive_read_support_filter_gzip(reader.get()) != ARCHIVE_OK ||
        archive_read_support_format_tar(reader.get()) != ARCHIVE_OK)
        return DfError::with_cause("Could not extract models from tar file.",
                                   reader ? archive_text(reader.get()) : "out of memory");
    archive* a = reader.get();

    // Opening reads the first block: damaged gzip data or content that is
    // not a tar archive shows up here, as it would at the first header.
    if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK)
        return DfError::with_cause("Could not open model tar entry.", archive_text(a));
    // libarchive counts its built-in "none" filter too, so a gzip archive has at least 2 filters.
    // A plain tar has 1 and is refused here although it opened.
    if (archive_filter_count(a) < 2 || archive_filter_code(a, 0) != ARCHIVE_FILTER_GZIP)
        return DfError::with_cause("Could not open model tar entry.", "not gzip data");

    DfParams params;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF)
            break;
        // Warnings still leave a usable header and are let through; only worse statuses end the
        // reading.
        if (status < ARCHIVE_WARN)
            return DfError::with_cause("Could not open model tar entry.", archive_text(a));

        const char* path = archive_entry_pathname(entry);
        if (path == nullptr)
            stop("a model tar entry has a path that cannot be decoded");
        const std::string_view name = last_component(path);

        Bytes* graph = name == "enc.onnx"       ? &params.encoder_graph
                       : name == "erb_dec.onnx" ? &params.erb_decoder_graph
                       : name == "df_dec.onnx"  ? &params.df_decoder_graph
                                                : nullptr;
        if (graph) {
            auto data = read_entry(a);
            if (!data.ok())
                return data.error();
            // Data is appended, so two entries named "a/enc.onnx" and "b/enc.onnx" end up joined
            // in archive order. A second config.ini instead replaces the first.
            graph->insert(graph->end(), data.value().begin(), data.value().end());
        } else if (name == "config.ini") {
            auto data = read_entry(a);
            if (!data.ok())
                return DfError::with_cause("Could not load config from tar file.", data.error().message);
            const Bytes& text = data.value();
            auto doc = IniDocument::parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
            if (!doc.ok())
                return DfError::with_cause("Could not load config from tar file.", doc.error().message);
            params.config = std::move(doc).value();
        } else if (name == "version.txt") {
            // A model identifier; nothing uses it, but a bad one means a broken bundle.
            auto data = read_entry(a);
            if (!data.ok() || !is_valid_utf8(data.value()))
                stop("Could not read version.txt");
        }
    }
    return params;
}

DfParams DfParams::load_or_stop(std::span<const std::uint8_t> archive) {
    auto params = from_bytes(archive);
    if (!params.ok())
        stop("Could not load model config: " + params.error().message);
    return std::move(params).value();
}

DfParams DfParams::default_params() { return load_or_stop(carried_bundle()); }

std::span<const std::uint8_t> carried_bundle() {
    // The view covers static storage, so it stays valid for the whole run and owns nothing.
    return {zuvo_model_bundle_begin, static_cast<std::size_t>(zuvo_model_bundle_end - zuvo_model_bundle_begin)};
}

} // namespace zuvo::nfilt
