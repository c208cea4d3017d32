/*
 * Parses a clip's mapping text once and picks the entry whose key is the smallest integer. Text
 * that is no JSON object gives nothing, while a missing or malformed part inside an object only
 * leaves that field at its default. Callers can therefore tell an unusable text from a mapping
 * with gaps.
 */
#include "resolve/clip_mapping.h"

#include <charconv>
#include <string>

#include "model/records/json_fields.h"

namespace zuvo::app {

namespace {

// A key written as a decimal integer ("2", "-1", "007"); nothing otherwise.
std::optional<std::int64_t> decimalKey(const std::string& key) {
    // from_chars skips no blanks and accepts no plus sign. The end check refuses "2a", and a
    // number beyond 64 bits comes back as an error.
    std::int64_t value = 0;
    const char* end = key.data() + key.size();
    const auto [ptr, ec] = std::from_chars(key.data(), end, value);
    if (key.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// One element that jsonInt64 refuses empties the whole list, so a shortened channel list never
// passes for a complete one.
std::vector<std::int64_t> indexes(const Json& v) {
    if (!v.is_array()) return {};
    std::vector<std::int64_t> list;
    for (const Json& e : v) {
        const Decoded<std::int64_t> index = jsonInt64(e, "channel_idx");
        if (!index) return {};
        list.push_back(*index);
    }
    return list;
}

} // namespace

std::optional<ClipMapping> ClipMapping::parse(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const Decoded<Json> parsed = parseJson(text->toUtf8());
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& doc = *parsed;

    ClipMapping m;
    if (const auto it = doc.find("embedded_audio_channels"); it != doc.end()) {
        if (const Decoded<std::int64_t> n = jsonInt64(*it, "embedded_audio_channels")) m.embeddedChannels = *n;
    }
    const auto tracks = doc.find("track_mapping");
    if (tracks == doc.end() || !tracks->is_object()) return m;

    std::optional<std::int64_t> smallest;
    // Keys are compared as numbers: of "10" and "2" this picks 2, although "10" sorts first as
    // text.
    for (const auto& [key, value] : tracks->items()) {
        if (const auto n = decimalKey(key); n && (!smallest || *n < *smallest)) smallest = n;
    }
    if (!smallest) return m;
    const auto entry = tracks->find(std::to_string(*smallest));
    if (entry == tracks->end() || !entry->is_object()) return m;
    if (const auto type = entry->find("type"); type != entry->end() && type->is_string())
        m.type = QString::fromStdString(type->get<std::string>());
    if (const auto idx = entry->find("channel_idx"); idx != entry->end()) m.channelIdx = indexes(*idx);
    return m;
}

} // namespace zuvo::app
