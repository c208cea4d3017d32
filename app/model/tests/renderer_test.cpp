// The renderer alone, on a document and parts of the test's own: it renders
// the document as it stands at each render and asks its hooks.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "media/playback/player.h"
#include "model/files/render_folders.h"
#include "model/generation_progress.h"
#include "model/records/tests/test_tracks.h"
#include "model/render_results.h"
#include "model/renderer.h"
#include "model/tests/app_folders.h"
#include "model/track_lengths.h"
#include "model/transport.h"
#include "shell/core/settings.h"

namespace zuvo::app {

namespace {

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_FALSE(testCli().isEmpty()) << "ZUVO_TEST_CLI is not set";
        useAppFolders(dir_, testCli());
        fixtures_ = dir_.filePath("fixtures");
        ASSERT_EQ(writeFixtures(testCli(), fixtures_), 0);
    }
    void TearDown() override {
        QCoro::waitFor(renderer_.settled());
        clearAppFolders();
    }
    void render() {
        QCoro::waitFor(renderer_.render());
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir_;
    QString fixtures_;
    Settings settings_{dir_.filePath("settings.json")};
    parts::RenderResults results_;
    parts::Transport transport_{settings_, nullptr};
    std::vector<Track> tracks_;
    MasterSettings master_;
    bool preview_ = false;
    std::int64_t previewStart_ = 0;
    int refreshes_ = 0;
    int plays_ = 0;
    RenderFolders folders_;
    Renderer renderer_{{tracks_, master_, preview_, previewStart_},
                       settings_,
                       folders_,
                       results_,
                       transport_,
                       {[this]() -> QCoro::Task<> {
                            ++refreshes_;
                            co_return;
                        },
                        [this] { ++plays_; }}};
};

TEST_F(RendererTest, RendersTheDocumentAsItStandsAtEachRender) {
    tracks_ = fixtureTracks(fixtures_);
    render();
    ASSERT_EQ(results_.error(), std::nullopt);
    ASSERT_TRUE(results_.report());
    EXPECT_EQ(refreshes_, 1);
    EXPECT_EQ(plays_, 0); // nothing was playing
    EXPECT_EQ(results_.renderSig(), renderer_.signature());
    EXPECT_TRUE(renderer_.currentReport());
    EXPECT_EQ(renderer_.interval(), std::nullopt);
    ASSERT_TRUE(transport_.player());
    EXPECT_EQ(transport_.player()->frames(), results_.report()->interval_samples);
    EXPECT_FALSE(transport_.origPlayer()); // nothing processes

    // The preview window and the master set in the document after the first
    // render: the next renders the window, with the original beside it.
    const QString before = renderer_.signature();
    preview_ = true;
    previewStart_ = 48000;
    master_.on = true;
    EXPECT_NE(renderer_.signature(), before);
    EXPECT_FALSE(renderer_.currentReport()); // the report is of the old state
    EXPECT_TRUE(renderer_.hasProcessing());
    ASSERT_TRUE(renderer_.interval());
    EXPECT_EQ(renderer_.interval()->start, 48000);
    EXPECT_EQ(renderer_.interval()->length, Renderer::kPreviewSamples);
    render();
    ASSERT_EQ(results_.error(), std::nullopt);
    EXPECT_EQ(refreshes_, 2);
    EXPECT_EQ(results_.renderSig(), renderer_.signature());
    EXPECT_EQ(results_.report()->interval_start, 48000);
    EXPECT_EQ(results_.report()->interval_samples, Renderer::kPreviewSamples);
    EXPECT_TRUE(transport_.origReady());
    EXPECT_EQ(results_.origKey(), origKey(tracks_, renderer_.interval()));

    renderer_.clearResults();
    EXPECT_FALSE(results_.report());
    EXPECT_FALSE(transport_.player());
}

TEST_F(RendererTest, AnEmptyDocumentDropsTheReportAndAMissingFileFailsTheRender) {
    tracks_ = fixtureTracks(fixtures_);
    master_.on = true;
    render();
    ASSERT_TRUE(results_.report());
    ASSERT_TRUE(transport_.origReady());
    tracks_.clear();
    render();
    EXPECT_EQ(refreshes_, 2);
    EXPECT_FALSE(results_.report());
    EXPECT_FALSE(transport_.origReady());
    EXPECT_FALSE(results_.rendering());
    EXPECT_EQ(results_.error(), std::nullopt);

    tracks_ = {track("gone", dir_.filePath("gone.wav"), Role::Dialogue, 0)};
    render();
    EXPECT_EQ(results_.error(), ErrorToken(ErrorCode::Missing, "gone.wav"));
    EXPECT_EQ(results_.error(), missingFilesToken(tracks_));
    EXPECT_FALSE(results_.rendering());
}

// A render that one track fails says which: the engine names the track and
// the notice names it by the name the editor sees.
TEST_F(RendererTest, AFailureOfOneTrackNamesTheTrack) {
    {
        QFile damaged(dir_.filePath("Boom take 3.wav"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("RIFF and nothing more");
    }
    Track far = track("far", fixtures_ + "/sfx_48k_mono_pcm16.wav", Role::Sfx, 0);
    far.startSample = INT64_MAX - 10;
    struct Case {
        const char* why;
        Track track;
        QString code;
        QString reason;
        QString en;
    };
    const Case cases[] = {
        {"a damaged file", track("boom", dir_.filePath("Boom take 3.wav"), Role::Dialogue, 0), "E_WAV_FORMAT", "",
         "Track “Boom take 3”: An audio file in the project is damaged or incomplete. Remove the track and "
         "import the file again."},
        {"a position past the timeline", far, "E_INTERVAL", "out_of_range",
         "Track “sfx_48k_mono_pcm16”: The position is outside the timeline; move the track nearer the start of "
         "the project."},
    };
    for (const Case& c : cases) {
        tracks_ = fixtureTracks(fixtures_);
        tracks_.push_back(c.track);
        render();
        ASSERT_TRUE(results_.error()) << c.why;
        const ErrorToken& token = *results_.error();
        EXPECT_EQ(token.codeText(), c.code) << c.why;
        EXPECT_EQ(token.cause().track, c.track.id) << c.why;
        EXPECT_EQ(token.cause().reason, c.reason) << c.why;
        EXPECT_EQ(humanError(namingTrack(token, tracks_, Lang::en), Lang::en), c.en) << c.why;
    }
}

// A work disk without room names the work folder, which the editor can
// free, not the render's own folder inside it.
TEST_F(RendererTest, AFullWorkDiskNamesTheWorkFolder) {
    const QString work = Engine::workDir();
    const QByteArray line = R"({"code":"E_IO","event":"error","message":"m","reason":"no_space","path":")" +
                            (work + "/out/1b10328a/1/p").toUtf8() +
                            R"(","needed_bytes":2100000000,"free_bytes":350000000})";
    qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(failingEngine(dir_, "engine-full", line)));
    tracks_ = fixtureTracks(fixtures_);
    render();
    ASSERT_TRUE(results_.error());
    EXPECT_EQ(results_.error()->cause().path, work);
    EXPECT_EQ(humanError(*results_.error(), Lang::en),
              "Not enough free space in " + work +
                  ": processing needs 2.1 GB and 350 MB are free. Free some space on that disk and try again.");
}

QByteArray hashOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex();
}

// Two renderers on one work folder, as two processes' models with their own
// support folders: they render in turn, and neither writes over nor sweeps
// away the other's mix.
TEST_F(RendererTest, TwoRenderersOfOneWorkFolderKeepTheirOwnMixes) {
    struct Other {
        Settings& settings;
        std::vector<Track> tracks;
        MasterSettings master;
        bool preview = false;
        std::int64_t previewStart = 0;
        parts::RenderResults results;
        parts::Transport transport{settings, nullptr};
        RenderFolders folders;
        Renderer::Hooks hooks{[]() -> QCoro::Task<> { co_return; }, [] {}};
        Renderer renderer{{tracks, master, preview, previewStart}, settings, folders, results, transport, hooks};
    } other{settings_};
    tracks_ = fixtureTracks(fixtures_);
    other.tracks = fixtureTracks(fixtures_);
    other.tracks[0].gainDb = -12; // another mix
    std::optional<QString> mine, theirs;
    QByteArray mineHash, theirsHash;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        tracks_[1].gainDb = -round;
        render();
        ASSERT_TRUE(results_.mixPath());
        mine = results_.mixPath();
        mineHash = hashOf(*mine);
        if (theirs) {
            EXPECT_EQ(hashOf(*theirs), theirsHash) << theirs->toStdString();
        }

        other.tracks[1].gainDb = -round;
        QCoro::waitFor(other.renderer.render());
        QCoreApplication::processEvents();
        ASSERT_TRUE(other.results.mixPath());
        theirs = other.results.mixPath();
        theirsHash = hashOf(*theirs);
        EXPECT_NE(theirsHash, mineHash);
        EXPECT_EQ(hashOf(*mine), mineHash) << mine->toStdString();
    }
    // Each keeps its two newest generations in its own folder.
    const QString work = dir_.filePath("work");
    EXPECT_NE(folders_.renders(work), other.folders.renders(work));
    for (const QString& own : {folders_.renders(work), other.folders.renders(work)})
        EXPECT_EQ(QDir(own).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name), (QStringList{"2", "3"}));
    QCoro::waitFor(other.renderer.settled());
}

// The original's render is the bar's last part, as long against the
// processed render's as the engine plans them (until the plan is told, the
// two alike); without an original the processed render fills the bar. The
// original fills what the processed render left. Never a step back.
TEST(GenerationProgress, EachRenderTakesItsPlannedShareOfTheBar) {
    enum class Told { planned, processed, original };
    struct Step {
        Told told;
        double fraction; // of the render, or the processed render's planned seconds
        double bar;      // after it; unused after `planned`
    };
    struct Case {
        const char* why;
        bool original;
        std::optional<double> planned; // the original's planned seconds
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"no original",
         false,
         1.0,
         {{Told::processed, 0.3, 0.3}, {Told::planned, 3.0, 0}, {Told::processed, 1.0, 1.0}}},
        {"an original a third as long",
         true,
         1.0,
         {{Told::processed, 0.0, 0.0},
          {Told::planned, 3.0, 0},
          {Told::processed, 0.4, 0.3},
          {Told::processed, 1.0, 0.75},
          {Told::original, 0.5, 0.875},
          {Told::original, 0.2, 0.875},
          {Told::original, 1.0, 1.0}}},
        {"an original not planned",
         true,
         std::nullopt,
         {{Told::planned, 3.0, 0}, {Told::processed, 0.5, 0.25}, {Told::original, 0.5, 0.625}}},
        {"the processed render ended short of its part",
         true,
         3.0,
         {{Told::planned, 1.0, 0}, {Told::processed, 0.8, 0.2}, {Told::original, 0.5, 0.6}}},
    };
    for (const Case& c : cases) {
        GenerationProgress bar(c.original);
        for (const Step& s : c.steps) {
            if (s.told == Told::planned) {
                bar.planned({s.fraction, c.planned});
                continue;
            }
            const double shown = s.told == Told::processed ? bar.processed(s.fraction) : bar.original(s.fraction);
            EXPECT_DOUBLE_EQ(shown, s.bar) << c.why << ", at " << s.fraction;
        }
    }
}

// An engine that renders as the one built here does but tells, in place of
// its own progress lines, `processed` for the processed render and
// `original` for the original's.
QString scriptedEngine(const QTemporaryDir& dir, const QByteArray& processed, const QByteArray& original) {
    const QString path = dir.filePath("engine-scripted");
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly)) return {};
    script.write("#!/bin/sh\n'" + QFile::encodeName(testCli()) + "' \"$@\" 2>/dev/null || exit $?\n" +
                 "case \"$*\" in\n*/o/mix.wav*) cat >&2 <<'LINES'\n" + original + "\nLINES\n;;\n" +
                 "*) cat >&2 <<'LINES'\n" + processed + "\nLINES\n;;\nesac\n");
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// One bar follows a generation: the processed render's percents over its
// share of the work the engine plans for both, then the original's render
// up to the end, never stepping back; once the original is current, the
// processed render alone fills it.
TEST_F(RendererTest, OneBarFollowsBothRendersOfAGeneration) {
    const QByteArray processed = R"({"event":"started","tracks":3}
{"event":"progress","percent":0}
{"event":"planned","seconds":3.0,"original":1.0}
{"event":"progress","percent":40}
{"event":"track","index":0,"id":"a","phase":"place"}
{"event":"progress","percent":60}
{"event":"progress","percent":100}
{"event":"finished","samples":1})";
    const QByteArray original = R"({"event":"progress","percent":0}
{"event":"progress","percent":50}
{"event":"progress","percent":100}
{"event":"finished","samples":1})";
    qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(scriptedEngine(dir_, processed, original)));
    std::vector<double> bar;
    QObject::connect(&results_, &parts::RenderResults::changed, [&](parts::RenderResults::Field field) {
        if (field == parts::RenderResults::Field::Progress && results_.progress()) bar.push_back(*results_.progress());
    });
    tracks_ = fixtureTracks(fixtures_);
    master_.on = true;
    render();
    ASSERT_EQ(results_.error(), std::nullopt);
    ASSERT_TRUE(transport_.origPlayer());
    // The processed render's part is its planned share, three quarters;
    // the original's fills the rest.
    const std::vector<double> both{0.0, 0.0, 0.3, 0.3, 0.45, 0.75, 0.75, 0.75, 0.875, 1.0, 1.0};
    ASSERT_EQ(bar.size(), both.size());
    for (std::size_t i = 0; i < both.size(); ++i) EXPECT_DOUBLE_EQ(bar[i], both[i]) << i;
    EXPECT_EQ(results_.progress(), std::nullopt) << "the generation ended";

    bar.clear();
    master_.ceilingDbtp = -2;
    render();
    ASSERT_EQ(results_.error(), std::nullopt);
    EXPECT_EQ(bar, (std::vector<double>{0.0, 0.0, 0.4, 0.4, 0.6, 1.0, 1.0})) << "no original to render";
}

} // namespace

} // namespace zuvo::app
