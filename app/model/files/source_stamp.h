#pragma once
// What a working copy remembers of its source, and which lost working
// copies can be made again from theirs.

#include <optional>
#include <vector>

#include <QString>

#include "model/records/track.h"

namespace zuvo::app {

// "<bytes>-<modification time in whole seconds>", none when unreadable.
std::optional<QString> sourceStamp(const QString& path);

struct RegenSplit {
    std::vector<Track> regen;   // working copy can be made again from its source
    std::vector<Track> missing; // lost: no source, or it is gone or changed
};
// Splits tracks whose working copy is gone by whether it can be rebuilt.
RegenSplit splitRegenerable(const std::vector<Track>& tracks);

} // namespace zuvo::app
