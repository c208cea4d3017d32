// Waveform files written by the engine (zuvo-cli wave, ZUVO_TEST_CLI) and
// hand-broken copies of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/stat.h>

#include "media/playback/wave_file.h"

using namespace zuvo::app;

namespace {

// A file that cannot be opened gives an empty array, which the size check in SetUpTestSuite() then
// reports.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE returns from this helper only, which must therefore be void; the caller goes on. The
// file is closed on return, so its bytes are written out before anyone opens it.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class WaveFileTest : public ::testing::Test {
protected:
    // Runs once for the suite: sox makes the noise, the command-line tool turns it into a waveform
    // file, and bytes_ keeps that file in memory. The tests patch copies of it and must leave the
    // shared bytes as they are.
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        ASSERT_TRUE(dir_->isValid());
        const QString wav = dir_->filePath("noise.wav");
        QProcess sox;
        // 1.3 s at 48000 Hz is 62400 mono frames, the count the header test expects.
        sox.start("sox", {"-n", "-r", "48000", "-c", "1", "-b", "16", wav, "synth", "1.3", "whitenoise", "vol", "0.7"});
        ASSERT_TRUE(sox.waitForFinished(30000) && sox.exitCode() == 0);
        const QString spec = dir_->filePath("req.json");
        writeAll(spec, QString(R"({"contract":"zuvo.contract/0","tracks":[{"id":"n","path":"%1",)"
                               R"("role":"dialogue","start_sample":0}]})")
                           .arg(wav)
                           .toUtf8());
        QProcess cli;
        cli.start(qEnvironmentVariable("ZUVO_TEST_CLI"), {"wave", "--spec", spec, "--out-dir", dir_->filePath("w")});
        ASSERT_TRUE(cli.waitForFinished(60000) && cli.exitCode() == 0) << cli.readAllStandardError().toStdString();
        bytes_ = new QByteArray(readAll(dir_->filePath("w/n.zuwv")));
        ASSERT_GT(bytes_->size(), 100);
    }
    // Either pointer may still be null when the set-up stopped early; deleting null does nothing.
    static void TearDownTestSuite() {
        delete dir_;
        delete bytes_;
    }

    // The tests rely on these byte offsets, all little-endian: version at 4, channels at 8, number
    // of levels at 12, 64-bit frame count at 16, raw flag at 32, and the level table from 40 on.
    static std::uint32_t u32(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
    static std::int64_t frames() { return qFromLittleEndian<qint64>(bytes_->constData() + 16); }
    // Each table entry is the number of samples one column of that level covers.
    static std::vector<std::int64_t> levels() {
        std::vector<std::int64_t> out;
        for (std::uint32_t l = 0; l < u32(*bytes_, 12); ++l) out.push_back(u32(*bytes_, 40 + 4 * l));
        return out;
    }
    // Where the raw samples begin: after the table and every level's blocks.
    static std::int64_t rawOffset() {
        // A column takes 8 bytes, and a partly filled last column counts whole: 62400 frames at
        // 256 per column make 244 columns, not 243.75. There is no factor for channels, so this
        // holds for the mono file only.
        std::int64_t off = 40 + 4 * std::int64_t(levels().size());
        for (std::int64_t s : levels()) off += 8 * ((frames() + s - 1) / s);
        return off;
    }
    static float raw(std::int64_t i) {
        float v;
        std::memcpy(&v, bytes_->constData() + rawOffset() + 4 * i, 4);
        return v;
    }
    // The reference answer, found by looking at each sample in [a, b) instead of using the stored
    // columns. The range must lie within the file, as raw() checks nothing.
    static std::pair<float, float> rawMinMax(std::int64_t a, std::int64_t b) {
        float lo = std::numeric_limits<float>::infinity(), hi = -lo;
        for (std::int64_t i = a; i < b; ++i) lo = std::min(lo, raw(i)), hi = std::max(hi, raw(i));
        return {lo, hi};
    }
    // Calls that keep the default name replace each other's file.
    std::shared_ptr<WaveFile> openBytes(const QByteArray& b, const QString& name = "x.zuwv") {
        writeAll(dir_->filePath(name), b);
        return WaveFile::open(dir_->filePath(name));
    }

    static QTemporaryDir* dir_;
    static QByteArray* bytes_;
};

QTemporaryDir* WaveFileTest::dir_ = nullptr;
QByteArray* WaveFileTest::bytes_ = nullptr;

TEST_F(WaveFileTest, EngineFileOpensWithItsHeader) {
    const auto w = openBytes(*bytes_);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->channels(), 1);
    EXPECT_EQ(w->frames(), 62400);
    EXPECT_EQ(w->origin(), 0);
    EXPECT_TRUE(w->hasRaw());
    // Each level is four times as coarse as the one before. The last covers more than the 62400
    // frames, so it has a single column.
    EXPECT_EQ(w->levels(), (std::vector<int>{16, 64, 256, 1024, 4096, 16384, 65536}));
    // The raw samples end exactly at the file's end, which also confirms the layout that
    // rawOffset() assumes.
    EXPECT_EQ(rawOffset() + 4 * frames(), bytes_->size());
}

TEST_F(WaveFileTest, ColumnsMatchTheSamplesAroundTheRawBoundary) {
    const auto w = openBytes(*bytes_);
    ASSERT_TRUE(w);
    const std::int64_t n = frames();
    struct Span {
        const char* why;
        std::int64_t from, to;
    };
    // The lengths lie around 512 samples, where columns come into use. For 100 to 612 the whole
    // 16-sample columns reach from 112 to 608, leaving 12 raw samples before them and 4 after.
    const Span spans[] = {
        {"511 samples: raw only", 100, 611},
        {"512 unaligned: columns plus raw head and tail", 100, 612},
        {"512 aligned to 16", 96, 608},
        {"513 unaligned", 7, 520},
        {"a coarser level with head and tail", 3, 40001},
        {"the whole file", 0, n},
        {"negative from is clamped", -50, 700},
        {"to past the end is clamped", n - 600, n + 600},
    };
    for (const Span& s : spans) {
        SCOPED_TRACE(s.why);
        const auto c = w->column(0, s.from, s.to);
        ASSERT_TRUE(c);
        // The expected range is clamped to the file just as column() must clamp it: -50 to 700
        // becomes 0 to 700.
        const auto [lo, hi] = rawMinMax(std::max<std::int64_t>(s.from, 0), std::min(s.to, n));
        EXPECT_EQ(*c, (WaveColumn{lo, hi, true}));
    }
    // Nothing is returned for an empty range, a range wholly before or after the samples, or a
    // channel the mono file lacks.
    EXPECT_FALSE(w->column(0, 500, 500));
    EXPECT_FALSE(w->column(0, -20, 0));
    EXPECT_FALSE(w->column(0, n, n + 10));
    EXPECT_FALSE(w->column(1, 0, 100));
    EXPECT_FALSE(w->column(-1, 0, 100));
}

TEST_F(WaveFileTest, WithoutRawSamplesWholeTouchedColumnsCount) {
    // The samples are cut off and the raw flag cleared together: with the flag still set, the file
    // would be too short for its header and be refused.
    QByteArray b = bytes_->left(rawOffset());
    qToLittleEndian<quint32>(0, b.data() + 32);
    const auto w = openBytes(b, "noraw.zuwv");
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->hasRaw());
    struct Span {
        const char* why;
        std::int64_t from, to, s;
        bool exact;
    };
    // With columns alone, the answer covers more than was asked: samples 20 to 30 get the extremes
    // of 16 to 32, and the result is marked as not exact.
    const Span spans[] = {
        {"10 samples inside one 16-column", 20, 30, 16, false},
        {"511 samples: finest level", 100, 611, 16, false},
        {"512 samples unaligned", 100, 612, 16, false},
        {"2048 samples: 64-level", 10, 2058, 64, false},
    };
    for (const Span& s : spans) {
        SCOPED_TRACE(s.why);
        const auto c = w->column(0, s.from, s.to);
        ASSERT_TRUE(c);
        // The start is rounded down and the end up to whole columns, so 100 to 611 at 16 per
        // column becomes 96 to 624. The last column may reach past the file, hence the limit at
        // frames().
        const auto [lo, hi] = rawMinMax(s.from / s.s * s.s, std::min((s.to + s.s - 1) / s.s * s.s, frames()));
        EXPECT_EQ(*c, (WaveColumn{lo, hi, s.exact}));
    }
}

TEST_F(WaveFileTest, BrokenHeadersAreRefused) {
    const QByteArray& good = *bytes_;
    // Bytes after the last sample are tolerated, but a single missing one is not. The 39 bytes
    // below are one short of the fixed header.
    EXPECT_TRUE(openBytes(good + "extra"));
    EXPECT_FALSE(openBytes(good.left(good.size() - 1)));
    EXPECT_FALSE(openBytes(good.left(39)));
    // Each call breaks one field in a fresh copy, so a refusal can only come from that field.
    const auto patched = [&](int at, quint32 v) {
        QByteArray b = good;
        qToLittleEndian(v, b.data() + at);
        return b;
    };
    EXPECT_FALSE(openBytes(patched(4, 2))) << "version 2";
    EXPECT_FALSE(openBytes(patched(8, 0))) << "no channels";
    EXPECT_FALSE(openBytes(patched(40, 0))) << "a level of 0 samples per column";
    // 2^30 entries of 4 bytes are 2^32 bytes, which would wrap to 0 in 32-bit arithmetic and seem
    // to fit.
    EXPECT_FALSE(openBytes(patched(12, 0x40000000))) << "a table past the end";
    EXPECT_FALSE(openBytes(patched(8, 0xFFFFFFFF))) << "absurd channel count";
    EXPECT_FALSE(openBytes(patched(8, 65))) << "more channels than any audio the engine reads";
    QByteArray magic = good;
    magic[0] = 'X';
    EXPECT_FALSE(openBytes(magic));
    QByteArray negative = good;
    qToLittleEndian<qint64>(-1, negative.data() + 16);
    EXPECT_FALSE(openBytes(negative));
    EXPECT_FALSE(WaveFile::open(dir_->filePath("absent.zuwv")));
    // Whatever stands in a file's place is refused at once: a pipe without
    // a writer (opening it would wait for one), a device, a folder.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir_->filePath("pipe.zuwv")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir_->filePath("zero.zuwv")));
    ASSERT_TRUE(QDir(dir_->path()).mkdir(QStringLiteral("folder.zuwv")));
    for (const char* name : {"pipe.zuwv", "zero.zuwv", "folder.zuwv"})
        EXPECT_FALSE(WaveFile::open(dir_->filePath(QString::fromLatin1(name)))) << name;

    // 0 frames, no levels, raw flag: opens, every column empty.
    QByteArray empty = good.left(40);
    // Only the level and frame counts are cleared; the raw flag and the channel count stay as the
    // engine wrote them.
    qToLittleEndian<quint32>(0, empty.data() + 12);
    qToLittleEndian<qint64>(0, empty.data() + 16);
    const auto e = openBytes(empty, "empty.zuwv");
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->column(0, 0, 100));
}

// Headers whose counts cost nothing in bytes (0 frames: an empty body) must
// not cost time or memory either: each is answered at once.
TEST_F(WaveFileTest, CountsOfAnEmptyBodyAreBoundedBeforeAnyLoop) {
    struct Header {
        const char* why;
        quint32 channels, levels;
        bool opens;
    };
    // With 0 frames no count makes the file too short, so the size check cannot catch a huge
    // channel count; it needs a limit of its own. 64 channels pass here, and 65 are refused in the
    // test above.
    const Header headers[] = {
        {"2^32-1 channels, one level", 0xFFFFFFFF, 1, false},
        {"2^31 channels, one level", 0x80000000, 1, false},
        {"2^31-1 channels, no levels", 0x7FFFFFFF, 0, false},
        {"1000 channels, one level", 1000, 1, false},
        {"64 channels, one level", 64, 1, true},
        {"2 channels, 65536 levels of 16", 2, 65536, true},
    };
    for (const Header& h : headers) {
        SCOPED_TRACE(h.why);
        // The zero fill also sets the frame count at byte 16.
        QByteArray b(40, '\0');
        std::memcpy(b.data(), "ZUWV", 4);
        qToLittleEndian<quint32>(1, b.data() + 4);
        qToLittleEndian<quint32>(h.channels, b.data() + 8);
        qToLittleEndian<quint32>(h.levels, b.data() + 12);
        qToLittleEndian<quint32>(1, b.data() + 32); // raw samples: none for 0 frames
        for (quint32 l = 0; l < h.levels; ++l) {
            // The number 16 in little-endian bytes. The same level size may be repeated, even
            // 65536 times.
            const char s[4] = {16, 0, 0, 0};
            b.append(s, 4);
        }
        const auto w = openBytes(b, "counts.zuwv");
        ASSERT_EQ(bool(w), h.opens);
        if (!w) continue;
        EXPECT_EQ(w->channels(), int(h.channels));
        // Asks for the last channel that exists, so the empty answer comes from the missing frames
        // and not from the channel check.
        EXPECT_FALSE(w->column(int(h.channels) - 1, 0, 100));
    }
}

} // namespace
