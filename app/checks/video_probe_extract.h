// The extraction half of the video probe: on the fixture clips, that taking
// a video's sound out is exact, lands where the editor expects and leaves
// the source alone; plus the file readers the probe measures with.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "checks/check_result.h"

namespace zuvo::app {
class Settings;
}

namespace zuvo::app::checks::video_probe {

struct Onsets {
    std::vector<std::int64_t> onsets; // sample positions in the file
    double rate = 0;
    std::int64_t frames = 0;
    int channels = 0;
};

// Channel 0's onsets: a sample whose magnitude is above `threshold` more
// than a tenth of a second (in whole samples) after the previous such
// sample. None when the file cannot be read as a WAV.
std::optional<Onsets> onsets(const QString& path, float threshold);

struct Samples {
    std::vector<float> s; // interleaved
    double rate = 0;
    int channels = 0;
};
// Every sample of a WAV file, 32-bit float passed through bit for bit,
// 16-bit as value / 32768.
std::optional<Samples> samples(const QString& path);

// The file's SHA-256 as 64 lower-case hexadecimal digits, "?" when it
// cannot be read.
QString sha256(const QString& path);

// The folder that holds the extraction's work folder: $ZUVO_WORK_DIR as the
// caller set it, else `runFolder` (the run's own folder, never a shared
// one). Read before the check points ZUVO_WORK_DIR at folders of its own.
QString extractionBase(const QString& runFolder);

// The fixtures in `dir`; `wav` is any file the engine renders. The work
// folder is "vc_extract" in `base` (extractionBase()).
QCoro::Task<CheckResult> extraction(QString dir, QString wav, Settings& settings, QString base);

} // namespace zuvo::app::checks::video_probe
