#include <string>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "base/riff.h"
#include "model/bridge/engine.h"
#include "model/records/tests/test_tracks.h"
#include "model/track_lengths.h"

namespace zuvo::app {
namespace {

// A file at another rate lasts on the timeline as long as the engine's
// render of it: 40517 frames at 44.1 kHz are 44100.14 project samples,
// which the engine renders as 44100 (nearest, not the next whole sample).
TEST(TrackLengths, AFileAtAnotherRateLastsAsTheEngineRendersIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.wav"));
    const std::uint64_t dataBytes = 40517 * 2;
    riff::Writer wav;
    wav.chunk("fmt ", riff::formatBody({1, 1, 44100, 16}, false));
    const std::string bytes = wav.header(dataBytes) + std::string(dataBytes, '\0');
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
    file.close();

    Track t = track(QStringLiteral("a"), path, Role::Sfx, -10);
    const TrackLengths lengths;
    EXPECT_EQ(lengths.of(t), 44100);
    t.trimStart = 100;
    EXPECT_EQ(lengths.of(t), 44000);
    t.trimLen = 500;
    EXPECT_EQ(lengths.of(t), 500);
    const auto span = lengths.span({t});
    ASSERT_TRUE(span);
    EXPECT_EQ(span->start, -10);
    EXPECT_EQ(span->length, 500);
}

// The fades the window shows are those the engine's render applies: for a
// file at another rate, trimmed or not, with fades that fit, that overlap
// or that are far longer than the track.
TEST(TrackLengths, FadesAreThoseTheRenderApplies) {
    QTemporaryDir dir;
    const QString cli = QStringLiteral(ZUVO_CLI);
    ASSERT_EQ(writeFixtures(cli, dir.filePath("fixtures")), 0);
    // 132300 frames at 44.1 kHz: 144000 samples at the project rate.
    const Track base = fixtureTracks(dir.filePath("fixtures"))[0];
    struct Case {
        const char* name;
        std::optional<SampleCount> trimStart, trimLen, in, out;
        Fades applied;
    };
    const Case cases[] = {
        {"fades that fit", {}, {}, 24000, 48000, {24000, 48000}},
        {"overlapping, in proportion", {}, {}, 100000, 100000, {72000, 72000}},
        {"an hour on a 3 s track", {}, {}, 172800000, {}, {144000, 0}},
        {"both an hour, halves", {}, {}, 172800000, 172800000, {72000, 72000}},
        {"the fade-in rounded down", {}, 1001, 1000, 2000, {333, 668}},
        {"a trimmed track", 48000, {}, 96000, 48000, {64000, 32000}},
    };
    std::vector<Track> tracks;
    for (const Case& c : cases) {
        Track t = base;
        t.id = QString::fromLatin1(c.name).replace(' ', '_').replace(',', '_');
        t.trimStart = c.trimStart;
        t.trimLen = c.trimLen;
        t.fadeIn = c.in;
        t.fadeOut = c.out;
        tracks.push_back(t);
    }
    RenderOptions options;
    options.outDir = dir.filePath("render");
    options.original = true;
    QDir().mkpath(options.outDir);
    QFile spec(dir.filePath("render/spec.json"));
    ASSERT_TRUE(spec.open(QIODevice::WriteOnly));
    spec.write(QByteArray::fromStdString(Engine::renderRequest(tracks, MasterSettings{}, options, {}).dump()));
    spec.close();
    QProcess render;
    render.start(cli, {"render", "--spec", spec.fileName(), "--out", dir.filePath("render/mix.wav"), "--report",
                       dir.filePath("render/report.json")});
    ASSERT_TRUE(render.waitForFinished(120000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    QFile reportFile(dir.filePath("render/report.json"));
    ASSERT_TRUE(reportFile.open(QIODevice::ReadOnly));
    const QJsonArray reported = QJsonDocument::fromJson(reportFile.readAll()).object().value("tracks").toArray();
    ASSERT_EQ(reported.size(), qsizetype(std::size(cases)));
    const TrackLengths lengths;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Track& t = tracks[i];
        const auto length = lengths.of(t);
        ASSERT_TRUE(length);
        const Fades shown = appliedFades(*length, t.fadeIn.value_or(0), t.fadeOut.value_or(0));
        EXPECT_EQ(shown, cases[i].applied);
        const QJsonObject r = reported[qsizetype(i)].toObject();
        EXPECT_EQ(shown.in, r.value("fade_in").toInteger());
        EXPECT_EQ(shown.out, r.value("fade_out").toInteger());
    }
}

// A fade set in the window is stored as the render will apply it: bounded
// by what the other fade leaves of the track, the other keeping what it
// applied; as typed while the track's length is unknown.
TEST(TrackLengths, AFadeSetIsBoundedByTheTrack) {
    Track t;
    t.fadeOut = 48000;
    EXPECT_EQ(withFade(t, true, 172800000, 672000).fadeIn, 624000) << "an hour on a 14 s track";
    EXPECT_EQ(withFade(t, true, 172800000, 672000).fadeOut, 48000);
    EXPECT_EQ(withFade(t, true, 24000, 672000).fadeIn, 24000);
    EXPECT_EQ(withFade(t, true, 172800000, std::nullopt).fadeIn, 172800000);
    EXPECT_EQ(withFade(t, false, -5, 672000).fadeOut, 0);
    // Both an hour long (an older file): the other fade keeps its half.
    t.fadeIn = t.fadeOut = 172800000;
    const Track set = withFade(t, true, 48000, 672000);
    EXPECT_EQ(set.fadeIn, 48000);
    EXPECT_EQ(set.fadeOut, 336000);
    // An absent fade that applies nothing stays absent.
    Track plain;
    EXPECT_EQ(withFade(plain, false, 48000, 672000).fadeIn, std::nullopt);
}

// A fade the render already applies leaves the track as it is (no edit,
// so no undo step), and a fade that applies less than was asked tells
// what it applies, the track's length and what the other fade takes.
TEST(TrackLengths, AFadeAskedForMoreThanTheTrackLeavesTellsWhatHeldIt) {
    constexpr SampleCount kLength = 144000; // 3 s
    Track filled;
    filled.fadeOut = kLength;
    EXPECT_EQ(withFade(filled, true, 48000, kLength), filled) << "the fade-out fills the track";
    EXPECT_EQ(fadeHeld(filled, true, 48000, kLength), (FadeHeld{0, kLength, kLength}));
    EXPECT_EQ(fadeHeld(filled, true, 0, kLength), std::nullopt);

    Track shared;
    shared.fadeIn = shared.fadeOut = 2 * 48000;
    EXPECT_EQ(withFade(shared, true, 72000, kLength), shared) << "1.5 s, what it applies already";
    EXPECT_EQ(withFade(shared, true, 48000, kLength).fadeIn, 48000);
    EXPECT_EQ(fadeHeld(shared, false, 96000, kLength), (FadeHeld{72000, kLength, 72000}));

    Track set;
    set.fadeIn = 3600LL * 48000;
    EXPECT_EQ(withFade(set, true, 3600LL * 48000, std::nullopt), set) << "as typed, while the length is unknown";
    EXPECT_EQ(fadeHeld(set, true, 7200LL * 48000, std::nullopt), (FadeHeld{3600LL * 48000, std::nullopt, 0}));
    Track plain;
    EXPECT_EQ(withFade(plain, true, 0, std::nullopt).fadeIn, std::nullopt) << "no fade asked, none stored";
}

} // namespace
} // namespace zuvo::app
