/*
 * Checks the return half of a send to Resolve: grouping tracks by Resolve track, working out the
 * length, reading float stems, mixing them into stereo WAV files and describing them in a
 * manifest. The tests call the functions directly, and those that touch files work in a temporary
 * folder of their own, so no state passes between tests. Stems come from a helper that lays out
 * the bytes by hand, which keeps the reader from being checked only against the production writer.
 * The build tests then compare what is on disk with sums worked out in advance.
 */
#include <cmath>
#include <cstring>
#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "resolve/send/return_files.h"
#include "resolve/tests/stand_in_window.h"

using namespace zuvo::app;
using nlohmann::json;

namespace {

// A float WAV file as the engine writes stems, optionally extensible.
void writeFloatWav(const QString& path, int channels, const std::vector<float>& samples, bool extensible = false) {
    // Only the format tag, channels, rate and bit depth are filled in below. Byte rate and block
    // align stay zero, and the RIFF size stays four dots, so the read tests pass only if the
    // reader does not depend on them.
    QByteArray fmt(extensible ? 40 : 16, '\0');
    qToLittleEndian<quint16>(extensible ? 0xFFFE : 3, fmt.data());
    qToLittleEndian<quint16>(channels, fmt.data() + 2);
    qToLittleEndian<quint32>(48000, fmt.data() + 4);
    qToLittleEndian<quint16>(32, fmt.data() + 14);
    // In an extensible header the tag at 0 says only "see the subformat"; the real format, 3 for
    // float, is in the first two bytes of the subformat at offset 24.
    if (extensible) qToLittleEndian<quint16>(3, fmt.data() + 24);
    QByteArray b = "RIFF....WAVE";
    b += "fmt ";
    b += QByteArray(4, '\0');
    // The size field was just appended as four zero bytes, so it is always the last four of the
    // buffer at this point. Filling it after anything else is appended would overwrite the wrong
    // bytes.
    qToLittleEndian<quint32>(fmt.size(), b.data() + b.size() - 4);
    b += fmt;
    b += "LIST";
    b += QByteArray("\x03\0\0\0abc\0", 8); // odd chunk with its pad byte
    b += "data";
    b += QByteArray(4, '\0');
    qToLittleEndian<quint32>(samples.size() * 4, b.data() + b.size() - 4);
    b += QByteArray(reinterpret_cast<const char*>(samples.data()), samples.size() * 4);
    QFile f(path);
    // A fatal assertion needs a function returning void and leaves only this helper; the calling
    // test goes on and would then fail on the file it cannot read.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(b);
}

Track track(const QString& id, std::optional<int> index, std::optional<QString> label = std::nullopt) {
    Track t;
    t.id = id;
    t.resolveIndex = index;
    t.label = label;
    return t;
}

} // namespace

TEST(ResolveReturn, HeaderBytes) {
    const QByteArray h = ResolveReturn::header(10);
    ASSERT_EQ(h.size(), 56);
    EXPECT_EQ(h.left(4), "RIFF");
    // The RIFF size leaves out its own 8 bytes: the 56 byte header less 8 is 48, plus 10 frames of
    // 2 channels at 4 bytes, 80, gives 128.
    EXPECT_EQ(qFromLittleEndian<quint32>(h.constData() + 4), 48u + 4 * 20);
    EXPECT_EQ(h.mid(8, 8), "WAVEfmt ");
    const std::vector<std::pair<int, int>> u16 = {{20, 3}, {22, 2}, {32, 8}, {34, 32}};
    for (auto [at, v] : u16) EXPECT_EQ(qFromLittleEndian<quint16>(h.constData() + at), v) << at;
    // The sizes must agree with each other: 48000 frames of 8 bytes are 384000 bytes a second, the
    // "fact" chunk at 40 holds 4 bytes with the frame count 10, and "data" at 52 holds 80 bytes.
    const std::vector<std::pair<int, quint32>> u32 = {{16, 16}, {24, 48000}, {28, 384000}, {40, 4}, {44, 10}, {52, 80}};
    for (auto [at, v] : u32) EXPECT_EQ(qFromLittleEndian<quint32>(h.constData() + at), v) << at;
    EXPECT_EQ(h.mid(36, 4), "fact");
    EXPECT_EQ(h.mid(48, 4), "data");
}

TEST(ResolveReturn, SafeNames) {
    const QString decomposed = QString(39, 'a') + "e" + QChar(0x0301) + "xyz"; // accent on the 40th letter
    // Each character that is not a letter, digit, hyphen or underscore becomes one underscore, so
    // " / " gives three and the emoji, two UTF-16 units, gives one. The cut is at 40 visible
    // characters, not units: the decomposed name keeps its accent and comes out 41 units long.
    const std::vector<std::pair<QString, QString>> cases = {
        {"Dialog / Interior: 1", "Dialog___Interior__1"},
        {"Voce ștearsă", "Voce_ștearsă"},
        {"a-b_c.d", "a-b_c_d"},
        {QString(60, 'x'), QString(40, 'x')},
        {decomposed, QString(39, 'a') + "e" + QChar(0x0301)},
        {"", ""},
        {QString::fromUtf8("Muzică 🎵"), "Muzică__"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(ResolveReturn::safe(in), want) << in.toStdString();
    // The index is padded to at least two digits, which keeps the files in track order for numbers
    // below 100; longer numbers are written whole.
    EXPECT_EQ(ResolveReturn::fileName(2, "Dialog"), "02_Dialog.wav");
    EXPECT_EQ(ResolveReturn::fileName(112, "x"), "112_x.wav");
}

TEST(ResolveReturn, GroupsByResolveTrack) {
    // Groups come out sorted by Resolve index while stems keep their input order within a group.
    // "e" has no label yet joins track 2, which is named by the labels of "b" and "c". A missing
    // or empty label falls back to "Pista" and the index, and the two tracks without an index are
    // only counted.
    const ReturnGrouping g =
        groupReturnTracks({track("a", 5), track("b", 2, "Dialog"), track("c", 2, "Dialog"), track("d", std::nullopt),
                           track("e", 2), track("f", 3, ""), track("g", std::nullopt)});
    ASSERT_EQ(g.groups.size(), 3u);
    EXPECT_EQ(g.groups[0], (ReturnTrack{2, "Dialog", {"b", "c", "e"}}));
    EXPECT_EQ(g.groups[1], (ReturnTrack{3, "Pista 3", {"f"}}));
    EXPECT_EQ(g.groups[2], (ReturnTrack{5, "Pista 5", {"a"}}));
    EXPECT_EQ(g.unmapped, 2);
    EXPECT_EQ(ResolveReturn::fileName(g.groups[2].index, g.groups[2].name), "05_Pista_5.wav");
}

TEST(ResolveReturn, LengthsAndStamp) {
    struct Case {
        double fps;
        std::int64_t frames;
        std::int64_t samples;
        std::optional<SendFail> fail;
    };
    // Length is frames / fps * 48000, so 240 frames at 25 fps are 460800 samples. A rate of zero
    // or below counts as 24. At 1e12 fps ten frames round to no samples, which fails like an empty
    // timeline. At 48000 fps one frame is one sample, which reaches the WAV limit exactly: 48 + 8
    // * 536870905 is 4294967288 and fits the 32-bit RIFF size, while one more sample makes
    // 4294967296 and does not.
    const std::vector<Case> cases = {
        {25, 240, 460800, std::nullopt},
        {0, 240, 480000, std::nullopt},
        {-3, 24, 48000, std::nullopt},
        {24, 0, 0, SendFail::noTracks},
        {24, -5, 0, SendFail::noTracks},
        {1e12, 10, 0, SendFail::noTracks},
        {24, 268435452, 0, SendFail::tooLong},
        {48000, 536870905, 536870905, std::nullopt},
        {48000, 536870906, 0, SendFail::tooLong},
    };
    for (const Case& c : cases) {
        ResolveRef ref;
        ref.frameRate = c.fps;
        ref.frames = c.frames;
        const Result<SampleCount, SendFail> l = returnLength(ref);
        if (c.fail) {
            ASSERT_FALSE(l) << c.fps << " " << c.frames;
            EXPECT_EQ(l.error(), *c.fail) << c.fps << " " << c.frames;
        } else {
            ASSERT_TRUE(l) << c.fps << " " << c.frames;
            EXPECT_EQ(*l, c.samples) << c.fps << " " << c.frames;
        }
    }
    // The stamp becomes a folder name, so the time is written without colons; its fixed-width
    // fields make order by name the same as order by time.
    EXPECT_EQ(returnStamp(QDateTime(QDate(2025, 3, 14), QTime(9, 30, 0), Qt::UTC)), "2025-03-14T093000Z");
}

TEST(ResolveReturn, ManifestStart) {
    ResolveRef ref;
    ref.project = "P";
    ref.timeline = "T";
    ref.frameRate = 0;
    ref.frames = 240;
    // With no range, handoff or usable frame rate in the reference, the manifest still has every
    // key: null for the range, 24 for the rate and empty strings for the ids.
    json m = returnManifestStart(ref, 1000, 480000, "new", "");
    EXPECT_TRUE(m["range"].is_null());
    EXPECT_EQ(m["fps"], 24.0);
    EXPECT_EQ(m["handoff_id"], "");
    EXPECT_EQ(m["dest_timeline_id"], "");
    ref.rangeIn = 1000;
    ref.handoffID = "h1";
    m = returnManifestStart(ref, 1000, 480000, "update", "S1");
    // Without an explicit end the range runs for the length of the timeline: 1000 + 240 gives
    // 1240. An end set in the reference, 1100 below, takes precedence.
    EXPECT_EQ(m["range"], (json{{"in", 1000}, {"out", 1240}}));
    EXPECT_EQ(m["replace_set"], "S1");
    EXPECT_EQ(m["mode"], "update");
    ref.rangeOut = 1100;
    EXPECT_EQ(returnManifestStart(ref, 1000, 1, "new", "")["range"]["out"], 1100);
}

TEST(ResolveReturn, ReadsFloatStems) {
    QTemporaryDir dir;
    const QString p = dir.filePath("s.wav");
    // Five values in two channels make two whole frames, so the last value is dropped. 1.5 lies
    // beyond full scale and must come back unclipped, since stems are summed after reading.
    writeFloatWav(p, 2, {0.5f, -0.5f, 0.25f, 1.5f, 0.125f}, true); // a trailing half frame
    const ReturnWav w = ResolveReturn::read(p).value();
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.frames, 2);
    ASSERT_EQ(w.samples.size(), 4u);
    EXPECT_EQ(w.samples[3], 1.5f);

    QFile(p).remove();
    const QByteArray full = [&] {
        writeFloatWav(p, 1, {0.1f, 0.2f});
        return readBytes(p);
    }();
    QByteArray notRiff = full;
    notRiff[0] = 'X';
    QByteArray pcm = full;
    qToLittleEndian<quint16>(1, pcm.data() + 20);
    struct Fault {
        const char* name;
        std::optional<QByteArray> bytes; // none: no file
        QString error;
    };
    // Every fault is cut from one valid 64 byte file. The file without a data chunk is refilled
    // with 20 zero bytes to 68, so it cannot be refused for being short, and its zero-sized chunks
    // must not keep the reader looping. The PCM case changes only the format tag at offset 20,
    // which gives an error of its own.
    const Fault faults[] = {
        {"too short", full.left(40), "fișier WAV corupt: " + p},
        {"not RIFF", notRiff, "fișier WAV corupt: " + p},
        {"no data chunk", full.left(full.indexOf("data")) + QByteArray(20, '\0'), "fișier WAV corupt: " + p},
        {"16-bit PCM", pcm, "format WAV nesuportat: " + p},
        {"missing", std::nullopt, "nu pot citi " + p},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        // The file of the previous case has to go, or the "missing" case would read it.
        QFile::remove(p);
        if (f.bytes) {
            QFile file(p);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*f.bytes);
        }
        const Result<ReturnWav, ReturnError> r = ResolveReturn::read(p);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text, f.error);
    }
}

TEST(ResolveReturn, BuildsFilesAndManifest) {
    QTemporaryDir dir;
    const QString stems = dir.filePath("stems");
    QDir().mkpath(stems);
    const std::int64_t samples = 4;
    writeFloatWav(stems + "/a.wav", 2, {0.1f, 0.2f, 0.1f, 0.2f, 0.1f, 0.2f, 0.1f, 0.2f, 9, 9}); // a frame too many
    writeFloatWav(stems + "/b.wav", 1, {0.5f, -1.0f});                                          // mono, short
    writeFloatWav(stems + "/z.wav", 2, std::vector<float>(8, 0.0f));
    writeFloatWav(stems + "/n.wav", 1, {0, 0, -0.0001f, 0});
    writeFloatWav(stems + "/m.wav", 2, {-0.0f, 0.0f});
    // One group of each kind: a mix of two stems, a group with nothing but zeros, negative zero
    // included, and a very quiet one that still has to be written.
    const std::vector<ReturnTrack> groups = {
        {2, "Dialog / Interior: 1", {"a", "b"}}, {3, "Silent", {"z", "m"}}, {7, "Quiet", {"n"}}};
    ResolveRef ref;
    ref.project = "P";
    ref.frames = 1;
    const QString out = dir.filePath("ret/2025-03-14T093000Z");
    const ReturnBuilt b =
        ResolveReturn::build(groups, stems, samples, out, returnManifestStart(ref, 0, samples, "new", ""), 2).value();
    EXPECT_EQ(b.written, 2);
    EXPECT_EQ(b.silent, 1);
    const QByteArray first = readBytes(out + "/02_Dialog___Interior__1.wav");
    ASSERT_EQ(first.size(), 56 + 8 * samples);
    EXPECT_EQ(first.left(56), ResolveReturn::header(samples));
    std::vector<float> got(8);
    std::memcpy(got.data(), first.constData() + 56, 32);
    // The mono stem goes to both channels and counts as silence past its end: frame 0 is 0.1 + 0.5
    // and 0.2 + 0.5, frame 1 adds -1.0, and frames 2 and 3 are stem "a" alone. The fifth frame of
    // "a", the nines, is cut.
    const std::vector<float> want = {0.6f, 0.7f, 0.1f - 1.0f, 0.2f - 1.0f, 0.1f, 0.2f, 0.1f, 0.2f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << i;
    EXPECT_FALSE(QFile::exists(out + "/03_Silent.wav"));
    EXPECT_EQ(readBytes(out + "/07_Quiet.wav").size(), 56 + 8 * samples);
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 3); // no temporary left

    const json m = json::parse(readBytes(out + "/return.json").toStdString());
    EXPECT_EQ(m["skipped_silent"], 1);
    EXPECT_EQ(m["skipped_unmapped"], 2);
    EXPECT_EQ(m["version"], 1);
    EXPECT_EQ(m["project"], "P");
    ASSERT_EQ(m["tracks"].size(), 2u);
    EXPECT_EQ(m["tracks"][0]["resolve_index"], 2);
    EXPECT_EQ(m["tracks"][0]["name"], "Dialog / Interior: 1");
    EXPECT_EQ(m["tracks"][0]["file"], (out + "/02_Dialog___Interior__1.wav").toStdString());
    EXPECT_EQ(m["tracks"][0]["channels"], 2);
    // The peak is taken from the mix, by absolute value: the largest sample is 0.1 - 1.0 = -0.9,
    // about -0.92 dB. For the quiet track 0.0001 gives -80 dB.
    EXPECT_NEAR(m["tracks"][0]["peak_db"].get<double>(), 20 * std::log10(0.9), 1e-5);
    EXPECT_NEAR(m["tracks"][1]["peak_db"].get<double>(), -80, 1e-3);

    // The folder is the send's own: a second build into it fails and changes nothing.
    EXPECT_EQ(ResolveReturn::build(groups, stems, samples, out, json::object(), 0).error().text,
              "nu pot crea dosarul " + out);
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 3);
    // A missing stem fails the build and leaves no temporary file.
    const QString out2 = dir.filePath("ret/second");
    EXPECT_EQ(ResolveReturn::build({{1, "x", {"missing"}}}, stems, samples, out2, json::object(), 0).error().text,
              "nu pot citi " + stems + "/missing.wav");
    EXPECT_FALSE(QFile::exists(out2 + "/return.json"));
    EXPECT_TRUE(QDir(out2).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Nothing to send: no folder, no "return.json" for the window in Resolve to take.
TEST(ResolveReturn, AllSilentWritesNothing) {
    QTemporaryDir dir;
    const QString stems = dir.filePath("stems");
    QDir().mkpath(stems);
    writeFloatWav(stems + "/z.wav", 1, {0, -0.0f});
    writeFloatWav(stems + "/late.wav", 2, {0, 0, 0, 0, 0.5f, 0.5f}); // sound only after the send's end
    writeFloatWav(stems + "/third.wav", 3, {0, 0, 0.5f});            // sound only in a channel not used
    writeFloatWav(stems + "/up.wav", 1, {0.25f, 0});
    writeFloatWav(stems + "/down.wav", 1, {-0.25f, 0});
    struct Case {
        const char* name;
        std::vector<ReturnTrack> groups;
        int silent;
    };
    // "zero" has stems whose only sound lies outside what is sent: after 2 frames, or in a third
    // channel. "cancelling" has two stems that sound, but 0.25 and -0.25 add up to zero, so
    // silence has to be judged on the mix.
    const Case cases[] = {{"zero", {{1, "z", {"z"}}, {2, "late", {"late", "third"}}}, 2},
                          {"cancelling", {{1, "both", {"up", "down"}}}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = dir.filePath(QString("ret/%1/stamp").arg(c.name));
        const ReturnBuilt b = ResolveReturn::build(c.groups, stems, 2, out, json::object(), 0).value();
        EXPECT_EQ(b.written, 0);
        EXPECT_EQ(b.silent, c.silent);
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    // Stronger than the check in the loop, which looks only at the innermost folder: here the
    // parent must not have been created either.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("ret/zero"))) << "silent stems: nothing created at all";
    // A missing stem is still an error, silent or not.
    EXPECT_FALSE(
        ResolveReturn::build({{1, "z", {"z", "missing"}}}, stems, 2, dir.filePath("x"), json::object(), 0).ok());
}

TEST(ResolveReturn, WriteStereo) {
    QTemporaryDir dir;
    const QString p = dir.filePath("x.wav");
    // Four interleaved values are two frames, which is why the header is compared with that of
    // length 2. The 2.0 shows that writing does not clip either.
    ASSERT_TRUE(ResolveReturn::writeStereo({0.25f, -0.5f, 1.0f, 2.0f}, p).ok());
    const ReturnWav w = ResolveReturn::read(p).value();
    EXPECT_EQ(w.frames, 2);
    EXPECT_EQ(w.samples, (std::vector<float>{0.25f, -0.5f, 1.0f, 2.0f}));
    EXPECT_EQ(readBytes(p).left(56), ResolveReturn::header(2));
}
