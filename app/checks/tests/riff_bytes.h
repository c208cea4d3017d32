// Hand-made RIFF bytes for the readers' tables.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstring>

namespace zuvo::app::checks::test {

inline QByteArray le(std::uint64_t v, int bytes) {
    QByteArray b;
    for (int i = 0; i < bytes; ++i) b.append(char((v >> (8 * i)) & 0xff));
    return b;
}

// A chunk with its pad byte after an odd body, unless `pad` is false.
inline QByteArray chunk(const char* id, const QByteArray& body, bool pad = true, std::int64_t sizeField = -1) {
    QByteArray c = QByteArray(id, 4) + le(sizeField < 0 ? body.size() : sizeField, 4) + body;
    if (pad && body.size() % 2) c.append('\0');
    return c;
}

inline QByteArray fmtBody(int code, int channels, int rate, int bits) {
    const int block = channels * (bits / 8);
    return le(code, 2) + le(channels, 2) + le(rate, 4) + le(std::uint64_t(rate) * block, 4) + le(block, 2) +
           le(bits, 2);
}

// The extensible form: 40 bytes with the sub-format's first two bytes.
inline QByteArray extensibleBody(int channels, int rate, int bits, int subFormat) {
    return fmtBody(0xFFFE, channels, rate, bits) + le(22, 2) + le(bits, 2) + le(0, 4) + le(subFormat, 2) +
           QByteArray(14, '\x10');
}

inline QByteArray riff(const QByteArray& chunks) { return "RIFF" + le(4 + chunks.size(), 4) + "WAVE" + chunks; }

inline QByteArray floatBytes(float f) {
    std::uint32_t raw;
    std::memcpy(&raw, &f, 4);
    return le(raw, 4);
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

} // namespace zuvo::app::checks::test
