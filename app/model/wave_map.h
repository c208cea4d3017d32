#pragma once
// The waveform files of the project's tracks by track id, and the files they
// come from (project_waves.cpp).

#include <map>
#include <memory>

#include <QString>

namespace zuvo::app {

class WaveFile;
struct Track;

using WaveMap = std::map<QString, std::shared_ptr<WaveFile>>;

// The key of a track's source waveform: its file's path, size and time, its
// channels and its trim.
QString waveKey(const Track& track);
// The waveforms of a render's "wave" folder, by the ids of its "index.json";
// empty when the index is missing or unreadable.
WaveMap loadWaves(const QString& folder);

} // namespace zuvo::app
