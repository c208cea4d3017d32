#pragma once
// The usable part of a clip's source channel mapping, a JSON document that
// the inventory carries as text: the source's channel count as Resolve sees
// it and the entry with the smallest track number.

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

namespace zuvo::app {

struct ClipMapping {
    std::int64_t embeddedChannels = 0;    // 0 when absent or not an integer
    QString type;                         // "" when there is no entry
    std::vector<std::int64_t> channelIdx; // source channels, counted from 1

    bool operator==(const ClipMapping&) const = default;

    // Nothing for no text, text that is not JSON, or JSON that is not an
    // object.
    static std::optional<ClipMapping> parse(const std::optional<QString>& text);
};

} // namespace zuvo::app
