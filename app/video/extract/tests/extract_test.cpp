// Extraction of audio streams into float WAV files, on media made here with
// sox and ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <qcoro/qcorotask.h>

#include "video/extract/extract_audio.h"
#include "video/extract/float_wav.h"

using namespace zuvo::app;

namespace {

// A tool that does not start or runs over 60 s gives false without a message; one that fails also
// puts its error output in the test's report.
bool runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) return false;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

bool ffmpeg(QStringList args) {
    // Prepended last to first, so the command begins -y -loglevel error; -y overwrites without a
    // question nobody would answer.
    args.prepend("error");
    args.prepend("-loglevel");
    args.prepend("-y");
    return runTool("ffmpeg", args);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Reads at offsets that need no alignment, such as 42 and 54 in the header; the bytes must lie
// within b.
quint32 u32(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 u16(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }

// The samples of a float WAV file written by the extraction.
std::vector<float> samples(const QByteArray& wav) {
    // Channels stay interleaved, so channel c of frame i is at i × channels + c. Needs a file of
    // at least the header's length.
    std::vector<float> out((wav.size() - kFloatWavHeaderBytes) / 4);
    std::memcpy(out.data(), wav.constData() + kFloatWavHeaderBytes, out.size() * 4);
    return out;
}

// Gives each test a temporary folder, removed with the fixture, and an object on the test's thread
// for progress calls to be posted to.
class ExtractTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString& name) const { return dir_.filePath(name); }

    ExtractResult extract(const QString& from, const QString& to, int stream = 0,
                          std::shared_ptr<ExtractFlag> flag = nullptr, std::function<void(double)> progress = {}) {
        ExtractJob job{from, to, stream, std::move(flag), receiver_, std::move(progress)};
        // waitFor runs an event loop, so progress posted to this thread arrives while the
        // extraction is still going.
        return QCoro::waitFor(extractAudio(job));
    }

    QTemporaryDir dir_;
    QObject receiverObject_;
    QObject* receiver_ = &receiverObject_;
};

TEST_F(ExtractTest, HeaderOfShortStereoCopyReadsBackFieldByField) {
    ASSERT_TRUE(
        runTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", path("a.wav"), "synth", "0.1", "sine", "440"}));
    const ExtractResult r = extract(path("a.wav"), path("out.wav"));
    ASSERT_TRUE(r.ok()) << r.error().description().toStdString();
    // 0.1 s at 44100 Hz is 4410 frames, each of 2 × 4 = 8 bytes, which the sizes below build on.
    EXPECT_EQ(r.value(), (ExtractedAudio{path("out.wav"), 4410, 44100, 2, 0}));

    const QByteArray b = readAll(path("out.wav"));
    ASSERT_EQ(b.size(), 58 + 4410 * 8);
    EXPECT_EQ(b.left(4), "RIFF");
    // The RIFF size leaves out the file's first 8 bytes: 58 − 8 = 50, plus the samples.
    EXPECT_EQ(u32(b, 4), 4410u * 8 + 50);
    EXPECT_EQ(b.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(b, 16), 18u);
    EXPECT_EQ(u16(b, 20), 3);
    EXPECT_EQ(u16(b, 22), 2);
    EXPECT_EQ(u32(b, 24), 44100u);
    EXPECT_EQ(u32(b, 28), 44100u * 8);
    EXPECT_EQ(u16(b, 32), 8);
    EXPECT_EQ(u16(b, 34), 32);
    EXPECT_EQ(u16(b, 36), 0);
    EXPECT_EQ(b.mid(38, 4), "fact");
    EXPECT_EQ(u32(b, 42), 4u);
    EXPECT_EQ(u32(b, 46), 4410u);
    EXPECT_EQ(b.mid(50, 4), "data");
    EXPECT_EQ(u32(b, 54), 4410u * 8);
    EXPECT_EQ(floatWavHeader(4410, 44100, 2), b.left(58));
    EXPECT_FALSE(QFile::exists(partialPath(path("out.wav"))));
}

TEST_F(ExtractTest, EmptyHeaderAndLowBitsOfHugeCounts) {
    const QByteArray empty = floatWavHeader(0, 48000, 1);
    EXPECT_EQ(empty.size(), 58);
    EXPECT_EQ(u32(empty, 4), 50u);
    EXPECT_EQ(u32(empty, 54), 0u);
    // The count keeps its low 32 bits, 5; the data size, 4 × (2^32 + 5) = 2^34 + 20, keeps 20.
    const QByteArray big = floatWavHeader((std::int64_t(1) << 32) + 5, 48000, 1);
    EXPECT_EQ(u32(big, 46), 5u);
    EXPECT_EQ(u32(big, 54), 20u);
}

TEST_F(ExtractTest, SixChannelFileKeepsItsChannelOrder) {
    // 16-bit PCM, channel c holding the constant 1000 × (c + 1).
    const int frames = 3000, ch = 6;
    QByteArray data;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < ch; ++c) {
            char b[2];
            qToLittleEndian<qint16>(qint16(1000 * (c + 1)), b);
            data.append(b, 2);
        }
    // Written by hand with the plain 16-byte "fmt ", which has no channel mask, so the file names
    // no layout for its six channels.
    QByteArray wav = "RIFF";
    const auto put32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    const auto put16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    // 36 is 4 bytes of WAVE, 8 + 16 of "fmt " and the 8-byte "data" head; with 3000 × 6 × 2 =
    // 36000 bytes of samples the size is 36036.
    put32(36 + data.size());
    wav.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(ch);
    put32(48000);
    put32(48000 * ch * 2);
    put16(ch * 2);
    put16(16);
    wav.append("data");
    put32(data.size());
    wav.append(data);
    QFile f(path("six.wav"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(wav);
    f.close();

    const ExtractResult r = extract(path("six.wav"), path("six_out.wav"));
    ASSERT_TRUE(r.ok()) << r.error().description().toStdString();
    EXPECT_EQ(r.value().channels, 6);
    EXPECT_EQ(r.value().frames, frames);
    const std::vector<float> s = samples(readAll(path("six_out.wav")));
    ASSERT_EQ(s.size(), std::size_t(frames * ch));
    // First, inner and last frame, so a shift or a swap part-way through can show too. Channel 0
    // reads 1000 / 32768, about 0.0305, and each next one that much more.
    for (int i : {0, 1234, frames - 1})
        for (int c = 0; c < ch; ++c)
            EXPECT_FLOAT_EQ(s[i * ch + c], 1000.f * (c + 1) / 32768.f) << "frame " << i << " channel " << c;
}

TEST_F(ExtractTest, LateTonePlacedAtStartSecondsBeginsAtOneAndAHalfSeconds) {
    ASSERT_TRUE(runTool("sox", {"-n", "-r", "48000", "-c", "1", "-b", "16", path("tone.wav"), "synth", "1", "sine",
                                "1000", "vol", "0.8"}));
    struct Case {
        const char* name;
        QStringList codec;
    };
    // A picture from time 0 and the tone 1.5 s later, as in an edit's export.
    const Case cases[] = {
        {"late.mov", {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}},
        {"late.mp4", {"-c:v", "mpeg4", "-c:a", "aac"}},
        {"late.ts", {"-c:v", "mpeg2video", "-c:a", "mp2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // -itsoffset acts on the input after it, so only the tone is moved by 1.5 s.
        QStringList args{"-f",         "lavfi", "-i", "color=c=black:s=64x64:r=25:d=3",
                         "-itsoffset", "1.5",   "-i", path("tone.wav")};
        args << c.codec << path(c.name);
        ASSERT_TRUE(ffmpeg(args));
        const ExtractResult r = extract(path(c.name), path(QString(c.name) + ".wav"));
        ASSERT_TRUE(r.ok()) << r.error().description().toStdString();
        const std::vector<float> s = samples(readAll(r.value().url));
        // The first sample at 0.2, a quarter of the tone's 0.8 peak, comes about 0.04 ms into the
        // tone, far inside the 1 ms allowed below.
        std::size_t onset = 0;
        while (onset < s.size() && std::fabs(s[onset]) < 0.2f) ++onset;
        ASSERT_LT(onset, s.size());
        // The stream's start and the silence within it are added, so it makes no difference
        // whether a container delays the stream or the gap is filled with silence.
        const double at = r.value().startSeconds + double(onset) / r.value().rate;
        EXPECT_NEAR(at, 1.5, 0.001) << "start " << r.value().startSeconds << " onset " << onset;
    }
}

TEST_F(ExtractTest, CancelDuringCopyLeavesTargetAndNoPartialFile) {
    // 300 s of sound leave the copy work to do when the cancel comes back from the test's thread.
    ASSERT_TRUE(
        runTool("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", path("long.wav"), "synth", "300", "sine", "440"}));
    QFile old(path("target.wav"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old target");
    old.close();

    auto flag = std::make_shared<ExtractFlag>();
    flag->cancel = true; // set before the call: cleared when it begins
    std::vector<double> seen;
    const ExtractResult r = extract(path("long.wav"), path("target.wav"), 0, flag, [&](double f) {
        seen.push_back(f);
        // Runs on the test's thread inside the wait, and sets the flag that the copy reads after
        // each packet.
        flag->cancel = true;
    });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), ExtractError::cancelled());
    // A report proves the copy began, so the flag set beforehand was cleared and the later one did
    // the cancelling.
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(readAll(path("target.wav")), "old target");
    EXPECT_FALSE(QFile::exists(partialPath(path("target.wav"))));
}

TEST_F(ExtractTest, ProgressRisesBelowOneAndTargetIsReplaced) {
    ASSERT_TRUE(
        runTool("sox", {"-n", "-r", "8000", "-c", "1", "-b", "16", path("m.wav"), "synth", "3", "sine", "300"}));
    QFile old(path("t.wav"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    std::vector<double> seen;
    const ExtractResult r = extract(path("m.wav"), path("t.wav"), 0, nullptr, [&](double f) { seen.push_back(f); });
    ASSERT_TRUE(r.ok());
    // Delivers progress still queued when the wait ended, before seen is looked at.
    QCoreApplication::processEvents();
    EXPECT_EQ(r.value().frames, 24000);
    EXPECT_EQ(readAll(path("t.wav")).size(), 58 + 24000 * 4);
    ASSERT_FALSE(seen.empty());
    // 3 s of media at one report per 0.25 s gives 12 at most.
    EXPECT_LE(seen.size(), 12u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_LT(seen.back(), 1.0);
}

// The partial file is shown to its caller when it is made and once all its
// bytes are written, before it takes the target's name: then it is whole.
TEST_F(ExtractTest, ThePartialFileIsToldWhenMadeAndWhenItsBytesAreAllWritten) {
    ASSERT_TRUE(
        runTool("sox", {"-n", "-r", "8000", "-c", "1", "-b", "16", path("m.wav"), "synth", "3", "sine", "300"}));
    ExtractJob job{path("m.wav"), path("t.wav"), 0, nullptr, receiver_, {}};
    job.partial = path(".t.wav.zuvo-tmp-0a1b2c");
    struct Told {
        qint64 size;
        bool targetThere;
    };
    std::vector<Told> made, written;
    // Makes a callback that notes the file's size through fd and whether the target exists. It
    // runs on the worker thread; the vectors are read only after the wait has ended.
    const auto tell = [&](std::vector<Told>& into) {
        return [&into, this](int fd) {
            struct stat st {};
            ASSERT_EQ(::fstat(fd, &st), 0);
            into.push_back({qint64(st.st_size), QFile::exists(path("t.wav"))});
        };
    };
    job.made = tell(made);
    job.written = tell(written);
    ASSERT_TRUE(QCoro::waitFor(extractAudio(job)).ok());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].size, 0);
    ASSERT_EQ(written.size(), 1u);
    // Equal to the target's size, 58 + 24000 × 4 = 96058, so no byte is added after the call.
    EXPECT_EQ(written[0].size, QFileInfo(path("t.wav")).size());
    // The target is still absent, so the rename comes after written.
    EXPECT_FALSE(written[0].targetThere);
}

TEST_F(ExtractTest, NoAudioUnreadableAndStreamCounts) {
    ASSERT_TRUE(runTool("sox", {"-n", "-r", "8000", "-c", "1", path("m.wav"), "synth", "0.1", "sine", "300"}));
    QFile text(path("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no media here\n");
    text.close();

    EXPECT_EQ(audioStreamCount(path("m.wav")), 1);
    // 0 stands for both a file that is no media and one that does not exist.
    EXPECT_EQ(audioStreamCount(path("notes.txt")), 0);
    EXPECT_EQ(audioStreamCount(path("absent.wav")), 0);

    // Streams count from 0, so 1 asks for a second one the file lacks.
    const ExtractResult second = extract(path("m.wav"), path("x.wav"), 1);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), ExtractError::noAudio());
    const ExtractResult unreadable = extract(path("notes.txt"), path("x.wav"));
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().kind(), ExtractError::Kind::Platform);
    // The partial file goes beside the target, so a missing folder fails when it is made.
    const ExtractResult noFolder = extract(path("m.wav"), path("missing/x.wav"));
    ASSERT_FALSE(noFolder.ok());
    EXPECT_EQ(noFolder.error(), ExtractError::writer("nu pot crea fișierul parțial"));
    EXPECT_FALSE(QFile::exists(path("x.wav")));
    EXPECT_FALSE(QFile::exists(partialPath(path("x.wav"))));

    EXPECT_EQ(ExtractError::reader("format necunoscut").description(), "citire: format necunoscut");
    EXPECT_EQ(ExtractError::writer("fișier prea mare").description(), "scriere: fișier prea mare");
    EXPECT_EQ(ExtractError::noAudio().description(), "fără pistă audio");
    EXPECT_EQ(ExtractError::cancelled().description(), "anulat");
}

} // namespace
