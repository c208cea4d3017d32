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

// A mono 16-bit WAV at 48 kHz: a tone with a slow level drift and a little
// noise, different for each seed.
inline bool writeToneTrack(const QString& path, qint64 frames, int seed) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(wavHeader(WavSamples::Pcm, 1, 48000, 16, quint32(frames * 2)));
    QByteArray block(48000 * 2, Qt::Uninitialized);
    std::uint32_t noise = 12345u + seed;
    const double hz = 110.0 * (seed + 1);
    for (qint64 at = 0; at < frames; at += 48000) {
        const qint64 n = std::min<qint64>(48000, frames - at);
        for (qint64 i = 0; i < n; ++i) {
            const double t = double(at + i) / 48000;
            noise = noise * 1664525u + 1013904223u;
            const double v = (0.2 + 0.1 * std::sin(t * 0.3 + seed)) * std::sin(2 * M_PI * hz * t) +
                             0.01 * (double(noise >> 8) / double(1 << 24) - 0.5);
            qToLittleEndian(qint16(std::lround(v * 32767)), block.data() + i * 2);
        }
        if (f.write(block.constData(), n * 2) != n * 2) return false;
    }
    return true;
}

} // namespace zuvo::app
