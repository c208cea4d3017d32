/*
 * Reads an AIFF or AIFF-C header by walking the file's chunks, and refuses a file whose header
 * cannot be used or whose uncompressed sound is shorter than promised. AiffHeader::read fills one
 * AiffHeader from COMM and SSND, in whichever order they come, and checks the fields again after
 * the walk. The walk is bounded by the real file size, not by the size written in FORM.
 */
#include "media/import/aiff_header.h"

#include <algorithm>
#include <cmath>

#include <QFile>
#include <QtEndian>

namespace zuvo::app {

namespace {

// Neither helper checks bounds: the caller must know that the 2 or 4 bytes from `at` exist.
quint16 be16(const QByteArray& b, int at) { return qFromBigEndian<quint16>(b.constData() + at); }
quint32 be32(const QByteArray& b, int at) { return qFromBigEndian<quint32>(b.constData() + at); }

// A sample takes whole bytes, so 12 bits count as 2. The result is 0 without channels or bits, so
// check both before dividing by it.
std::int64_t bytesPerFrame(const AiffHeader& h) { return std::int64_t(h.channels) * ((h.bits + 7) / 8); }

} // namespace

QString ImportProblem::description() const {
    switch (kind_) {
    case Kind::NotAiff:
        return "nu este un fișier AIFF";
    case Kind::Truncated:
        return QString("fișier trunchiat: %1 cadre declarate, %2 prezente").arg(declared_).arg(present_);
    case Kind::Unreadable:
        return text_;
    }
    return {};
}

bool AiffHeader::uncompressed() const {
    // No type means plain AIFF, or an AIFF-C whose COMM ends before the type. The comparison below
    // is case-sensitive and needs all four characters, including the space in "raw ".
    if (!compression) return true;
    static const char* const kinds[] = {"NONE", "sowt", "twos", "raw ", "in24", "in32", "fl32", "FL32", "fl64", "FL64"};
    return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return *compression == k; });
}

std::int64_t AiffHeader::decodedFrames() const { return compression == "ima4" ? frames * 64 : frames; }

Result<AiffHeader, ImportProblem> AiffHeader::read(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return ImportProblem::unreadable("nu pot deschide fișierul");
    const std::int64_t size = std::max<qint64>(f.size(), 0);
    const QByteArray head = f.read(12);
    if (head.size() != 12 || !head.startsWith("FORM") || (head.mid(8, 4) != "AIFF" && head.mid(8, 4) != "AIFC"))
        return ImportProblem::notAiff();
    if (size < 20) return ImportProblem::notAiff();
    const bool aifc = head.mid(8, 4) == "AIFC";

    AiffHeader h;
    bool commSeen = false, ssndSeen = false;
    // Looks at h as it stands when called. The product fits 64 bits even at the field limits: 2^32
    // frames, 2^16 channels and 2^13 bytes a sample make 2^61.
    const auto short_ = [&] {
        const std::int64_t per = bytesPerFrame(h);
        return h.uncompressed() && h.dataBytes < h.frames * per;
    };
    std::int64_t offset = 12;
    while (offset + 8 <= size) {
        // Seeks every time, since reading a body leaves the file position short of the next chunk.
        f.seek(offset);
        const QByteArray chunk = f.read(8);
        if (chunk.size() != 8) break;
        const QByteArray id = chunk.left(4);
        const std::int64_t chunkSize = be32(chunk, 4);
        if (id == "COMM") {
            const QByteArray c = f.read(std::min<std::int64_t>(chunkSize, 64));
            if (c.size() >= 18) {
                h.channels = be16(c, 0);
                h.frames = be32(c, 2);
                h.bits = be16(c, 6);
                const int exponent = be16(c, 8) & 0x7FFF;
                const std::uint64_t mantissa = std::uint64_t(be32(c, 10)) << 32 | be32(c, 14);
                if (exponent == 0x7FFF) return ImportProblem::notAiff(); // infinity or NaN
                // The mantissa's top bit stands for 1, so the value is mantissa × 2^(exponent −
                // 16383 − 63).
                h.rate = exponent == 0 && mantissa == 0 ? 0 : std::ldexp(double(mantissa), exponent - 16446);
                // A repeated COMM replaces the earlier one, and must not keep its type.
                h.compression.reset();
                if (aifc && c.size() >= 22) h.compression = QString::fromLatin1(c.mid(18, 4));
                commSeen = true;
            }
        } else if (id == "SSND") {
            // Sound starts 16 bytes into the chunk: 8 of chunk header, then 8 of SSND fields. In a
            // 1554-byte file with SSND at 38, 1500 bytes are left, whatever the chunk declares.
            const std::int64_t left = std::max<std::int64_t>(size - (offset + 16), 0);
            h.dataBytes = std::min(left, chunkSize < 8 ? 0 : chunkSize - 8);
            if (commSeen && h.channels >= 1 && h.bits >= 1 && short_())
                return ImportProblem::truncated(h.frames, h.dataBytes / bytesPerFrame(h));
            ssndSeen = true;
        }
        // Chunks are padded to an even length and the size leaves the pad out: a 3-byte body
        // advances 12. The step is at least 8, so the walk ends.
        offset += 8 + chunkSize + (chunkSize & 1);
    }
    // A huge exponent turns the rate into infinity, which fails the upper bound here.
    if (!commSeen || h.channels <= 0 || h.bits <= 0 || !(h.rate >= 1 && h.rate <= 1e6)) return ImportProblem::notAiff();
    if (!ssndSeen) return ImportProblem::truncated(h.frames, 0);
    // Catches an SSND that came before COMM, when the frame size was not yet known.
    if (short_()) return ImportProblem::truncated(h.frames, h.dataBytes / bytesPerFrame(h));
    h.fileBytes = size;
    return h;
}

} // namespace zuvo::app
