// The TRACK entries of a WAV file's iXML chunk, read straight from the file.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace zuvo::app::checks {

struct IxTrack {
    std::int64_t idx = 0; // INTERLEAVE_INDEX as written
    QString name;
    QString function; // empty when the entry has none
    bool operator==(const IxTrack&) const = default;
};

// Sorted by `idx` (stable); empty when the file cannot be read or has no
// usable iXML chunk. Malformed entries are dropped.
std::vector<IxTrack> ixmlTracks(const QString& path);

} // namespace zuvo::app::checks
