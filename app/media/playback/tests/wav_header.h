// The header of a plain WAV file, for material made in tests and benchmarks.
#pragma once

#include <QByteArray>
#include <QtEndian>

namespace zuvo::app {

enum class WavSamples : quint16 { Pcm = 1, Float = 3 };

// The 44-byte header of a WAV file whose `dataBytes` sample bytes follow it.
inline QByteArray wavHeader(WavSamples format, int channels, int rateHz, int bitsPerSample, quint32 dataBytes) {
    const int frameBytes = channels * bitsPerSample / 8;
    QByteArray h;
    const auto u32 = [&h](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        h.append(b, 4);
    };
    const auto u16 = [&h](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        h.append(b, 2);
    };
    h.append("RIFF");
    u32(36 + dataBytes);
    h.append("WAVEfmt ");
    u32(16);
    u16(quint16(format));
    u16(quint16(channels));
    u32(quint32(rateHz));
    u32(quint32(rateHz * frameBytes));
    u16(quint16(frameBytes));
    u16(quint16(bitsPerSample));
    h.append("data");
    u32(dataBytes);
    return h;
}

} // namespace zuvo::app
