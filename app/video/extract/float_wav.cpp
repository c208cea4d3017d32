#include "video/extract/float_wav.h"

#include <QtEndian>

namespace zuvo::app {

QByteArray floatWavHeader(std::int64_t frames, int rateHz, int channels) {
    const auto dataBytes = static_cast<quint32>(static_cast<std::uint64_t>(frames) * channels * 4);
    QByteArray h;
    h.reserve(kFloatWavHeaderBytes);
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
    u32(dataBytes + 50);
    h.append("WAVEfmt ");
    u32(18);
    u16(3);
    u16(static_cast<quint16>(channels));
    u32(static_cast<quint32>(rateHz));
    u32(static_cast<quint32>(rateHz) * static_cast<quint32>(channels) * 4);
    u16(static_cast<quint16>(channels * 4));
    u16(32);
    u16(0);
    h.append("fact");
    u32(4);
    u32(static_cast<quint32>(frames));
    h.append("data");
    u32(dataBytes);
    return h;
}

} // namespace zuvo::app
