// AIFF and AIFF-C headers built byte by byte.
#include <gtest/gtest.h>

#include <cmath>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "media/import/aiff_header.h"

using namespace zuvo::app;

namespace {

// These two write numbers in the file's byte order, the reverse of what the reader does.
QByteArray be16(quint16 v) {
    QByteArray b(2, 0);
    qToBigEndian(v, b.data());
    return b;
}
QByteArray be32(quint32 v) {
    QByteArray b(4, 0);
    qToBigEndian(v, b.data());
    return b;
}

// The 80-bit extended number of a positive rate.
QByteArray extended(double rate) {
    // ilogb finds e with 2^e ≤ rate < 2^(e+1), and the scaling then puts the leading 1 in bit 63,
    // as the format stores it explicitly. For 0.5, e is −1, the stored exponent 16382 and the
    // mantissa 2^63. Zero has no such e, so the zero rate in the cases is written as ten zero
    // bytes.
    const int e = std::ilogb(rate);
    const auto mantissa = static_cast<quint64>(std::ldexp(rate, 63 - e));
    return be16(quint16(16383 + e)) + be32(quint32(mantissa >> 32)) + be32(quint32(mantissa));
}

// The id must be four characters. The size is that of the body alone; the pad byte after an odd
// body is not counted, which is what the reader's step over a chunk relies on.
QByteArray chunk(const char* id, const QByteArray& body) {
    QByteArray c = QByteArray(id) + be32(quint32(body.size())) + body;
    if (body.size() % 2) c.append('\0');
    return c;
}

// The fixed fields take 2 + 4 + 2 + 10 = 18 bytes, so a four-letter compression makes 22, the
// least at which the reader looks for a type.
QByteArray comm(int channels, quint32 frames, int bits, const QByteArray& rate, const QByteArray& compression = {}) {
    return chunk("COMM", be16(quint16(channels)) + be32(frames) + be16(quint16(bits)) + rate + compression);
}

// Eight zero bytes stand for the fields before the sound, so ssnd(4000) declares a chunk size of
// 4008 and the reader must count 4000.
QByteArray ssnd(qsizetype soundBytes) { return chunk("SSND", QByteArray(8, 0) + QByteArray(soundBytes, 1)); }

// The size counts the four type letters along with the chunks. Cases that cut the result with
// left() keep the full size here, like a file whose end was lost.
QByteArray form(const char* type, const QByteArray& chunks) {
    return "FORM" + be32(quint32(chunks.size() + 4)) + type + chunks;
}

class AiffHeaderTest : public ::testing::Test {
protected:
    // Every call reuses one path. Opening for writing empties the file, so nothing of an earlier
    // case remains, and closing it flushes the bytes before the reader opens it.
    Result<AiffHeader, ImportProblem> read(const QByteArray& bytes) {
        const QString path = dir_.filePath("f.aif");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        return AiffHeader::read(path);
    }
    QTemporaryDir dir_;
};

TEST_F(AiffHeaderTest, ReadsTheCommFields) {
    const QByteArray bytes = form("AIFF", comm(2, 1000, 16, extended(48000)) + ssnd(4000));
    // 48000 Hz: exponent 16398, mantissa 48000 << 48.
    EXPECT_EQ(extended(48000), be16(16398) + be32(quint32((48000ull << 48) >> 32)) + be32(0));
    const auto r = read(bytes);
    ASSERT_TRUE(r.ok());
    // The last number is the whole file, 12 + 26 + 16 + 4000 = 4054 bytes, while the one before it
    // counts the sound alone.
    EXPECT_EQ(*r, (AiffHeader{1000, 48000.0, 2, 16, std::nullopt, 4000, bytes.size()}));
}

TEST_F(AiffHeaderTest, HeaderCases) {
    const QByteArray r48 = extended(48000);
    struct Case {
        const char* why;
        QByteArray bytes;
        std::optional<ImportProblem> problem; // none: reads
    };
    // Frames present are whole frames, rounded down: 3999 bytes at 4 a frame give 999, and 19
    // bytes at 2 give 9. The cut file keeps the 12-byte form header, the 26-byte COMM, 16 bytes of
    // SSND start and 1500 sound bytes, which is 500 frames of 3 bytes. The "ulaw" case would need
    // 20 bytes if it were counted like uncompressed sound, so reading it with 10 shows that it is
    // not.
    const Case cases[] = {
        {"19 bytes", form("AIFF", "abc").left(19), ImportProblem::notAiff()},
        {"not FORM", "RIFF" + form("AIFF", comm(1, 10, 16, r48) + ssnd(20)).mid(4), ImportProblem::notAiff()},
        {"WAVE type", form("WAVE", comm(1, 10, 16, r48) + ssnd(20)), ImportProblem::notAiff()},
        {"no COMM", form("AIFF", ssnd(20)), ImportProblem::notAiff()},
        {"short COMM", form("AIFF", chunk("COMM", QByteArray(17, 1)) + ssnd(20)), ImportProblem::notAiff()},
        {"0 channels", form("AIFF", comm(0, 10, 16, r48) + ssnd(20)), ImportProblem::notAiff()},
        {"0 bits", form("AIFF", comm(1, 10, 0, r48) + ssnd(20)), ImportProblem::notAiff()},
        {"rate 0", form("AIFF", comm(1, 10, 16, QByteArray(10, 0)) + ssnd(20)), ImportProblem::notAiff()},
        {"exponent 0x7FFF", form("AIFF", comm(1, 10, 16, be16(0x7FFF) + QByteArray(8, 0)) + ssnd(20)),
         ImportProblem::notAiff()},
        {"2 MHz", form("AIFF", comm(1, 10, 16, extended(2e6)) + ssnd(20)), ImportProblem::notAiff()},
        {"0.5 Hz", form("AIFF", comm(1, 10, 16, extended(0.5)) + ssnd(20)), ImportProblem::notAiff()},
        {"no SSND", form("AIFF", comm(1, 10, 16, r48)), ImportProblem::truncated(10, 0)},
        {"3999 of 4000 bytes", form("AIFF", comm(2, 1000, 16, r48) + ssnd(3999)), ImportProblem::truncated(1000, 999)},
        {"cut inside the sound data", form("AIFF", comm(1, 1000, 24, r48) + ssnd(3000)).left(12 + 26 + 16 + 1500),
         ImportProblem::truncated(1000, 500)},
        {"SSND before a short-promising COMM, measured after the walk", form("AIFF", ssnd(200) + comm(1, 100, 16, r48)),
         std::nullopt},
        {"SSND before COMM that promises more", form("AIFF", ssnd(100) + comm(1, 100, 16, r48)),
         ImportProblem::truncated(100, 50)},
        {"odd chunk before COMM skipped with its pad",
         form("AIFF", chunk("NAME", "abc") + comm(1, 10, 16, r48) + ssnd(20)), std::nullopt},
        {"AIFC sowt counted by bytes", form("AIFC", comm(1, 10, 16, r48, "sowt") + ssnd(19)),
         ImportProblem::truncated(10, 9)},
        {"AIFC ulaw not counted by bytes", form("AIFC", comm(1, 10, 16, r48, "ulaw") + ssnd(10)), std::nullopt},
        {"AIFC ima4 not counted by bytes", form("AIFC", comm(1, 2, 16, r48, "ima4") + ssnd(68)), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto r = read(c.bytes);
        if (c.problem) {
            // Leaves the test at the first case that reads by mistake, since there would be no
            // error to compare.
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), *c.problem);
        } else {
            EXPECT_TRUE(r.ok());
        }
    }
    // Calls the reader directly, because the fixture's read() would create the file first.
    const Result<AiffHeader, ImportProblem> absent = AiffHeader::read(dir_.filePath("absent.aif"));
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(absent.error(), ImportProblem::unreadable("nu pot deschide fișierul"));
}

TEST_F(AiffHeaderTest, CompressionTypeNeedsTwentyTwoBytesOfComm) {
    const QByteArray r48 = extended(48000);
    // An AIFF-C with an 18-byte COMM has no type, so it counts as uncompressed and its 10 frames
    // need the full 20 bytes.
    const auto h18 = read(form("AIFC", comm(1, 10, 16, r48) + ssnd(20)));
    ASSERT_TRUE(h18.ok());
    EXPECT_FALSE(h18->compression);
    // The two zero bytes after the type need an explicit length, as a plain C string would end at
    // the first of them.
    const auto h22 = read(form("AIFC", comm(1, 2, 16, r48, "ima4" + QByteArray("\x00\x00", 2)) + ssnd(68)));
    ASSERT_TRUE(h22.ok());
    const AiffHeader h = *h22;
    EXPECT_EQ(h.compression, "ima4");
    EXPECT_FALSE(h.uncompressed());
    // COMM's 2 are packets here, and each decodes to 64 frames.
    EXPECT_EQ(h.decodedFrames(), 128);
    const auto plain = read(form("AIFF", comm(1, 10, 16, r48, "ima4") + ssnd(20)));
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(plain->compression) << "only AIFF-C files carry a type";
}

} // namespace
