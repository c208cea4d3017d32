// The audition of variants against the engine built in this tree
// (ZUVO_TEST_CLI) and its fixture files, on a null output whose clock the
// test moves.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "media/playback/clock.h"
#include "media/playback/null_output.h"
#include "media/playback/player.h"
#include "media/playback/player_engine.h"
#include "model/audition.h"
#include "model/files/render_folders.h"
#include "model/project_model.h"
#include "model/records/json_fields.h"
#include "model/records/tests/test_tracks.h"
#include "model/render_results.h"
#include "model/tests/model_fixture.h"
#include "model/transport.h"
#include "shell/core/lang.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"

using namespace zuvo::app;

namespace {

Json readJson(const QString& path) { return Json::parse(readText(path).toStdString()); }

// A report with one track, holding the values the window rows vary: where the rendered interval
// starts, and the track's id and length in frames.
Report reportWith(std::int64_t intervalStart, const QString& id, std::int64_t frames) {
    Report r;
    r.interval_start = intervalStart;
    Report::T t;
    t.id = id;
    t.resampled_frames = frames;
    r.tracks.push_back(t);
    return r;
}

class AuditionTest : public ModelFixture {
protected:
    // The constructor runs before SetUp(), so these choices are in place when the base class
    // builds the model.
    AuditionTest() {
        setup_.persist = false;
        setup_.fixtures = true;
        setup_.dialogs = false;
        setup_.output = Output::Null;
    }
    void SetUp() override {
        // A fatal failure inside the base SetUp() only leaves that function. Without this wrapper
        // the next line would still run and dereference `playback_` and `settings_`, which might
        // be null.
        ASSERT_NO_FATAL_FAILURE(ModelFixture::SetUp());
        audition_ = std::make_unique<Audition>(*playback_, *settings_, folders_);
    }
    void TearDown() override {
        // The audition was built on the base fixture's playback and settings, so it goes before
        // the base teardown.
        audition_.reset();
        ModelFixture::TearDown();
    }
    // The dialogue fixture with processing and two variants.
    Track dialog() {
        // Both variants start from the current processing and each changes one stage: A adds the
        // compressor, B an equalizer cut of 6 dB. That gives every candidate different settings to
        // render.
        Track t = fixtureTracks(fixtures_)[0];
        ProcSpec cur;
        cur.hpOn = true;
        t.proc = cur;
        ProcSpec a = cur;
        a.compOn = true;
        ProcSpec b = cur;
        b.eqOn = true;
        b.eqGainDb = -6;
        t.variants = std::vector<ProcVariant>{{"A", "Comp", a}, {"B", "Cut", b}};
        return t;
    }
    // Runs the event loop until the audition is no longer busy.
    bool waitReady() {
        // Waiting this way keeps the event loop running, which the preparation needs to go on.
        // False means it was still busy after 60 s.
        return QTest::qWaitFor([&] { return !audition_->busy(); }, 60000);
    }
    RenderFolders folders_;
    std::unique_ptr<Audition> audition_;
};

} // namespace

// Positions and lengths are samples at 48 kHz, so 960000 is 20 s and 48000 is the shortest window,
// one second. The track starts at 48000 in all rows.
TEST(AuditionWindow, ExcerptStartsAtThePlayheadInsideTheTrack) {
    Track t;
    t.id = "d";
    t.startSample = 48000;
    struct Row {
        const char* name;
        std::optional<Report> report;
        std::int64_t playhead;
        Audition::Window want;
    };
    // Each window is {start, length}. In the third row the track ends at 48000 + 480000 = 528000
    // and the playhead leaves 24000, under a second, so the start moves back to 480000. The
    // playhead counts from the report's interval start: 120000 - 24000 = 96000. With no report it
    // counts from the track: 48000 + 48000 = 96000, and the assumed 20 s end at 1008000, leaving
    // 912000.
    const Row rows[] = {
        {"inside a long track: 20 s from the playhead", reportWith(0, "d", 4800000), 480000, {480000, 960000}},
        {"5 s before the end: the rest", reportWith(0, "d", 480000), 288000, {288000, 240000}},
        {"0.5 s before the end: the last second", reportWith(0, "d", 480000), 504000, {480000, 48000}},
        {"before the track: its start", reportWith(0, "d", 480000), 0, {48000, 480000}},
        {"0.4 s track: one second from its start", reportWith(0, "d", 19200), 96000, {48000, 48000}},
        {"the report's interval start counts", reportWith(-24000, "d", 4800000), 120000, {96000, 960000}},
        {"no report: 20 s from the track's start, playhead from there", std::nullopt, 48000, {96000, 912000}},
        {"not in the report: taken as 20 s", reportWith(0, "other", 480000), 0, {48000, 960000}},
    };
    for (const Row& r : rows) EXPECT_EQ(Audition::excerptWindow(t, r.report, r.playhead), r.want) << r.name;
}

TEST_F(AuditionTest, UnassignedTrackIsNotPrepared) {
    Track t = dialog();
    t.role = Role::Unassigned;
    audition_->prepare(*model_, t);
    EXPECT_EQ(audition_->trackID(), std::nullopt);
    EXPECT_TRUE(audition_->items().empty());
    // The refusal comes before a preparation number is taken, so the counter stays at 0.
    EXPECT_EQ(audition_->counter(), 0);
}

TEST_F(AuditionTest, PreparationRendersEveryCandidateAloneWithTheMasterOff) {
    Track t = dialog();
    t.mute = true; // the excerpt is heard all the same
    model_->commit(Change::replace({t}).quiet());
    audition_->prepare(*model_, t);
    // The original and the current processing come first, then the variants in their order, so
    // index 2 is variant A.
    ASSERT_EQ(audition_->items().size(), 4u);
    EXPECT_EQ(audition_->items()[2].label, "Comp");
    // prepare() returns before any render is done, so the progress starts at 0 of 4.
    EXPECT_EQ(audition_->busy(), (Audition::Busy{0, 4}));
    EXPECT_EQ(audition_->selected(), "cur");
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(audition_->error(), std::nullopt);
    EXPECT_DOUBLE_EQ(audition_->windowSeconds(), 20.0);

    // All four specs cover the same 20 s, so the candidates can be compared at the same moment.
    // The original differs from the rest by having neither a processing chain nor a cache folder.
    // The track is written as not muted although it was committed muted.
    for (const QString id : {"orig", "cur", "A", "B"}) {
        // Each preparation has its own numbered folder, with one subfolder per candidate id. This
        // is the first, hence 1.
        const Json spec = readJson(audition_->folder(1) + "/" + id + "/spec.json");
        EXPECT_EQ(spec["interval_start"], 0) << id.toStdString();
        EXPECT_EQ(spec["interval_len"], 960000) << id.toStdString();
        EXPECT_FALSE(spec.contains("master")) << id.toStdString();
        ASSERT_EQ(spec["tracks"].size(), 1u);
        EXPECT_EQ(spec["tracks"][0]["mute"], false);
        EXPECT_EQ(spec["tracks"][0].contains("chain"), id != "orig") << id.toStdString();
        EXPECT_EQ(spec.contains("cache_dir"), id != "orig") << id.toStdString();
        ASSERT_TRUE(audition_->player(id)) << id.toStdString();
        EXPECT_EQ(audition_->player(id)->frames(), 960000);
    }
    for (const Audition::Item& item : audition_->items()) {
        EXPECT_TRUE(item.url && item.levels) << item.id.toStdString();
        // The original has the fixed signature "orig", and no other candidate may carry it.
        EXPECT_EQ(item.sig == "orig", item.id == "orig");
    }
    EXPECT_NE(audition_->items()[1].sig, audition_->items()[2].sig);
    EXPECT_TRUE(audition_->matched());
    EXPECT_EQ(audition_->gains().size(), 4u);
    // The gain note belongs to the selected candidate, which is still "cur" here.
    EXPECT_EQ(audition_->gainNote(), audition_->gains().at("cur"));
    EXPECT_EQ(logCount("gata: orig="), 1);
    EXPECT_EQ(logCount(" LUFS; egalat=true; fereastră 20.0 s"), 1);

    EXPECT_FALSE(audition_->outdated(dialog())); // mute alone changes nothing
    // A variant's name is only its label, so renaming needs no new render. A changed gain or a
    // removed variant does make the preparation outdated.
    Track renamed = dialog();
    (*renamed.variants)[0].name = "Other";
    EXPECT_FALSE(audition_->outdated(renamed));
    Track edited = dialog();
    (*edited.variants)[1].proc.eqGainDb = -3;
    EXPECT_TRUE(audition_->outdated(edited));
    Track fewer = dialog();
    fewer.variants->pop_back();
    EXPECT_TRUE(audition_->outdated(fewer));

    audition_->close();
    EXPECT_TRUE(audition_->items().empty());
    EXPECT_EQ(audition_->trackID(), std::nullopt);
    EXPECT_FALSE(audition_->player("cur"));
    // close() removes the folder before it returns, so there is nothing to wait for.
    EXPECT_FALSE(QDir(audition_->folder(1)).exists());
}

TEST_F(AuditionTest, NewerPreparationDropsTheOlderOnesResultsAndFolder) {
    Track first = dialog();
    Track second = fixtureTracks(fixtures_)[2]; // sfx, no variants
    model_->commit(Change::replace({first, second}).quiet());
    audition_->prepare(*model_, first);
    // The second preparation starts while the first is still busy and takes number 2. From here
    // the results of number 1 must not reach the items or the players.
    audition_->prepare(*model_, second);
    EXPECT_EQ(audition_->counter(), 2);
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(audition_->trackID(), second.id);
    ASSERT_EQ(audition_->items().size(), 2u);
    EXPECT_TRUE(audition_->player("cur"));
    EXPECT_FALSE(audition_->player("A"));
    // A failed render is logged with a line that starts with "randare". Renders dropped for a
    // newer preparation must not be logged as failures.
    EXPECT_EQ(logCount("randare"), 0);
    // The older folder may outlast the newer preparation, so its removal is polled for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QDir(audition_->folder(1)).exists(); }, 10000));
    EXPECT_TRUE(QDir(audition_->folder(2) + "/cur").exists());
}

TEST_F(AuditionTest, SelectWhilePlayingContinuesAtTheSameExcerptTime) {
    const Track t = dialog();
    model_->commit(Change::replace({t}).quiet());
    audition_->prepare(*model_, t);
    ASSERT_TRUE(waitReady());
    audition_->toggle(*model_);
    ASSERT_TRUE(audition_->playing());
    EXPECT_EQ(playback_->heard(), audition_->player("cur"));
    // The output's clock moves only when the test moves it, so times can be compared exactly: 7300
    // ms is 7.3 s into the excerpt.
    advanceMs(7300);
    audition_->select("A", model_->transport().listenDb());
    EXPECT_EQ(audition_->selected(), "A");
    EXPECT_EQ(playback_->heard(), audition_->player("A"));
    EXPECT_DOUBLE_EQ(audition_->player("A")->currentTime(), 7.3);
    EXPECT_TRUE(audition_->player("A")->isPlaying());
    EXPECT_EQ(audition_->gainNote(), audition_->gains().at("A"));
    EXPECT_EQ(logCount("variantă A la 7.300 s; redare=true; câștig "), 1);
    advanceMs(100);
    EXPECT_DOUBLE_EQ(audition_->player("A")->currentTime(), 7.4);

    // Stopped: only the selection and the gain note change.
    audition_->toggle(*model_);
    EXPECT_FALSE(audition_->playing());
    audition_->select("B", 0);
    EXPECT_FALSE(audition_->player("B")->isPlaying());
    // B is placed at 7.4 s although nothing plays, so the next toggle carries on from there.
    EXPECT_DOUBLE_EQ(audition_->player("B")->currentTime(), 7.4);

    // At the end the watcher stops; the next toggle starts from the beginning.
    audition_->toggle(*model_);
    // 7.4 s plus 13 s passes the end of the 20 s excerpt. The stop is noticed from the event loop,
    // hence the wait.
    advanceMs(13000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !audition_->playing(); }, 2000));
    audition_->toggle(*model_);
    EXPECT_TRUE(audition_->playing());
    EXPECT_DOUBLE_EQ(audition_->player("B")->currentTime(), 0.0);
    audition_->stop();
}

TEST_F(AuditionTest, AuditionStopsTheTransport) {
    Track t = dialog();
    model_->commit(Change::replace({t}));
    QCoreApplication::processEvents(); // the render starts
    // The render has started but not finished, so the excerpts are requested while the engine is
    // in use.
    ASSERT_TRUE(model_->results().stale());
    audition_->prepare(*model_, t); // waits for it
    ASSERT_TRUE(waitReady());
    const QString log = appLog(dir_);
    // indexOf() gives -1 for text that is not found, which would satisfy the order check below.
    // This assertion rules that out.
    ASSERT_GE(log.indexOf("[render]"), 0);
    // The project's render is logged ahead of the first excerpt, so the two did not start in the
    // opposite order.
    EXPECT_LT(log.indexOf("[render]"), log.indexOf("1/orig"));
    ASSERT_TRUE(model_->transport().player());
    model_->play();
    ASSERT_TRUE(model_->transport().playing());
    // Starting the audition while the transport plays must stop the transport, so that one player
    // is heard.
    audition_->toggle(*model_);
    EXPECT_FALSE(model_->transport().playing());
    EXPECT_TRUE(audition_->playing());
    EXPECT_EQ(playback_->heard(), audition_->player("cur"));
}

// An excerpt's render that fails says what the engine met, with the track
// its line names, as the variants' error shows it.
TEST_F(AuditionTest, AFailedExcerptSaysWhatTheEngineMet) {
    const Track t = dialog();
    struct Case {
        const char* why;
        QByteArray line;
        QString en;
    };
    // Sizes are shown in decimal units: 2100000000 bytes read as 2.1 GB and 350000000 as 350 MB.
    // The first line carries no track, so its message names none.
    const Case cases[] = {
        {"no space",
         R"({"code":"E_IO","event":"error","message":"m","reason":"no_space","path":"/media/work",)"
         R"("needed_bytes":2100000000,"free_bytes":350000000})",
         "Not enough free space in /media/work: processing needs 2.1 GB and 350 MB are free. Free some space on "
         "that disk and try again."},
        {"a source that cannot be read",
         R"({"code":"E_IO","event":"error","message":"m","reason":"read","path":"/x/d.wav","track":")" + t.id.toUtf8() +
             R"("})",
         "Track “" + t.title(Lang::en) + "”: " + L(K::errIO, Lang::en)},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own script and a new preparation, so the error read below comes from
        // this case's line.
        qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(failingEngine(dir_, QString("engine-%1").arg(++n), c.line)));
        audition_->prepare(*model_, t);
        ASSERT_TRUE(waitReady()) << c.why;
        ASSERT_TRUE(audition_->error()) << c.why;
        // The error keeps the track's id. namingTrack() looks it up in the given tracks and puts
        // the title in its place before humanError() makes the sentence.
        EXPECT_EQ(humanError(namingTrack(*audition_->error(), {t}, Lang::en), Lang::en), c.en) << c.why;
    }
}

TEST_F(AuditionTest, EngineFailureSetsTheErrorAndKeepsWhatWasRendered) {
    qunsetenv("ZUVO_ENGINE_PATH"); // none beside the test program either
    const Track t = dialog();
    audition_->prepare(*model_, t);
    ASSERT_TRUE(waitReady());
    // The audition reports a missing engine as Unknown, and the reason "missing" goes to the log.
    // The model's own render reports NoEngine for the same cause.
    EXPECT_EQ(audition_->error(), ErrorToken(ErrorCode::Unknown));
    EXPECT_EQ(logCount("randare orig EȘUATĂ: missing"), 1);
    EXPECT_FALSE(audition_->player("orig"));
    // A failed preparation still counts as made for this track, so an unchanged track is not
    // outdated.
    EXPECT_FALSE(audition_->outdated(t));
    audition_->select("A", 0); // no player: the selection only
    EXPECT_EQ(audition_->selected(), "A");
    audition_->toggle(*model_);
    EXPECT_FALSE(audition_->playing());
}
