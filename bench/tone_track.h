// Long material for the benchmarks over the project model, made in place.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include "media/playback/tests/wav_header.h"

namespace zuvo::app {

// A 16-bit WAV of `frames` frames at `rate` Hz (mono unless `channels`
// says): a tone with a slow level drift and a little noise, different for
// each seed and each channel.
inline bool writeToneTrack(const QString& path, qint64 frames, int seed, int channels = 1, int rate = 48000) {
    QFile f(path);
    const qint64 frameBytes = 2 * channels;
    if (!f.open(QIODevice::WriteOnly) || frames * frameBytes > 0xffffffffLL - 36) return false;
    f.write(wavHeader(WavSamples::Pcm, channels, rate, 16, quint32(frames * frameBytes)));
    QByteArray block(rate * frameBytes, Qt::Uninitialized);
    std::uint32_t noise = 12345u + seed;
    const double hz = 110.0 * (seed + 1);
    for (qint64 at = 0; at < frames; at += rate) {
        const qint64 n = std::min<qint64>(rate, frames - at);
        for (qint64 i = 0; i < n; ++i) {
            const double t = double(at + i) / rate;
            for (int c = 0; c < channels; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const double v = (0.2 + 0.1 * std::sin(t * 0.3 + seed + c)) * std::sin(2 * M_PI * hz * (c + 1) * t) +
                                 0.01 * (double(noise >> 8) / double(1 << 24) - 0.5);
                qToLittleEndian(qint16(std::lround(v * 32767)), block.data() + (i * channels + c) * 2);
            }
        }
        if (f.write(block.constData(), n * frameBytes) != n * frameBytes) return false;
    }
    return true;
}

} // namespace zuvo::app
