/*
 * Builds the probe answer for a WAV file in two passes over it. The first goes through WavReader,
 * which yields the header and then the sample blocks from which scan_peaks takes each channel's
 * peak. The second, walk_chunks, opens the path again and visits the chunks after "data" too,
 * which WavReader does not reach, looking for a speaker mask and iXML text. Channel names come
 * from iXML when it names at least one channel, otherwise from the mask; to_json then turns the
 * finished WavInfo into JSON.
 */
#include "core/wav.h"

#include "core/fileio.h"
#include "core/wav_reader.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zuvo {

namespace {

constexpr std::size_t kBlockFrames = 16384;
// walk_chunks does not compare a chunk's length with the file size, so this cap is what bounds the
// iXML allocation. A larger chunk is skipped as if absent.
constexpr std::uint32_t kMaxIxmlBytes = 4194304;
// Indexed by the bit number in the channel mask, so the order matters: a mask of 0x3 gives FL and
// FR.
constexpr const char* kSpeakers[] = {"FL", "FR",  "FC", "LFE", "BL",  "BR",  "FLC", "FRC", "BC",
                                     "SL", "SR",  "TC", "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};
constexpr int kSpeakerCount = 18;

struct ChunkFacts {
    std::optional<std::uint32_t> mask;
    std::optional<std::string> ixml;
};

// Walks every chunk of the file for the speaker mask and the last iXML
// chunk. Stops quietly at the first header it cannot read.
ChunkFacts walk_chunks(const std::filesystem::path& path) {
    // A file that cannot be opened gives empty facts, not an error: the probe then simply has no
    // mask and no names.
    ChunkFacts facts;
    auto file = open_regular_file(path);
    if (!file) return facts;
    std::FILE* f = file->get();
    // Skips the 12 bytes of RIFF header, which WavReader::open has already checked for this path.
    std::uint64_t pos = 12;
    for (;;) {
        unsigned char head[8];
        if (fseeko(f, static_cast<off_t>(pos), SEEK_SET) != 0 || std::fread(head, 1, 8, f) != 8) break;
        const std::uint32_t len = le32(head + 4);
        const std::uint64_t body = pos + 8;
        if (std::memcmp(head, "fmt ", 4) == 0 && len >= 40) {
            unsigned char fmt[64];
            const std::size_t n = std::min<std::size_t>(len, sizeof fmt);
            if (std::fread(fmt, 1, n, f) == n && le16(fmt) == 0xFFFE) facts.mask = le32(fmt + 20);
        } else if (std::memcmp(head, "iXML", 4) == 0 && len <= kMaxIxmlBytes) {
            std::string text(len, '\0');
            if (std::fread(text.data(), 1, len, f) == len) facts.ixml = utf8_lossy(text);
        }
        // Chunks start at even offsets, so an odd body is followed by a pad byte: length 5 moves
        // on by 8 + 5 + 1 = 14. Seeking is absolute, so it does not matter how much of a body was
        // read above.
        pos = body + len + (len & 1u);
    }
    return facts;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// An optional "+" and digits, 1 to `n`.
std::optional<std::size_t> parse_index(const std::string& text, std::size_t n) {
    std::string_view s = text;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Leaving as soon as the value passes `n` also keeps long digit strings from overflowing.
        // Leading zeros are accepted: "007" is 7.
        if (v > n) return std::nullopt;
    }
    if (v < 1) return std::nullopt;
    return static_cast<std::size_t>(v);
}

// The largest absolute sample value per channel, in 64-bit float.
template <typename D>
Status scan_peaks(WavReader& reader, double scale, std::vector<double>& peaks) {
    const std::size_t n = peaks.size();
    for (;;) {
        // Asking for whole frames makes each block start at channel 0, which the counter `c`
        // relies on.
        auto block = reader.read_block(kBlockFrames * n);
        if (!block) return std::move(block).error();
        const std::size_t count = block->size() / D::kBytes;
        if (count == 0) return {};
        const unsigned char* raw = block->data();
        for (std::size_t i = 0, c = 0; i < count; ++i) {
            double a;
            // Integers are scaled to double before the absolute value is taken, so the lowest
            // 32-bit sample works too: -2^31 becomes 1.0. Floats are used unscaled.
            if constexpr (kIsFloatDecoder<D>)
                a = std::fabs(static_cast<double>(D::at(raw + i * D::kBytes)));
            else
                a = std::fabs(D::at(raw + i * D::kBytes) * scale);
            if (a > peaks[c]) peaks[c] = a; // NaN never wins
            if (++c == n) c = 0;
        }
    }
}

} // namespace

std::optional<std::string> tag_text(std::string_view text, std::string_view name) {
    // Matches the tags literally: an opening tag with attributes or in another case is not found.
    // Text of nothing but white space gives an empty string, not none.
    std::string open = "<", close = "</";
    open.append(name).push_back('>');
    close.append(name).push_back('>');
    const auto a = text.find(open);
    if (a == std::string_view::npos) return std::nullopt;
    const auto start = a + open.size();
    const auto b = text.find(close, start);
    if (b == std::string_view::npos) return std::nullopt;
    std::string_view inner = text.substr(start, b - start);
    while (!inner.empty() && is_space(inner.front())) inner.remove_prefix(1);
    while (!inner.empty() && is_space(inner.back())) inner.remove_suffix(1);
    return std::string(inner);
}

bool ixml_names(std::string_view ixml, std::vector<std::optional<std::string>>& names,
                std::vector<std::optional<std::string>>& functions) {
    // `names` and `functions` must have the same size, as one index is used for both.
    bool named = false;
    std::size_t at = 0;
    for (;;) {
        const auto a = ixml.find("<TRACK>", at);
        if (a == std::string_view::npos) break;
        const auto b = ixml.find("</TRACK>", a + 7);
        if (b == std::string_view::npos) break;
        const std::string_view track = ixml.substr(a + 7, b - a - 7);
        at = b + 8;
        auto index_text = tag_text(track, "INTERLEAVE_INDEX");
        // The second tag is tried only when the first is missing; a first tag with an unusable
        // number drops the track.
        if (!index_text) index_text = tag_text(track, "CHANNEL_INDEX");
        if (!index_text) continue;
        const auto index = parse_index(*index_text, names.size());
        const auto name = tag_text(track, "NAME");
        if (!index || !name || name->empty()) continue;
        names[*index - 1] = *name;
        auto function = tag_text(track, "FUNCTION");
        // Overwritten even with none: when two tracks claim a channel the later one wins, and the
        // earlier function must not stay beside the new name.
        functions[*index - 1] = function && !function->empty() ? function : std::nullopt;
        named = true;
    }
    return named;
}

Result<WavInfo> probe_wav(const std::filesystem::path& path) {
    auto opened = WavReader::open(path);
    if (!opened) return std::move(opened).error();
    WavReader& reader = *opened;
    const WavHeader h = reader.header();
    ZUVO_TRY(check_channel_count(h));
    ZUVO_TRY(check_sample_format(h));

    // The channel check comes first because a count of 0 would break the division and the block
    // size below.
    const std::size_t n = h.channels;
    std::vector<double> peaks(n, 0.0);
    // For 16 bits this is 2^-15, so a sample of 16384 counts as 0.5.
    const double scale = std::ldexp(1.0, -(static_cast<int>(h.bits) - 1));
    ZUVO_TRY(with_decoder(h, [&](auto decoder) { return scan_peaks<decltype(decoder)>(reader, scale, peaks); }));

    WavInfo info;
    info.rate = h.rate;
    info.channels = h.channels;
    // Rounds down: 7 samples in 2 channels are 3 frames, though the seventh still took part in the
    // peaks.
    info.frames = h.total_samples / n;
    info.bits = h.bits;
    info.sample_format = h.format == SampleFormat::Int ? "int" : "float";
    info.names.assign(n, std::nullopt);
    info.functions.assign(n, std::nullopt);

    const ChunkFacts facts = walk_chunks(path);
    info.channel_mask = facts.mask;
    if (facts.ixml && ixml_names(*facts.ixml, info.names, info.functions)) {
        info.names_source = "ixml";
    } else if (facts.mask && static_cast<std::size_t>(std::popcount(*facts.mask)) == n) {
        // A matching bit count is not enough, since bits past the 18 known speakers have no name.
        // Mask 0x80000001 on a stereo file has two bits but yields one name, so it is not used.
        std::vector<std::optional<std::string>> names;
        for (int bit = 0; bit < kSpeakerCount; ++bit)
            if (*facts.mask & (1u << bit)) names.emplace_back(kSpeakers[bit]);
        if (names.size() == n) {
            info.names = std::move(names);
            info.names_source = "mask";
        }
    }

    for (double peak : peaks) {
        // A peak of 1.0 is 0 dB and 0.5 about -6.02 dB. Silence and infinite samples have no
        // finite level and give none.
        const double db = 20.0 * std::log10(peak);
        info.peak_db.push_back(peak > 0.0 && std::isfinite(db) ? std::optional<double>(db) : std::nullopt);
    }
    return info;
}

JsonValue to_json(const WavInfo& info) {
    JsonValue o = JsonValue::object();
    o.set("rate", info.rate);
    o.set("channels", info.channels);
    o.set("frames", info.frames);
    o.set("bits", info.bits);
    o.set("sample_format", info.sample_format);
    o.set("names", JsonValue::array_of(info.names));
    o.set("names_source", info.names_source);
    o.set("channel_mask", info.channel_mask);
    o.set("functions", JsonValue::array_of(info.functions));
    o.set("peak_db", JsonValue::array_of(info.peak_db));
    return o;
}

} // namespace zuvo
