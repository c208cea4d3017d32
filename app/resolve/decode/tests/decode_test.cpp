// Decoding Resolve sources into working copies, on media made here with
// ffmpeg: a 44.1 kHz mono click at sample 10000 in an M4A, an MP3 with and
// without its Info tag, a two-stream M4A and a video with two audio streams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "model/files/source_stamp.h"
#include "resolve/decode/aac_decode.h"
#include "resolve/decode/decoded_manifest.h"
#include "resolve/decode/source_decoder.h"
#include "shell/core/log.h"
#include "video/extract/float_wav.h"

using namespace zuvo::app;

namespace {

// Counted from 0, as aevalsrc counts n, so the click lies 10000 / 44100, about 0.227 s, into the
// source.
constexpr int kClickAt = 10000;
// Every sample is 0 except the one at %1, so the click can still be found after lossy coding. The
// comma is escaped because ffmpeg's filter syntax would otherwise take it as the end of the
// filter.
const QString kClick = QStringLiteral("aevalsrc='if(eq(n\\,%1)\\,0.9\\,0)':s=44100:d=%2");

// Blocks for up to two minutes. A failure is recorded here with ffmpeg's own message, but only the
// false result lets the caller stop, which is why the calls sit inside ASSERT_TRUE.
bool ffmpeg(const QStringList& args) {
    QProcess p;
    p.start("ffmpeg", QStringList{"-y", "-loglevel", "error"} + args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg " << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// Gives input arguments only, so several inputs can be joined with + and then picked by position
// with -map.
QStringList click(double seconds) { return {"-f", "lavfi", "-i", kClick.arg(kClickAt).arg(seconds)}; }
// One second of sine. For two channels the pan filter copies the single channel into both, so left
// and right are equal.
QStringList tone(int hz, int channels = 1) {
    const QString layout = channels == 2 ? ",pan=stereo|c0=c0|c1=c0" : "";
    return {"-f", "lavfi", "-i", QString("sine=frequency=%1:sample_rate=44100:duration=1%2").arg(hz).arg(layout)};
}

// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The index of the loudest sample of channel 0.
qint64 loudestAt(const QByteArray& wav, int channels) {
    // Each sample is a 4-byte float, and channels are interleaved, so frame i of channel 0 starts
    // 4 * i * channels bytes after the header.
    const qint64 frames = (wav.size() - kFloatWavHeaderBytes) / 4 / channels;
    // Stays -1 when the data is silent or empty. The strict comparison below keeps the first of
    // several equal peaks.
    qint64 best = -1;
    float peak = 0;
    for (qint64 i = 0; i < frames; ++i) {
        float v;
        // Copied rather than read through a float pointer, since the bytes after the header need
        // not be aligned for a float.
        std::memcpy(&v, wav.constData() + kFloatWavHeaderBytes + 4 * i * channels, 4);
        if (std::fabs(v) > peak) {
            peak = std::fabs(v);
            best = i;
        }
    }
    return best;
}

QString logText() { return QString::fromUtf8(readAll(Log::url())); }

// Sources are written to the root of a temporary directory and working copies to its Imported
// folder, so a listing of that folder shows only what the decoding left. Each test has a fresh
// fixture; within one test, aacCalls_ adds up over all its decodes.
class DecodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QDir(dir_.path()).mkdir("Imported");
        // The log lies outside the temporary directory, so lines from earlier tests would
        // otherwise satisfy a search in logText().
        QFile::remove(Log::url());
    }
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString imported() const { return dir_.filePath("Imported"); }
    // Hidden files are listed too, so a leftover with a leading dot would also be seen.
    QStringList importedFiles() const { return QDir(imported()).entryList(QDir::Files | QDir::Hidden); }

    // Puts a counting step in front of the AAC decoder. failAac_ is read when the step runs, so a
    // test can switch it between two decodes. The lambda holds `this` and must not outlive the
    // fixture.
    SourceDecoding how() {
        SourceDecoding h{imported(), flag_, &receiver_};
        h.aac = [this](AacJob job) {
            ++aacCalls_;
            return failAac_ ? failedAac() : decodeAac(std::move(job));
        };
        return h;
    }
    // A coroutine, so the error arrives as the result of an awaited task, just as it does from
    // decodeAac.
    static QCoro::Task<ExtractResult> failedAac() { co_return ExtractError::reader("forțat"); }

    // Waits for the coroutine to finish. Progress is cleared first, so progress_ describes the
    // latest decode alone and stays empty when no progress was reported.
    DecodeResult decode(const QString& file, SourceDecoding h) {
        progress_.clear();
        return QCoro::waitFor(decodeResolveSource(std::move(h), file, [this](double p) { progress_.push_back(p); }));
    }
    DecodeResult decode(const QString& file) { return decode(file, how()); }

    QTemporaryDir dir_;
    QObject receiver_;
    // Shared by all decodes set up through how(), so a cancel set on it is not confined to one of
    // them.
    std::shared_ptr<ExtractFlag> flag_ = std::make_shared<ExtractFlag>();
    std::vector<double> progress_;
    int aacCalls_ = 0;
    bool failAac_ = false;
};

TEST_F(DecodeTest, M4aDecodesAlignedWithItsPrimingAsStart) {
    ASSERT_TRUE(ffmpeg(click(1) + QStringList{"-c:a", "aac", path("a.m4a")}));
    const DecodeResult r = decode(path("a.m4a"));
    ASSERT_TRUE(r.ok()) << r.error().description().toStdString();
    EXPECT_EQ(aacCalls_, 1);
    ASSERT_EQ(r.value().streams.size(), 1u);
    const DecodedStream& s = r.value().streams[0];
    // The key is worked out again from path and stamp, so the test also pins how the working copy
    // and its manifest are named. Streams are numbered from 1 in the file name.
    const QString key = decodeKey(path("a.m4a"), sourceStamp(path("a.m4a")));
    EXPECT_EQ(s.wav, QDir(imported()).filePath("rs_" + key + "_s1.wav"));
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.rate, 44100);
    // Exactly the one second that went in: neither the encoder's priming nor the padding of its
    // last block is counted.
    EXPECT_EQ(s.frames, 44100);
    EXPECT_DOUBLE_EQ(s.startSeconds, 1024.0 / 44100);
    const QByteArray wav = readAll(s.wav);
    ASSERT_EQ(wav.size(), kFloatWavHeaderBytes + 4 * 44100);
    EXPECT_EQ(wav.left(kFloatWavHeaderBytes), floatWavHeader(44100, 44100, 1));
    // Exact to the sample: priming left in the copy would move the click to 11024.
    EXPECT_EQ(loudestAt(wav, 1), kClickAt);
    EXPECT_FALSE(r.value().note);
    // Progress must rise strictly; a repeated value fails as well.
    for (size_t i = 1; i < progress_.size(); ++i) EXPECT_GT(progress_[i], progress_[i - 1]);
    // The manifest on disk is what was returned.
    const auto manifest = decodeDecodedSource(readAll(QDir(imported()).filePath("rs_" + key + ".json")));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(*manifest, r.value());
    EXPECT_EQ(manifest->stamp, *sourceStamp(path("a.m4a")));
}

TEST_F(DecodeTest, AFailedAacPathFallsBackToTheExtractionWithTheSameResult) {
    ASSERT_TRUE(ffmpeg(click(1) + QStringList{"-c:a", "aac", path("a.m4a")}));
    const DecodeResult own = decode(path("a.m4a"));
    ASSERT_TRUE(own.ok());
    const QByteArray ownWav = readAll(own.value().streams[0].wav);
    // Without this the second decode would find a complete cached copy and never reach the failing
    // AAC step.
    QFile::remove(own.value().streams[0].wav);
    failAac_ = true;
    const DecodeResult fallback = decode(path("a.m4a"));
    ASSERT_TRUE(fallback.ok()) << fallback.error().description().toStdString();
    // The failed attempt is counted too, as the counter rises before the failure is chosen.
    EXPECT_EQ(aacCalls_, 2);
    EXPECT_EQ(fallback.value(), own.value());
    // Equal results only mean equal paths and figures, so the samples are compared byte by byte as
    // well.
    EXPECT_EQ(readAll(fallback.value().streams[0].wav), ownWav);
}

TEST_F(DecodeTest, Mp3StartsFollowTheSkippedSamples) {
    // In each case start × 44100 + clickAt is 11105: 1105 + 10000 with the tag, 0 + 11105 without
    // it. The delay moves between the two values but is never lost or counted twice.
    struct Case {
        const char* name;
        QStringList extra;
        double start;
        qint64 clickAt;
        bool note;
    };
    const std::vector<Case> cases = {
        // The Info tag states 576 + 529 samples of delay; FFmpeg drops them.
        {"tagged.mp3", {}, 1105.0 / 44100, kClickAt, true},
        {"UPPER.MP3", {}, 1105.0 / 44100, kClickAt, true},
        // Without the tag both delays stay in the decoded samples.
        {"plain.mp3", {"-write_xing", "0"}, 0, kClickAt + 1105, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra options stand before the output path, because ffmpeg applies output options to
        // the file that follows them.
        ASSERT_TRUE(ffmpeg(click(1) + QStringList{"-c:a", "libmp3lame"} + c.extra + QStringList{path(c.name)}));
        const DecodeResult r = decode(path(c.name));
        ASSERT_TRUE(r.ok()) << r.error().description().toStdString();
        ASSERT_EQ(r.value().streams.size(), 1u);
        EXPECT_DOUBLE_EQ(r.value().streams[0].startSeconds, c.start);
        EXPECT_EQ(loudestAt(readAll(r.value().streams[0].wav), 1), c.clickAt);
        EXPECT_EQ(r.value().note.has_value(), c.note);
        if (c.note) {
            EXPECT_EQ(*r.value().note, QString(c.name) + ": MP3 cu cadru Xing/Info; alinierea față de Resolve e "
                                                         "măsurată doar pe un MP3 CBR fără astfel de cadru "
                                                         "(diferență posibilă de câteva ms)");
        }
    }
    // Checked after the loop, so it covers all three files: an MP3 never goes through the AAC
    // step.
    EXPECT_EQ(aacCalls_, 0);
}

TEST_F(DecodeTest, TwoStreamSourcesGiveOneWorkingCopyPerStream) {
    // Without the -map options ffmpeg would keep a single audio stream. Their order decides which
    // stream becomes s1 and which s2.
    ASSERT_TRUE(
        ffmpeg(click(1) + tone(440, 2) + QStringList{"-map", "0", "-map", "1", "-c:a", "aac", path("two.m4a")}));
    ASSERT_TRUE(ffmpeg(QStringList{"-f", "lavfi", "-i", "color=c=black:s=64x64:d=1"} + tone(440) + tone(880, 2) +
                       QStringList{"-map", "0", "-map", "1", "-map", "2", "-c:v", "mpeg4", "-c:a", "aac", "-shortest",
                                   path("v.mp4")}));
    const DecodeResult m4a = decode(path("two.m4a"));
    ASSERT_TRUE(m4a.ok()) << m4a.error().description().toStdString();
    EXPECT_EQ(aacCalls_, 1); // the second stream goes through the extraction
    ASSERT_EQ(m4a.value().streams.size(), 2u);
    EXPECT_EQ(m4a.value().streams[1].channels, 2);
    EXPECT_TRUE(m4a.value().streams[1].wav.endsWith("_s2.wav"));
    EXPECT_DOUBLE_EQ(m4a.value().streams[1].startSeconds, 1024.0 / 44100);

    const DecodeResult mp4 = decode(path("v.mp4"));
    ASSERT_TRUE(mp4.ok()) << mp4.error().description().toStdString();
    // The video stream takes no place in the list: streams[0] is the first audio stream.
    ASSERT_EQ(mp4.value().streams.size(), 2u);
    EXPECT_EQ(mp4.value().streams[0].channels, 1);
    EXPECT_EQ(mp4.value().streams[1].channels, 2);
    EXPECT_TRUE(QFileInfo(mp4.value().streams[1].wav).isFile());
}

TEST_F(DecodeTest, ALateAacStreamInAVideoKeepsItsPlace) {
    // -itsoffset acts only on the input after it, so the click is delayed by 1.5 s while the
    // picture starts at 0.
    ASSERT_TRUE(ffmpeg(QStringList{"-f", "lavfi", "-i", "color=c=black:s=64x64:d=3", "-itsoffset", "1.5"} + click(1) +
                       QStringList{"-map", "0", "-map", "1", "-c:v", "mpeg4", "-c:a", "aac", path("late.mp4")}));
    for (bool failAac : {false, true}) {
        SCOPED_TRACE(failAac ? "extraction" : "own decode");
        failAac_ = failAac;
        // The copies of the first round are removed, otherwise the second would reuse them and
        // never try the extraction.
        QDir(imported()).removeRecursively();
        QDir(dir_.path()).mkdir("Imported");
        const DecodeResult r = decode(path("late.mp4"));
        ASSERT_TRUE(r.ok()) << r.error().description().toStdString();
        const DecodedStream& s = r.value().streams[0];
        // The index counts from the copy's first sample, so the stream's start has to be added to
        // get back to source time.
        const double clickSeconds = s.startSeconds + double(loudestAt(readAll(s.wav), 1)) / s.rate;
        // The click belongs at 1.5 + 0.227 s. Priming counted by mistake would shift it by 1024
        // samples, about 23 ms, far beyond the 1 ms allowed.
        EXPECT_NEAR(clickSeconds, 1.5 + double(kClickAt) / 44100, 0.001);
    }
}

TEST_F(DecodeTest, TheCacheIsReusedUntilTheSourceOrItsCopiesChange) {
    ASSERT_TRUE(ffmpeg(click(1) + tone(440) + QStringList{"-map", "0", "-map", "1", "-c:a", "aac", path("two.m4a")}));
    const QString src = path("two.m4a");
    const DecodeResult first = decode(src);
    ASSERT_TRUE(first.ok());
    EXPECT_FALSE(progress_.empty());

    const DecodeResult again = decode(src);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), first.value());
    // No progress and an unchanged AAC count together show that nothing was decoded again.
    EXPECT_TRUE(progress_.empty());
    EXPECT_TRUE(logText().contains("sursă two.m4a: copie decodată refolosită (2 flux)"));
    EXPECT_EQ(aacCalls_, 1);

    // One working copy gone: both streams are decoded again.
    QFile::remove(first.value().streams[1].wav);
    ASSERT_TRUE(decode(src).ok());
    EXPECT_EQ(aacCalls_, 2);
    EXPECT_FALSE(progress_.empty());

    // A manifest of another version is not reused.
    const QString manifest = QDir(imported()).filePath("rs_" + decodeKey(src, sourceStamp(src)) + ".json");
    QByteArray text = readAll(manifest);
    // This matches the manifest's exact text. If its spacing or version changed, nothing would be
    // replaced, the cache would be reused and the count of 3 below would fail.
    text.replace("\"v\":4", "\"v\":3");
    QFile f(manifest);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    ASSERT_TRUE(decode(src).ok());
    EXPECT_EQ(aacCalls_, 3);

    // A touched source has a new key; the old copies stay.
    const QStringList before = importedFiles();
    // Opened without truncating, since only the modification time may change; setFileTime needs an
    // open file.
    QFile touched(src);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    touched.close();
    const DecodeResult renewed = decode(src);
    ASSERT_TRUE(renewed.ok());
    EXPECT_EQ(aacCalls_, 4);
    // The content is the same, so the new name comes from the stamp alone.
    EXPECT_NE(renewed.value().streams[0].wav, first.value().streams[0].wav);
    for (const QString& name : before) EXPECT_TRUE(importedFiles().contains(name)) << name.toStdString();
}

TEST_F(DecodeTest, ACancelRemovesThePartialFileAndEndsTheDecoding) {
    ASSERT_TRUE(ffmpeg(click(2) + QStringList{"-c:a", "aac", path("a.m4a")}));
    // The cancel arrives as the decoding starts, after the stream was
    // counted and recognised: a cancel from the progress callback could
    // come after a quick decoding has already ended.
    SourceDecoding h = how();
    h.aac = [this](AacJob job) {
        ++aacCalls_;
        job.flag->cancel = true;
        return decodeAac(std::move(job));
    };
    const DecodeResult r = QCoro::waitFor(decodeResolveSource(h, path("a.m4a"), {}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), ExtractError::Kind::Cancelled);
    EXPECT_EQ(aacCalls_, 1);
    // Neither a working copy, a partial file nor a manifest may remain.
    EXPECT_EQ(importedFiles(), QStringList{});
}

TEST_F(DecodeTest, TheAacPathStopsBeforeTheHeaderSizesOverflow) {
    ASSERT_TRUE(ffmpeg(click(2) + QStringList{"-c:a", "aac", path("a.m4a")}));
    AacJob job{path("a.m4a"), path("out.wav"), flag_, &receiver_, {}};
    // That is 262144 bytes or 65536 mono frames, while two seconds need 88200, so the limit is
    // reached during the decoding.
    job.maxDataBytes = 4 * 32768 * 2; // two blocks fit, the third does not
    // Called directly, without the cache or the fallback, so the writer's error comes back
    // unchanged.
    const ExtractResult r = decodeAacNow(job);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), ExtractError::writer("fișier prea mare"));
    EXPECT_FALSE(QFileInfo::exists(path("out.wav")));
    EXPECT_FALSE(QFileInfo::exists(partialPath(path("out.wav"))));
    EXPECT_EQ(causeText(r.error()), "nu s-a putut scrie copia de lucru (fișier prea mare)");
}

TEST_F(DecodeTest, AacRecognitionAndSourcesWithoutAudio) {
    ASSERT_TRUE(ffmpeg(click(1) + QStringList{"-c:a", "aac", path("a.m4a")}));
    ASSERT_TRUE(ffmpeg(click(1) + QStringList{"-c:a", "libmp3lame", path("b.mp3")}));
    ASSERT_TRUE(
        ffmpeg(QStringList{"-f", "lavfi", "-i", "color=c=black:s=64x64:d=1", "-c:v", "mpeg4", path("mute.mp4")}));
    EXPECT_TRUE(isAAC(path("a.m4a")));
    EXPECT_FALSE(isAAC(path("b.mp3")));
    EXPECT_FALSE(isAAC(path("mute.mp4")));
    // A file that does not exist is simply not AAC; it raises no error.
    EXPECT_FALSE(isAAC(path("none.m4a")));
    const DecodeResult r = decode(path("mute.mp4"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), ExtractError::noAudio());
    EXPECT_EQ(causeText(r.error()), "fișierul nu conține flux audio (de exemplu video fără sunet)");
}

TEST(DecodeKeyTest, KeysFollowTheStandardPathAndTheStamp) {
    // SHA-256 of "/media/a.m4a|100-1700000000", first six bytes.
    EXPECT_EQ(decodeKey("/media/a.m4a", QString("100-1700000000")), "d9d2410102fe");
    // The path is normalised before hashing, so two spellings of one location share a key.
    EXPECT_EQ(decodeKey("/media/x/../a.m4a", QString("100-1700000000")), "d9d2410102fe");
    EXPECT_NE(decodeKey("/media/a.m4a", QString("100-1700000001")), "d9d2410102fe");
    // A missing stamp still gives a full key: six bytes as twelve hex digits.
    EXPECT_EQ(decodeKey("/media/a.m4a", std::nullopt).size(), 12);
}

TEST(CauseTextTest, EachErrorHasItsCause) {
    EXPECT_EQ(causeText(ExtractError::reader("t")), "sistemul nu poate decoda această sursă (t)");
    EXPECT_EQ(causeText(ExtractError::writer("t")), "nu s-a putut scrie copia de lucru (t)");
    // A cancel carries no detail, so its text has no part in brackets.
    EXPECT_EQ(causeText(ExtractError::cancelled()), "anulat");
    EXPECT_EQ(causeText(ExtractError::platform("t")), "decodare eșuată: t");
}

} // namespace
