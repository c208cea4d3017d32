// The reference video's life: loads and their late answers, restores,
// clearing, the outcomes of opening, the item's status and the mode.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "media/playback/clock.h"
#include "shell/core/settings.h"
#include "video/monitor/tests/fakes.h"
#include "video/monitor/video_monitor.h"

namespace zuvo::app {
namespace {

using test::FakeBackend;

// Two empty files give load() and restore() paths that exist; the facts about them come from the
// fake backend. The two counters follow the monitor's callbacks.
class Monitor : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        for (const char* name : {"a.mp4", "b.mov"}) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        monitor.onChange = [this] { ++saves; };
        monitor.resync = [this] { ++resyncs; };
    }
    QUrl url(const char* name) const { return QUrl::fromLocalFile(dir.filePath(name)); }
    test::FakePlayer& player() { return backend.fakePlayer; }

    QTemporaryDir dir;
    Settings settings{dir.filePath("settings.ini")};
    FakeClock clock;
    FakeBackend backend;
    // Built from the members above, so it must follow them: members are constructed in this order
    // and destroyed in reverse.
    VideoMonitor monitor{backend, clock, settings};
    int saves = 0;
    int resyncs = 0;
};

// The first load's probe answers last and must change nothing: path, offset, size, rate and the
// opened file all stay those of b.mov.
TEST_F(Monitor, TwoLoadsAnsweredOutOfOrderEndInTheSecondOnesState) {
    backend.hold = true;
    monitor.load(url("a.mp4"), 0);
    // The first probe already copied 320×240 at 25 fps, so only the second one carries these
    // values.
    backend.facts.displaySize = QSize(1920, 1080);
    backend.facts.fps = 29.97;
    monitor.load(url("b.mov"), 480);
    ASSERT_EQ(backend.held.size(), 2u);
    EXPECT_EQ(saves, 2) << "each load saves at once";
    // Answers are given newest first, so the older one arrives when the second load is already
    // ready.
    backend.held[1]->give();
    ASSERT_TRUE(test::waitFor([&] { return monitor.state() == VideoState::ready(); }));
    backend.held[0]->facts.displaySize = QSize(320, 240);
    backend.held[0]->facts.fps = 25;
    backend.held[0]->give();
    // Lets any resumption still queued run, otherwise the checks below could pass before the late
    // answer was handled.
    QCoreApplication::processEvents();
    EXPECT_EQ(monitor.ref()->path, dir.filePath("b.mov"));
    EXPECT_EQ(monitor.offsetSamples(), 480);
    EXPECT_EQ(monitor.displaySize(), QSizeF(1920, 1080));
    EXPECT_DOUBLE_EQ(monitor.fps(), 29.97);
    // One open in all: a superseded probe must not reach the player.
    ASSERT_EQ(player().opened.size(), 1u);
    EXPECT_EQ(player().opened[0], dir.filePath("b.mov"));
}

TEST_F(Monitor, AStillOfASupersededLoadIsDropped) {
    backend.holdStill = true;
    monitor.load(url("a.mp4"), 0);
    ASSERT_EQ(backend.heldStills.size(), 1u);
    // Affects only calls from here on; the first still stays parked on its answer.
    backend.holdStill = false;
    backend.stillImage = QImage(8, 8, QImage::Format_RGB32);
    monitor.load(url("b.mov"), 0);
    ASSERT_TRUE(test::waitFor([&] { return monitor.still().has_value(); }));
    // A size unlike the current 8×8 picture, so a late still that got through would show in the
    // check.
    backend.heldStills[0]->still = QImage(2, 2, QImage::Format_RGB32);
    backend.heldStills[0]->give();
    QCoreApplication::processEvents();
    EXPECT_EQ(monitor.still()->size(), QSize(8, 8));
}

// Each failed outcome of the probe gives one state and one log line besides the import line.
// OpenFailed and NotPlayable share a state and are told apart by the line.
TEST_F(Monitor, OutcomesOfOpeningBecomeStatesAndLogLines) {
    struct Row {
        const char* name;
        VideoFacts::Outcome outcome;
        VideoState state;
        QString line;
    };
    const Row rows[] = {
        {"cannot open", VideoFacts::Outcome::OpenFailed, VideoState::unsupported(K::videoNotPlayable),
         "nu s-a putut deschide a.mp4: Invalid data found when processing input"},
        {"no picture", VideoFacts::Outcome::NoTrack, VideoState::unsupported(K::videoNoTrack),
         "fără pistă video: a.mp4"},
        {"no decoder", VideoFacts::Outcome::NotPlayable, VideoState::unsupported(K::videoNotPlayable),
         "nesuportat (nu poate fi redat): a.mp4"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        backend.facts.outcome = row.outcome;
        // Set for each row, yet expected only in the OpenFailed line.
        backend.facts.error = "Invalid data found when processing input";
        const qint64 at = test::logSize();
        monitor.load(url("a.mp4"), 0);
        // Waits for the end of Loading instead of a given state, so a wrong outcome fails at the
        // comparison and not by timeout.
        ASSERT_TRUE(test::waitFor([&] { return !monitor.state().is(VideoState::Kind::Loading); }));
        EXPECT_EQ(monitor.state(), row.state);
        EXPECT_TRUE(monitor.ref()) << "the reference stays";
        const QStringList lines = test::logLinesSince(at);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[0].endsWith("import a.mp4"));
        EXPECT_TRUE(lines[1].endsWith(row.line)) << lines[1].toStdString();
    }
}

TEST_F(Monitor, ItemStatusReadyLogsTheFactsAndFailedMakesItUnsupported) {
    backend.facts.audioStreams = 2;
    // FakePlayer then reports {2, 2}, which the ready line is expected to print as 2/2.
    backend.fakePlayer.audio = 2;
    monitor.load(url("a.mp4"), 0);
    ASSERT_TRUE(test::waitFor([&] { return monitor.state() == VideoState::ready(); }));
    EXPECT_TRUE(monitor.hasAudioTrack());
    const qint64 at = test::logSize();
    // Loading may have resynced already; only the call made by the ready status is to be counted.
    resyncs = 0;
    player().status(true);
    EXPECT_EQ(resyncs, 1);
    player().status(false, "Input/output error");
    EXPECT_EQ(monitor.state(), VideoState::unsupported(K::videoFailed));
    const QStringList lines = test::logLinesSince(at);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(
        "gata: 320×240 25.000 fps 10.00 s; sunet: isMuted=true volum=0.0 piste audio dezactivate=2/2"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("eșec element: Input/output error"));
    // A status of an earlier load is not heard.
    const int oldGeneration = player().lastGeneration;
    // The fake overwrites lastGeneration on open, which is why the old number is saved first.
    monitor.load(url("b.mov"), 0);
    ASSERT_TRUE(test::waitFor([&] { return monitor.state() == VideoState::ready(); }));
    const qint64 before = test::logSize();
    player().statusFor(oldGeneration, false, "late");
    EXPECT_EQ(monitor.state(), VideoState::ready());
    EXPECT_TRUE(test::logLinesSince(before).isEmpty());
}

TEST_F(Monitor, RestoreMissingSameOtherOffsetAndNone) {
    // gone.mp4 was never created, so the state is missing while path and offset are kept.
    monitor.restore(VideoRef{dir.filePath("gone.mp4"), 100});
    EXPECT_EQ(monitor.state(), VideoState::missing());
    EXPECT_EQ(monitor.ref(), (VideoRef{dir.filePath("gone.mp4"), 100}));
    EXPECT_EQ(saves, 0) << "a restore saves nothing";

    const VideoRef a{dir.filePath("a.mp4"), 0};
    monitor.restore(a);
    ASSERT_TRUE(test::waitFor([&] { return monitor.state() == VideoState::ready(); }));
    const std::size_t opens = player().opened.size();
    monitor.restore(a);
    EXPECT_EQ(player().opened.size(), opens) << "the same reference while ready is left alone";
    EXPECT_TRUE(monitor.still());
    // Only the offset differs, 960 instead of 0, and that is enough for another open.
    monitor.restore(VideoRef{a.path, 960});
    ASSERT_TRUE(test::waitFor([&] { return monitor.state() == VideoState::ready(); }));
    EXPECT_EQ(player().opened.size(), opens + 1);

    const qint64 at = test::logSize();
    monitor.restore(std::nullopt);
    EXPECT_FALSE(monitor.ref());
    EXPECT_EQ(monitor.state(), VideoState::none());
    EXPECT_FALSE(player().hasItem());
    EXPECT_EQ(saves, 0);
    const QStringList lines = test::logLinesSince(at);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith("eliminat din proiect"));
    monitor.load(url("a.mp4"), 0);
    saves = 0;
    monitor.clear(true);
    EXPECT_EQ(saves, 1);
}

TEST(VideoModeSetting, ReadOnceAtStartDetachedComesBackDocked) {
    struct Row {
        const char* stored;
        VideoMode expect;
    };
    // Matching is exact: HIDDEN falls back to docked like an absent value.
    const Row rows[] = {{"hidden", VideoMode::Hidden},
                        {"detached", VideoMode::Docked},
                        {"docked", VideoMode::Docked},
                        {nullptr, VideoMode::Docked},
                        {"HIDDEN", VideoMode::Docked}};
    for (const Row& row : rows) {
        // A settings file per row, so the row without a stored value really finds none.
        QTemporaryDir dir;
        Settings settings(dir.filePath("s.ini"));
        if (row.stored) settings.setText("videoMode", row.stored);
        FakeClock clock;
        FakeBackend backend;
        VideoMonitor monitor(backend, clock, settings);
        EXPECT_EQ(monitor.mode(), row.expect) << (row.stored ? row.stored : "(none)");
    }
    // The text itself parses as Detached; the change to docked belongs to the start.
    EXPECT_EQ(videoModeFromText("detached"), VideoMode::Detached);
    EXPECT_FALSE(videoModeFromText("Docked"));
}

TEST_F(Monitor, HidingPausesShowingResyncs) {
    monitor.load(url("a.mp4"), 0);
    ASSERT_TRUE(test::waitFor([&] { return monitor.state() == VideoState::ready(); }));
    // Nothing has started the fake, so a running rate is set by hand to make the pause visible.
    player().rateValue = 1.0f;
    resyncs = 0;
    monitor.setMode(VideoMode::Hidden);
    EXPECT_EQ(player().rate(), 0.0f);
    EXPECT_EQ(settings.text("videoMode", {}), "hidden");
    EXPECT_EQ(resyncs, 0);
    // Leaving Hidden asks for the resync, here straight into Detached.
    monitor.setMode(VideoMode::Detached);
    EXPECT_EQ(resyncs, 1);
    EXPECT_EQ(settings.text("videoMode", {}), "detached");
}

} // namespace
} // namespace zuvo::app
