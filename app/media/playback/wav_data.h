#pragma once
// A WAV file mapped into memory for playback: 16-, 24- or 32-bit integer or
// 32-bit float samples, any rate; read as stereo float frames (a mono file
// on both sides, channels past the second ignored).

#include <cstdint>
#include <memory>

#include <QFile>
#include <QString>

#include "base/result.h"

namespace zuvo::app {

class WavData;
// The mapped file, or why it cannot be opened or is not a WAV file of a
// supported form.
using WavOpening = Result<std::shared_ptr<const WavData>, QString>;

class WavData {
public:
    static WavOpening open(const QString& path);

    std::int64_t frames() const { return frames_; }
    int rateHz() const { return rateHz_; }
    int channels() const { return channels_; }

    // Adds `count` frames from `first` on, times `gain`, to the interleaved
    // stereo `out`; frames past the end add nothing. Returns the frames read.
    std::int64_t addStereo(std::int64_t first, std::int64_t count, float gain, float* out) const;
    // Reads the pages that hold `count` frames from `first` on, so that a
    // later addStereo() finds them in memory.
    void touch(std::int64_t first, std::int64_t count) const;

private:
    WavData() = default;
    float sample(std::int64_t frame, int channel) const;

    QFile file_;
    const uchar* data_ = nullptr; // first sample byte
    std::int64_t frames_ = 0;
    int rateHz_ = 0;
    int channels_ = 0;
    int bytesPerSample_ = 0;
    bool float_ = false;
};

} // namespace zuvo::app
