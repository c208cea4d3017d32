// Picture against sound in one sync run: a measuring thread notes when the
// audio clock passes each event time and when a bright frame is shown; the
// rows pair the two lists in order. The clips are dark with a white flash
// at each event.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "model/records/json_fields.h"

namespace zuvo::app::checks {

// Seconds into a sync clip at which it flashes.
inline constexpr std::array<double, 5> kSyncEvents{0.52, 2.52, 4.52, 6.52, 8.52};

// Shared by the probe and its measuring thread; every field is read and
// written under `lock`.
struct ProbeLog {
    struct Picture {
        double host; // host clock seconds when the frame was shown
        double pts;  // the frame's time in the clip, seconds
    };
    std::mutex lock;
    std::vector<Picture> picture;
    std::vector<double> audio; // host clock seconds when the audio passed an event
    bool stop = false;
};

// The brightness of a frame's centre: the mean blue byte of 64 pixels on
// every other row and column of the 16 × 16 square around the centre. A
// frame smaller than 16 × 16, or not 32-bit, gives 0.
double centreBrightness(const QImage& frame);
double centreBrightness(const unsigned char* bits, int width, int height, std::ptrdiff_t bytesPerLine);

// The first event later than `fromS` + 0.15 s; kSyncEvents.size() when none.
int firstEvent(double fromS);

// The decisions of the measuring loop, one pass at a time.
class SyncMeter {
public:
    SyncMeter(ProbeLog& log, int first) : log_(log), next_(first) {}

    // The audio clock read at host time `nowS`: `clockS` seconds, playing
    // or not. At most one event is taken per call.
    void audio(double nowS, double clockS, bool playing);
    // A new frame shown at host time `hostS`: a bright one (above 128) after
    // a dark one (below 64) is a flash.
    void frame(double hostS, double ptsS, double brightness);

private:
    ProbeLog& log_;
    std::size_t next_;
    bool bright_ = false;
};

struct SyncRows {
    Json rows = Json::array();
    std::optional<QString> error; // the matched count differs from the expected one
};

// The rows of a run started at `fromS` whose first event is `first`.
SyncRows syncRows(ProbeLog& log, int first, double fromS, const QString& label);

// "AAC de la 4.0 s"
QString runLabel(const QString& clipLabel, double fromS);

// Rows whose picture is off the sound by more than 80 ms, or by more than
// 250 ms in the first second of playback.
QStringList rowFailures(const QString& label, const Json& rows);

} // namespace zuvo::app::checks
