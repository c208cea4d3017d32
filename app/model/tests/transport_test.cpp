// The main transport on a null output whose clock the test moves, and on a
// device that does not exist; renders by the engine built in this tree.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "media/playback/clock.h"
#include "media/playback/null_output.h"
#include "media/playback/output_choice.h"
#include "media/playback/player.h"
#include "media/playback/player_engine.h"
#include "media/playback/portaudio_output.h"
#include "model/audition.h"
#include "model/project_model.h"
#include "model/records/level_match.h"
#include "model/records/tests/test_tracks.h"
#include "model/render_results.h"
#include "model/tests/model_fixture.h"
#include "model/transport.h"
#include "shell/core/settings.h"

using namespace zuvo::app;

namespace {

// The test makes the model on the output it wants.
class TransportTest : public ModelFixture {
protected:
    // The values go into `setup_` in the constructor, so they are in place before `SetUp` runs for
    // any test of this class.
    TransportTest() {
        setup_.persist = false;
        setup_.fixtures = true;
        setup_.dialogs = false;
        setup_.output = Output::ByTest;
    }
    void makeNull() { play(nullOutput()); }
    // Commits the fixture tracks, lets the posted work start and waits until the model settles, so
    // that a player exists. A failed assertion in here returns only from this helper, and the
    // calling test goes on.
    void render() {
        model_->commit(Change::replace(fixtureTracks(fixtures_)));
        QCoreApplication::processEvents();
        QCoro::waitFor(model_->settled());
        ASSERT_TRUE(model_->transport().player());
    }
    // The index of the last rendered sample. It reads the report, so it may be called only after
    // `render()` has succeeded.
    std::int64_t last() const { return model_->results().report()->interval_samples - 1; }
};

} // namespace

// Each target is clamped to the interval from 0 to `last()`, and to 0 alone while nothing is
// rendered. Skips count at 48000 samples a second: from 1000, a tenth of a second forward is 1000
// + 4800 = 5800, and a second back would be -47000 and becomes 0.
TEST_F(TransportTest, SeekAndSkipStayInsideTheRenderedInterval) {
    makeNull();
    model_->transport().seek(48000, true); // nothing rendered: 0
    EXPECT_EQ(model_->transport().playhead(), 0);
    render();
    struct Row {
        const char* name;
        std::int64_t from;
        // Set, the row seeks there and ignores `skipSeconds`; unset, it skips.
        std::optional<std::int64_t> seekTo;
        double skipSeconds;
        std::int64_t want; // -1: the last sample
    };
    const Row rows[] = {
        {"negative target", 0, -5, 0, 0},
        {"past the end", 0, 1'000'000'000, 0, -1},
        {"skip back a second from 1000", 1000, std::nullopt, -1, 0},
        {"skip forward a tenth of a second", 1000, std::nullopt, 0.1, 5800},
        {"skip far forward", 0, std::nullopt, 1e12, -1},
    };
    for (const Row& r : rows) {
        model_->transport().seek(r.from, false);
        if (r.seekTo) model_->transport().seek(*r.seekTo, true);
        else model_->transport().skip(r.skipSeconds);
        EXPECT_EQ(model_->transport().playhead(), r.want < 0 ? last() : r.want) << r.name;
    }
    // The three are the seek before the render, the target -5 and the skip back from 1000, each
    // logged with the clamped sample. The `false` seeks that put rows at 0 add no line.
    EXPECT_EQ(logCount("seek la 0 eșantioane (redare: false)"), 3); // before the render too
}

TEST_F(TransportTest, SecondPressCancelsAPendingStart) {
    makeNull();
    model_->commit(Change::replace(fixtureTracks(fixtures_)));
    // Play comes before the events are processed, so no mix is there yet and the start can only be
    // held.
    model_->play();
    EXPECT_TRUE(model_->transport().playPending());
    model_->transport().stop(); // the play/pause control's second press
    EXPECT_FALSE(model_->transport().playPending());
    // The render finishes only after the cancel. Its mix still gets a player, but the cancelled
    // start must not come back with it.
    QCoreApplication::processEvents();
    QCoro::waitFor(model_->settled());
    ASSERT_TRUE(model_->transport().player());
    EXPECT_FALSE(model_->transport().playing());
    EXPECT_EQ(logCount("redare reținută: pornește când mixul e gata"), 1);
}

TEST_F(TransportTest, PlaybackStopsWithinOneTickOfTheEndAndRestartsFromTheStart) {
    makeNull();
    render();
    // 2400 samples are 50 ms, so the 100 ms the clock moves below lead well past the end.
    model_->transport().seek(last() - 2400, false);
    model_->play();
    ASSERT_TRUE(model_->transport().playing());
    advanceMs(100); // past the end
    int ticks = 0;
    // Counts the playhead changes announced while the transport still says it plays. The
    // connection is made after the clock has moved, so each tick counted is one that finds the end
    // already passed.
    QObject::connect(&model_->transport(), &parts::Transport::changed, [&](parts::Transport::Field f) {
        if (f == parts::Transport::Field::Playhead && model_->transport().playing()) ++ticks;
    });
    // The clock alone stops nothing: the wait runs the event loop, which lets the tick fire.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model_->transport().playing(); }, 5000));
    EXPECT_EQ(ticks, 1); // the first tick after the end stopped it
    // Playing out leaves the playhead one past the last sample, a place a seek cannot reach. The
    // next play starts from 0 because of it.
    EXPECT_EQ(model_->transport().playhead(), last() + 1);
    // Running out at the end writes no drift line; the explicit `stop()` further down writes the
    // single one.
    EXPECT_EQ(logCount("stop: derivă maximă"), 0);
    model_->play(); // at the end: from the start
    EXPECT_TRUE(model_->transport().playing());
    EXPECT_EQ(logCount("play de la 0 eșantioane → pornit; vol "), 1);
    model_->transport().stop();
    EXPECT_EQ(logCount("[video] s="), 1);
    EXPECT_EQ(logCount("stop: derivă maximă 0.0 ms, resincronizări 0"), 1);
}

TEST_F(TransportTest, NoDeviceGivesThePlayError) {
    // The missing device matters only at play: the render still gives a player, which `render()`
    // asserts, and the failed start then shows as the error and in the log.
    play(std::make_unique<PortAudioOutput>(QStringLiteral("no such device")));
    render();
    model_->play();
    EXPECT_FALSE(model_->transport().playing());
    EXPECT_EQ(model_->results().error(), ErrorToken(ErrorCode::Play));
    EXPECT_EQ(logCount("play de la 0 eșantioane → EȘUAT; vol "), 1);
    EXPECT_EQ(logCount("redarea nu a pornit (dispozitiv audio indisponibil?)"), 1);
}

TEST_F(TransportTest, DefaultDeviceMissingGivesThePlayError) {
    // Clears the variable first, so that a value set in the shell running the tests cannot take
    // part in the choice of output.
    qunsetenv("ZUVO_AUDIO_OUTPUT");
    // With a real device the play could start and there would be no error to see, so the test runs
    // only on machines without one.
    if (!PortAudioOutput::devices().isEmpty()) GTEST_SKIP() << "this machine has a sound device";
    const SteadyClock clock;
    play(chooseOutput(clock));
    render();
    model_->play();
    EXPECT_EQ(model_->results().error(), ErrorToken(ErrorCode::Play));
}

// Starts each of the two while the other plays and expects the earlier one to stop, in both
// directions. At the end the playback engine must name the transport's player as the one heard.
TEST_F(TransportTest, TransportAndAuditionNeverSoundTogether) {
    makeNull();
    render();
    Track t = model_->tracks()[0];
    Audition& audition = model_->audition();
    audition.prepare(*model_, t);
    // The audition is prepared in the background; toggling it before it is ready would not test
    // the handover.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !audition.busy(); }, 60000));
    model_->play();
    audition.toggle(*model_);
    EXPECT_TRUE(audition.playing());
    EXPECT_FALSE(model_->transport().playing());
    model_->play();
    EXPECT_TRUE(model_->transport().playing());
    EXPECT_FALSE(audition.playing());
    EXPECT_EQ(playback_->heard(), model_->transport().player());
}

namespace {

// The transport part on its own, on the model's playback engine, taking the
// mix the model rendered as its new mixes.
class TransportPartTest : public TransportTest {
protected:
    using Transport = parts::Transport;

    // The render comes last because `mix()` reads the path of the rendered mix, which needs the
    // model made by `makeNull()`.
    void SetUp() override {
        TransportTest::SetUp();
        makeNull();
        render();
    }
    // A transport with no mix yet. It shares the settings and the playback engine with the model's
    // own transport, so the engine must outlive it.
    std::unique_ptr<Transport> fresh() const { return std::make_unique<Transport>(*settings_, playback_.get()); }
    // Describes the one rendered file with whatever start and length a test wants, so a shorter or
    // later mix needs no new render.
    Transport::Mix mix(std::int64_t start, std::int64_t samples) const {
        Transport::Mix m;
        m.path = *model_->results().mixPath();
        m.start = start;
        m.samples = samples;
        return m;
    }
    // Reports a mix that does not open as a failure and returns none, so the caller must still
    // assert the result before reading it.
    static std::optional<Transport::Taken> take(Transport& t, const Transport::Mix& m) {
        auto taken = t.takeMix(m);
        if (!taken) {
            ADD_FAILURE() << qPrintable(taken.error());
            return std::nullopt;
        }
        return *taken;
    }
};

} // namespace

// A playhead inside the new mix stays; one past it moves to the last sample, so 40000 in a mix of
// 24000 becomes 23999. `resume` is true if the transport was playing or a play was held, and
// taking the mix ends the hold.
TEST_F(TransportPartTest, ANewMixKeepsThePlayheadInsideItAndAPlayGoingOn) {
    struct Row {
        const char* name;
        bool playing;
        bool held; // play asked for before the first mix
        std::int64_t playheadBefore;
        std::int64_t newSamples;
        std::int64_t wantPlayhead;
        bool wantResume;
    };
    const Row rows[] = {
        {"stopped inside", false, false, 1000, 48000, 1000, false},
        {"stopped past the new end", false, false, 40000, 24000, 23999, false},
        {"playing", true, false, 1000, 48000, 1000, true},
        {"playing past the new end", true, false, 40000, 24000, 23999, true},
        {"held before any mix", false, true, 0, 48000, 0, true},
    };
    for (const Row& r : rows) {
        auto t = fresh();
        if (r.held) {
            EXPECT_EQ(t->play(true), Transport::Start::NoMix) << r.name;
            EXPECT_TRUE(t->playPending()) << r.name;
        } else {
            // The first mix is 96000 samples long so that a playhead of 40000 is valid before the
            // shorter one arrives.
            take(*t, mix(0, 96000));
            t->seek(r.playheadBefore, false);
            if (r.playing) {
                EXPECT_EQ(t->play(), Transport::Start::Playing) << r.name;
            }
        }
        const auto taken = take(*t, mix(0, r.newSamples));
        ASSERT_TRUE(taken) << r.name;
        EXPECT_EQ(taken->resume, r.wantResume) << r.name;
        EXPECT_EQ(t->playhead(), r.wantPlayhead) << r.name;
        EXPECT_FALSE(t->playPending()) << r.name;
        ASSERT_TRUE(t->player()) << r.name;
    }
}

// A failed take also gives up the mix that was playing: the player goes, and a later play finds no
// mix rather than sounding the old one.
TEST_F(TransportPartTest, AMixThatDoesNotOpenLeavesNothingPlaying) {
    auto t = fresh();
    take(*t, mix(0, 48000));
    ASSERT_EQ(t->play(), Transport::Start::Playing);
    Transport::Mix broken = mix(0, 48000);
    broken.path = path("no such mix.wav");
    const auto failed = t->takeMix(broken);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().isEmpty());
    EXPECT_FALSE(t->player());
    EXPECT_FALSE(t->playing());
    EXPECT_EQ(t->play(), Transport::Start::NoMix);
}

// The first argument of `play` tells whether a mix is on its way. Both rows return `NoMix`; only
// the first leaves a hold for the next mix to pick up.
TEST_F(TransportPartTest, PlayWithoutAMixIsHeldOnlyForAMixComing) {
    struct Row {
        const char* name;
        bool coming;
        bool wantHeld;
    };
    const Row rows[] = {
        {"mix being made", true, true},
        {"no mix coming", false, false},
    };
    for (const Row& r : rows) {
        auto t = fresh();
        EXPECT_EQ(t->play(r.coming, QStringLiteral("test")), Transport::Start::NoMix) << r.name;
        EXPECT_EQ(t->playPending(), r.wantHeld) << r.name;
        EXPECT_FALSE(t->playing()) << r.name;
    }
    // A hold that the render ends without a mix goes; the next mix then
    // does not play.
    auto t = fresh();
    t->play(true, QStringLiteral("test"));
    t->dropHold();
    EXPECT_FALSE(t->playPending());
    const auto taken = take(*t, mix(0, 48000));
    ASSERT_TRUE(taken);
    EXPECT_FALSE(taken->resume);
}

// The playhead counts from the start of the mix and the position from the start of the timeline:
// 48000 + 23999 = 71999 at the last sample. Without a mix nothing is added, and a seek to 100 ends
// at 0.
TEST_F(TransportPartTest, ThePositionCountsFromTheIntervalUntilTheMixIsDropped) {
    auto t = fresh();
    take(*t, mix(48000, 24000));
    t->seek(1'000'000'000, false);
    EXPECT_EQ(t->playhead(), 23999);
    EXPECT_EQ(t->position(), 48000 + 23999);
    t->dropMix();
    EXPECT_EQ(t->position(), t->playhead());
    t->seek(100, false);
    EXPECT_EQ(t->playhead(), 0);
}

TEST_F(TransportPartTest, TheOriginalStaysOnlyWhileTheProjectProcesses) {
    auto t = fresh();
    take(*t, mix(0, 48000));
    const auto opened = t->takeOriginal(*model_->results().mixPath(), std::nullopt);
    ASSERT_TRUE(opened) << qPrintable(opened ? QString() : opened.error());
    EXPECT_TRUE(t->origReady());
    t->choose(Variant::Original);
    ASSERT_EQ(t->variant(), Variant::Original);
    // An original that fails to open does not replace the one already held, unlike a processed mix
    // that fails.
    EXPECT_FALSE(t->takeOriginal(path("no such original.wav"), std::nullopt));
    EXPECT_TRUE(t->origPlayer()); // the one it has stays

    // While the original is heard, a new processed mix leaves the playhead
    // alone; an original of another state is no longer ready.
    t->seek(30000, false);
    // The mix is only 24000 samples long, yet the playhead stays at 30000, since the original
    // being heard is the one it moves in.
    auto taken = take(*t, mix(0, 24000));
    ASSERT_TRUE(taken);
    EXPECT_FALSE(taken->resume);
    EXPECT_EQ(t->playhead(), 30000);
    EXPECT_TRUE(t->origPlayer());
    EXPECT_FALSE(t->origReady());
    EXPECT_EQ(t->variant(), Variant::Original);

    Transport::Mix plain = mix(0, 24000);
    // Without processing there is no separate original to compare with, so its player goes and the
    // choice falls back to the processed variant.
    plain.processing = false;
    take(*t, plain);
    EXPECT_FALSE(t->origPlayer());
    EXPECT_FALSE(t->origReady());
    EXPECT_EQ(t->variant(), Variant::Processed);
}

// A new mix taken while playing, its original rendered again, keeps the
// gains of the last match (the processed one lowered as far as its peak
// needs) until the new original is known, which matches the two anew.
TEST_F(TransportPartTest, ANewMixKeepsTheMatchedLevelUntilItsOriginalIsKnown) {
    const auto levels = [](double lufs, double peakDbfs) {
        Report::Levels l;
        l.integrated_lufs = lufs;
        l.sample_peak_dbfs = peakDbfs;
        return l;
    };
    auto t = fresh();
    Transport::Mix first = mix(0, 48000);
    first.levels = levels(-14, -6);
    take(*t, first);
    ASSERT_TRUE(t->takeOriginal(*model_->results().mixPath(), levels(-16, -8)));
    ASSERT_TRUE(t->levelsMatched());
    // The louder side is lowered to the quieter: -16 - (-14) = -2 dB.
    ASSERT_DOUBLE_EQ(t->gainProc(), -2);
    ASSERT_EQ(t->play(), Transport::Start::Playing);

    struct Row {
        const char* name;
        double lufs;
        double peakDbfs;
        double wantProcDb;
    };
    // Both rows have the same loudness, so only the peak tells them apart. Keeping -2 would leave
    // the peak of 2 at 0 dBFS, and the expected -3 puts it at -1; the peak of -6 needs nothing, so
    // the matched -2 is back.
    const Row rows[] = {
        {"a peak the kept gain would lift over the ceiling", -13, 2, -3},
        {"a louder edit", -13, -6, -2},
    };
    for (const Row& r : rows) {
        Transport::Mix next = mix(0, 48000);
        next.levels = levels(r.lufs, r.peakDbfs);
        const auto taken = take(*t, next);
        ASSERT_TRUE(taken) << r.name;
        EXPECT_TRUE(taken->resume) << r.name;
        EXPECT_FALSE(t->origReady()) << r.name;
        EXPECT_DOUBLE_EQ(t->gainProc(), r.wantProcDb) << r.name;
        EXPECT_DOUBLE_EQ(t->gainOrig(), 0) << r.name << ": the old original's own";
        EXPECT_FLOAT_EQ(t->player()->volume(), playerVolume(r.wantProcDb, t->listenDb())) << r.name;
    }
    ASSERT_TRUE(t->takeOriginal(*model_->results().mixPath(), levels(-15.5, -8)));
    EXPECT_TRUE(t->levelsMatched());
    // Matched anew against the last mix taken: -15.5 - (-13) = -2.5 dB.
    EXPECT_DOUBLE_EQ(t->gainProc(), -2.5);
    t->stop();
}
