#pragma once
// The waveform files of the project's tracks by track id.

#include <map>
#include <memory>

#include <QString>

namespace zuvo::app {

class WaveFile;

using WaveMap = std::map<QString, std::shared_ptr<WaveFile>>;

} // namespace zuvo::app
