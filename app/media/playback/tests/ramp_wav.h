// Stereo float WAV files whose samples tell the frame they belong to: a
// recording of them shows every missing, repeated or switched frame.
#pragma once

#include <cstdint>

#include <QFile>
#include <QString>
#include <QtEndian>

#include "media/playback/tests/wav_header.h"

namespace zuvo::app {

// Frame i of the ramp is (i + 1) / 2^17 on both sides: exact in float for
// any frame count below 2^24, and never zero.
inline float rampSample(std::int64_t frame) { return static_cast<float>(frame + 1) / 131072.0f; }

// Writes `frames` frames of the ramp times `sign` (+1 or -1) to `path`.
inline bool writeRamp(const QString& path, std::int64_t frames, float sign) {
    QByteArray data(frames * 8, Qt::Uninitialized);
    for (std::int64_t i = 0; i < frames; ++i) {
        const float v = sign * rampSample(i);
        qToLittleEndian(v, data.data() + i * 8);
        qToLittleEndian(v, data.data() + i * 8 + 4);
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(wavHeader(WavSamples::Float, 2, 48000, 32, quint32(data.size())) + data) == 44 + data.size();
}

} // namespace zuvo::app
