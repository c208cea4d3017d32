// The project model against the engine built in this tree (ZUVO_TEST_CLI)
// and its fixture files; edits and undo also without an engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "media/playback/null_output.h"
#include "media/playback/player.h"
#include "media/playback/player_engine.h"
#include "media/playback/wave_file.h"
#include "model/files/render_folders.h"
#include "model/files/tests/scripted_dialogs.h"
#include "model/project_model.h"
#include "model/project_roles.h"
#include "model/records/level_match.h"
#include "model/records/store.h"
#include "model/records/tests/test_tracks.h"
#include "model/render_results.h"
#include "model/renderer.h"
#include "model/tests/model_fixture.h"
#include "model/transport.h"
#include "model/undo_history.h"
#include "model/video_part.h"
#include "model/view_state.h"
#include "model/wave_map.h"
#include "shell/base/log.h"
#include "shell/base/settings.h"

using namespace zuvo::app;

namespace {

// Without an engine (every render ends with "missing") and without dialogs
// unless a test gives its own.
class ModelTest : public ModelFixture {
protected:
    ModelTest() {
        setup_.persist = false;
        setup_.engine = std::nullopt;
        setup_.dialogs = false;
    }
    // The model's own render folder, the one claimed folder in "work/out".
    QString renders() const {
        const QDir out(dir_.filePath("work/out"));
        for (const QString& name : out.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (RenderFolders::isId(name)) return out.filePath(name);
        return out.filePath("none");
    }
    QString generation(int g, const char* side) const { return renders() + QString("/%1/").arg(g) + side; }
    QStringList generations() const { return QDir(renders()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); }
};

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// ---- Edits and undo (no engine: every render ends with "missing")

class Edits : public ModelTest {};

TEST_F(Edits, NoUserDefaultsGiveTheInitialViewSettings) {
    EXPECT_EQ(model_->viewState().waveMode(), WaveMode::Source);
    EXPECT_EQ(model_->viewState().waveVZoom(), 1);
    EXPECT_EQ(model_->transport().listenDb(), 0);
    settings_->setNumber("waveVZoom", 0.25);
    settings_->setText("waveMode", "Processed");
    settings_->setInteger("listenDb", -7);
    ProjectModel again(false, *settings_);
    EXPECT_EQ(again.viewState().waveVZoom(), 1);
    EXPECT_EQ(again.viewState().waveMode(), WaveMode::Source);
    EXPECT_EQ(again.transport().listenDb(), -7);
}

TEST_F(Edits, ListeningLevelIsStoredRoundedAndNonsenseNeverReachesTheStore) {
    model_->transport().setListenDb(-6.6);
    EXPECT_EQ(model_->transport().listenDb(), -6.6);
    EXPECT_EQ(settings_->integer("listenDb"), -7);
    model_->transport().setListenDb(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(model_->transport().listenDb(), -6.6);
    model_->transport().setListenDb(1e300);
    EXPECT_EQ(model_->transport().listenDb(), parts::Transport::kListenLimitDb);
    model_->transport().setListenDb(-std::numeric_limits<double>::infinity());
    EXPECT_EQ(settings_->integer("listenDb"), -static_cast<qint64>(parts::Transport::kListenLimitDb));
}

TEST_F(Edits, DragGroupIsOneStepAndUndoRedoRestoreTracksAndMasterExactly) {
    const Track a = track("a", dir_.filePath("a.wav"), Role::Dialogue, 100);
    const Track b = track("b", dir_.filePath("b.wav"), Role::Music, 0);
    model_->commit(Change::replace({a, b}).quiet());
    const MasterSettings m0 = model_->master();

    model_->beginEdit();
    for (int i = 1; i <= 10; ++i) {
        Track moved = model_->tracks()[0];
        moved.startSample = 100 + i * 480;
        model_->commit(Change::edit(moved));
    }
    Track louder = b;
    louder.gainDb = -3.5;
    model_->commit(Change::edit(louder));
    MasterSettings m1 = m0;
    m1.on = true;
    model_->commit(Change::toMaster(m1));
    model_->endEdit("mutare");
    ASSERT_EQ(model_->undoHistory().undoStack().size(), 1u);
    const UndoItem& step = model_->undoHistory().undoStack()[0];
    EXPECT_EQ(step.label, "mutare");
    ASSERT_EQ(step.tracks.size(), 2u);
    EXPECT_EQ(step.tracks[0].before, a);
    EXPECT_EQ(step.tracks[0].after.startSample, 100 + 4800);
    EXPECT_EQ(step.tracks[0].after.startDefault, 100); // the position before the first move
    ASSERT_TRUE(step.master);
    const std::vector<Track> after = model_->tracks();

    model_->undo();
    EXPECT_EQ(model_->tracks(), (std::vector<Track>{a, b}));
    EXPECT_EQ(model_->master(), m0);
    EXPECT_TRUE(model_->undoHistory().undoStack().empty());
    model_->redo();
    EXPECT_EQ(model_->tracks(), after);
    EXPECT_EQ(model_->master(), m1);
    EXPECT_EQ(logCount("înregistrat: mutare piste=2 master=true (stivă 1)"), 1);
    EXPECT_EQ(logCount("anulat: mutare (rămase 0 anulabile, 1 refăcibile)"), 1);
    EXPECT_EQ(logCount("refăcut: mutare"), 1);
}

TEST_F(Edits, GroupsThatEndWhereTheyStartedRecordNothingAndUndoWaitsForTheGroup) {
    const Track a = track("a", dir_.filePath("a.wav"), Role::Dialogue, 0);
    model_->commit(Change::replace({a}).quiet());
    model_->beginEdit();
    Track t = a;
    t.gainDb = 6;
    model_->commit(Change::edit(t));
    model_->commit(Change::edit(a));
    model_->endEdit("nimic");
    model_->commit(Change::edit(a)); // equal: no step
    EXPECT_TRUE(model_->undoHistory().undoStack().empty());
    EXPECT_EQ(logCount("înregistrat"), 0);

    model_->commit(Change::edit(t));
    model_->beginEdit();
    model_->undo(); // ignored inside a group
    EXPECT_EQ(model_->undoHistory().undoStack().size(), 1u);
    model_->undoHistory().clear(); // abandons the group
    EXPECT_TRUE(!model_->undoHistory().canRedo() && !model_->undoHistory().canUndo());
    model_->endEdit("x"); // unmatched: nothing
    EXPECT_TRUE(model_->undoHistory().undoStack().empty());
}

TEST_F(Edits, CommitGivesAddedTracksFreeIdsAndFollowsItsUndoPolicy) {
    int tracksChanged = 0;
    QObject::connect(model_.get(), &ProjectModel::changed,
                     [&](ModelField f) { tracksChanged += f == ModelField::Tracks; });
    const Track a = track("a", dir_.filePath("a.wav"), Role::Dialogue, 0);
    EXPECT_EQ(model_->commit(Change::append({a, a})), (QStringList{"a", "a_"}));
    EXPECT_EQ(model_->commit(Change::append({a})), (QStringList{"a__"}));
    EXPECT_TRUE(model_->undoHistory().undoStack().empty()) << "appends record no step";

    Track louder = model_->tracks()[1];
    louder.gainDb = 3;
    model_->commit(Change::edit(louder));
    ASSERT_EQ(model_->undoHistory().undoStack().size(), 1u);
    EXPECT_EQ(model_->undoHistory().undoStack()[0].label, "pistă");

    Track gone = a;
    gone.id = "gone";
    const int before = tracksChanged;
    model_->commit(Change::edit(gone));                 // no such track
    model_->commit(Change::edit(model_->tracks()[0]));  // unchanged
    model_->commit(Change::toMaster(model_->master())); // unchanged
    EXPECT_EQ(tracksChanged, before) << "a change that changes nothing notifies nothing";
    EXPECT_EQ(model_->undoHistory().undoStack().size(), 1u);

    Change clear = Change::replace({a});
    clear.undo = Change::Undo::Clear;
    model_->commit(std::move(clear));
    EXPECT_TRUE(model_->undoHistory().undoStack().empty());
    EXPECT_EQ(model_->takenTrackIds(), (QSet<QString>{"a"}));
}

TEST_F(Edits, StackKeepsThreeHundredStepsAndANewStepDropsRedo) {
    Track a = track("a", dir_.filePath("a.wav"), Role::Dialogue, 0);
    model_->commit(Change::replace({a}).quiet());
    for (int i = 1; i <= 301; ++i) {
        a.gainDb = i;
        model_->commit(Change::edit(a));
    }
    ASSERT_EQ(model_->undoHistory().undoStack().size(), 300u);
    EXPECT_EQ(model_->undoHistory().undoStack().front().tracks[0].before.gainDb, 1); // the first step is gone
    model_->undo();
    EXPECT_EQ(model_->tracks()[0].gainDb, 300);
    a.gainDb = -1;
    model_->commit(Change::edit(a));
    EXPECT_TRUE(model_->undoHistory().redoStack().empty());
    model_->redo();
    EXPECT_EQ(model_->tracks()[0].gainDb, -1);
}

TEST_F(Edits, RemovingTracksSelectsTheFirstAndUndoSkipsRemovedTracks) {
    Track a = track("a", dir_.filePath("a.wav"), Role::Dialogue, 0);
    const Track b = track("b", dir_.filePath("b.wav"), Role::Music, 0);
    model_->commit(Change::replace({a, b}).quiet());
    model_->setSelectedID(QString("b"));
    a.mute = true;
    model_->commit(Change::edit(a));
    model_->removeTrack("b");
    EXPECT_EQ(model_->selectedID(), QString("a"));
    model_->removeTrack("a");
    EXPECT_EQ(model_->selectedID(), std::nullopt);
    model_->undo(); // its track is gone: nothing to restore, no crash
    EXPECT_TRUE(model_->tracks().empty());
    EXPECT_EQ(logCount("pistă eliminată: b (redare era oprită); original neatins: "), 1);
}

// An undo or a redo that leaves tracks alone, because they were split,
// joined or removed since, still takes its step and says which it left; a
// join that drops settings of the right half says which.
TEST_F(Edits, StepsThatLeaveTracksAloneAndJoinsThatDropSettingsSaySo) {
    settings_->setText("lang", "en");
    Track pair = track("amb", dir_.filePath("amb.wav"), Role::Sfx, 0);
    pair.channel = 2;
    pair.channelR = 3;
    pair.channelName = "Amb L";
    pair.channelNameR = "Amb R";
    model_->commit(Change::replace({pair}).quiet());
    Track quieter = pair;
    quieter.gainDb = -3;
    model_->commit(Change::edit(quieter));
    splitPair(*model_, "amb");
    const std::vector<Track> halves = model_->tracks();
    ASSERT_EQ(halves.size(), 2u);

    model_->undo();
    EXPECT_EQ(model_->notice(), (Notice{K::undoSkipped, quieter.trackName(Lang::en)}));
    EXPECT_EQ(model_->tracks(), halves) << "nothing to give back";
    EXPECT_FALSE(model_->undoHistory().canUndo()) << "the step is taken all the same";
    model_->setNotice(std::nullopt);
    model_->redo();
    EXPECT_EQ(model_->notice(), (Notice{K::redoSkipped, pair.trackName(Lang::en)}));

    Track left = halves[0];
    left.gainDb = 2;
    model_->commit(Change::edit(left));
    Track right = halves[1];
    right.mute = true;
    model_->commit(Change::edit(right));
    model_->setNotice(std::nullopt);
    relinkPair(*model_, left.id);
    ASSERT_EQ(model_->tracks().size(), 1u);
    EXPECT_EQ(model_->notice(), (Notice{K::relinkDropped, "level, mute"}));
    const Track joined = model_->tracks()[0];

    model_->undo(); // the right half's mute: that half is gone
    EXPECT_EQ(model_->notice(), (Notice{K::undoSkipped, right.trackName(Lang::en)}));
    model_->undo(); // the left half's level: it plays both channels now
    EXPECT_EQ(model_->notice(), (Notice{K::undoSkipped, joined.trackName(Lang::en)}));
    EXPECT_EQ(model_->tracks()[0], joined);

    // A join of halves that agree drops nothing and says nothing.
    splitPair(*model_, joined.id);
    model_->setNotice(std::nullopt);
    relinkPair(*model_, model_->tracks()[0].id);
    EXPECT_EQ(model_->notice(), std::nullopt);
}

TEST_F(Edits, PreviewWindowIsAnchoredInsideTheLastFullInterval) {
    // Without a full render the position is used as it is.
    model_->setPreview(true);
    EXPECT_EQ(model_->previewStart(), 0);
    EXPECT_TRUE(model_->preview());
    model_->setPreview(true); // no second anchoring
    EXPECT_EQ(logCount("previzualizare=true start=0"), 1);
    model_->setPreview(false);
    model_->previewFromCursor();
    EXPECT_EQ(logCount("reancorat la 0"), 1);
}

TEST_F(Edits, NoEngineIsReportedAsMissingAndResultsStayStale) {
    model_->commit(Change::replace({track("a", dir_.filePath("a.wav"), Role::Dialogue, 0)}));
    settle();
    EXPECT_EQ(model_->results().error(), ErrorToken(ErrorCode::NoEngine));
    EXPECT_FALSE(model_->results().rendering());
    EXPECT_TRUE(model_->results().stale());
    EXPECT_FALSE(model_->results().blocked());
    EXPECT_TRUE(model_->results().processedUpdating());
}

TEST_F(Edits, QueriesFollowTheirRules) {
    Track music = track("m", dir_.filePath("gone/m.wav"), Role::Music, 0);
    Track sfx = track("s", dir_.filePath("gone/s.wav"), Role::Sfx, 0);
    sfx.source = QUrl::fromLocalFile("/elsewhere/m.wav");
    model_->commit(Change::replace({music, sfx}).quiet());
    EXPECT_FALSE(model_->hasProcessing());
    // Both files are called m.wav: one name, once.
    EXPECT_EQ(missingFilesToken(model_->tracks()), ErrorToken(ErrorCode::Missing, "m.wav"));
    EXPECT_TRUE(origKey(model_->tracks(), std::nullopt).endsWith("@-1,-1"));
    music.clean = CleanMode::Gentle;
    const QString sigBefore = model_->signature();
    music.startDefault = 5; // never part of the signature
    Track sameAsBefore = model_->tracks()[0];
    sameAsBefore.startDefault = 5;
    model_->commit(Change::replace({sameAsBefore, sfx}).quiet());
    EXPECT_EQ(model_->signature(), sigBefore);
    model_->commit(Change::replace({music, sfx}).quiet());
    EXPECT_TRUE(model_->hasProcessing());
    sfx.solo = true;
    model_->commit(Change::replace({music, sfx}).quiet());
    EXPECT_TRUE(origKey(model_->tracks(), RenderInterval{10, 20}).contains("|0.0|0+-1|f0/0|true;"));
    EXPECT_TRUE(origKey(model_->tracks(), RenderInterval{10, 20}).endsWith("|false@10,20"));
    music.side = PairSide::Left;
    sfx.side = PairSide::Right;
    model_->commit(Change::replace({music, sfx}).quiet());
    EXPECT_TRUE(origKey(model_->tracks(), std::nullopt).contains("|-1.0|0+-1|f0/0|true;"));
    EXPECT_TRUE(origKey(model_->tracks(), std::nullopt).contains("|1.0|0+-1|f0/0|false@"));
}

// ---- Renders with the real engine

class Renders : public ModelTest {
protected:
    Renders() {
        setup_.engine = testCli();
        setup_.fixtures = true;
    }
    // Starts with the fixture tracks rendered once.
    void start() {
        model_->commit(Change::replace(fixtureTracks(fixtures_)));
        settle();
        ASSERT_EQ(model_->results().error(), std::nullopt);
        ASSERT_TRUE(model_->results().report());
    }
    MasterSettings masterOn() {
        MasterSettings m = model_->master();
        m.on = true;
        return m;
    }
};

TEST_F(Renders, FirstRenderAppliesResultsWithoutAnOriginalWhenNothingProcesses) {
    start();
    EXPECT_FALSE(model_->results().stale());
    EXPECT_FALSE(model_->results().rendering());
    EXPECT_EQ(model_->results().progress(), std::nullopt);
    EXPECT_EQ(model_->results().renderSig(), model_->signature());
    EXPECT_TRUE(model_->currentReport());
    ASSERT_TRUE(model_->transport().player());
    EXPECT_FALSE(model_->transport().origPlayer());
    EXPECT_FALSE(model_->transport().origReady());
    EXPECT_EQ(model_->results().fullStart(), -4800);
    EXPECT_EQ(model_->results().fullLen(), model_->results().report()->interval_samples);
    EXPECT_EQ(model_->transport().player()->frames(), model_->results().report()->interval_samples);
    EXPECT_GT(model_->transport().mixPeakDb(), -20);
    EXPECT_EQ(model_->results().srcWaves().size(), 3u);
    EXPECT_EQ(model_->results().procWaves().size(), 3u);
    EXPECT_EQ(model_->results().procWaveSig(), model_->signature());
    EXPECT_FALSE(QDir(generation(1, "o")).exists());
    EXPECT_EQ(logCount("[render]"), 1);
    EXPECT_EQ(logCount("eșantioane; vârf "), 1);
    EXPECT_EQ(logCount("; previzualizare=false; gen 1"), 1);
    EXPECT_EQ(logCount("pistă dialog rol=dialogue module="), 1);
    EXPECT_EQ(logCount("[chain]"), 3);
    EXPECT_EQ(logCount("[wave]"), 1);
    EXPECT_EQ(logCount("sursă: 3 fișiere noi în "), 1);
    EXPECT_EQ(logCount("[compare]"), 0);
}

TEST_F(Renders, BurstOfEditsAppliesOnlyTheNewestGenerationAndCancelsTheRunningOne) {
    start();
    Track t = model_->tracks()[1];
    // One render running in the engine when the burst starts.
    t.gainDb = -1;
    model_->commit(Change::edit(t));
    while (!model_->results().rendering()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const int running = model_->generation();
    for (int i = 2; i <= 6; ++i) {
        t.gainDb = -i;
        model_->commit(Change::edit(t));
    }
    settle();
    EXPECT_EQ(model_->tracks()[1].gainDb, -6);
    EXPECT_EQ(model_->results().renderSig(), model_->signature());
    const QString log = appLog(dir_);
    EXPECT_EQ(log.count("eșantioane; vârf "), 2) << log.toStdString(); // the first and the last
    EXPECT_TRUE(log.contains(QString("gen %1 anulată").arg(running))) << log.toStdString();
    EXPECT_TRUE(log.contains(QString("; gen %1").arg(model_->generation())));
    EXPECT_FALSE(log.contains(QString("; gen %1").arg(running)));
    // The work folder keeps the two newest generations at most.
    const QStringList kept = generations();
    EXPECT_LE(kept.size(), 2);
    EXPECT_TRUE(kept.contains(QString::number(model_->generation())));
}

TEST_F(Renders, OriginalIsRenderedOnlyWhenProcessingIsActiveAndItIsNotKnown) {
    start();
    model_->commit(Change::toMaster(masterOn()));
    settle();
    const int g1 = model_->generation();
    EXPECT_TRUE(QDir(generation(g1, "o")).exists());
    ASSERT_TRUE(model_->transport().origPlayer());
    EXPECT_TRUE(model_->transport().origReady());
    ASSERT_TRUE(model_->transport().origLevels());
    EXPECT_EQ(logCount("Original gata: "), 1);
    EXPECT_EQ(logCount("[master]"), 2); // the settings line and the report line

    // Gains follow the level match of the two reports.
    const PlaybackGains want =
        matchLevels(model_->results().report()->mix_levels, model_->transport().origLevels(), true);
    EXPECT_DOUBLE_EQ(model_->transport().gainProc(), want.processedDb);
    EXPECT_DOUBLE_EQ(model_->transport().gainOrig(), want.originalDb);
    EXPECT_EQ(model_->transport().levelsMatched(), want.matched);
    EXPECT_FLOAT_EQ(model_->transport().player()->volume(),
                    playerVolume(want.processedDb, model_->transport().listenDb()));
    EXPECT_FLOAT_EQ(model_->transport().origPlayer()->volume(),
                    playerVolume(want.originalDb, model_->transport().listenDb()));
    model_->transport().choose(Variant::Original);
    EXPECT_EQ(model_->transport().monitorDb(), model_->transport().gainOrig());
    model_->transport().choose(Variant::Processed);
    EXPECT_EQ(model_->transport().monitorDb(), model_->transport().gainProc());

    // A master change alone costs one render: the original is still known.
    MasterSettings m = model_->master();
    m.depthDb = -12;
    model_->commit(Change::toMaster(m));
    settle();
    EXPECT_FALSE(QDir(generation(model_->generation(), "o")).exists());
    EXPECT_TRUE(model_->transport().origReady());
    EXPECT_EQ(logCount("Original gata: "), 1);

    // A mix change makes it unknown again.
    Track t = model_->tracks()[0];
    t.gainDb = -2;
    model_->commit(Change::edit(t));
    settle();
    EXPECT_EQ(logCount("Original gata: "), 2);

    // Processing off: the original goes away.
    model_->transport().choose(Variant::Original);
    m.on = false;
    model_->commit(Change::toMaster(m));
    settle();
    EXPECT_FALSE(model_->transport().origPlayer());
    EXPECT_FALSE(model_->transport().origReady());
    EXPECT_EQ(model_->transport().variant(), Variant::Processed);
    EXPECT_FALSE(model_->transport().levelsMatched());
}

TEST_F(Renders, UndoAndRedoRenderTheRestoredState) {
    start();
    const std::vector<Track> before = model_->tracks();
    const QString sigBefore = model_->signature();
    Track t = before[2];
    t.mute = true;
    model_->commit(Change::edit(t));
    settle();
    model_->undo();
    settle();
    EXPECT_EQ(model_->tracks(), before);
    EXPECT_EQ(model_->results().renderSig(), sigBefore);
    model_->redo();
    settle();
    EXPECT_TRUE(model_->tracks()[2].mute);
    EXPECT_EQ(model_->results().renderSig(), model_->signature());
    EXPECT_EQ(model_->results().peaks()->muted, QStringList{"sfx"});
}

TEST_F(Renders, PreviewRendersOnlyItsWindowAndKeepsTheFullInterval) {
    start();
    const std::int64_t fullStart = model_->results().fullStart();
    const std::int64_t fullLen = model_->results().fullLen();
    model_->commit(Change::toMaster(masterOn()));
    settle();
    model_->setPreview(true);
    settle();
    EXPECT_EQ(model_->previewStart(), fullStart); // a short interval: the window starts at its start
    EXPECT_EQ(model_->results().report()->interval_start, fullStart);
    EXPECT_EQ(model_->results().report()->interval_samples, Renderer::kPreviewSamples);
    EXPECT_EQ(model_->transport().player()->frames(), Renderer::kPreviewSamples);
    EXPECT_EQ(model_->results().fullStart(), fullStart);
    EXPECT_EQ(model_->results().fullLen(), fullLen);
    // The original follows the window too.
    ASSERT_TRUE(model_->transport().origPlayer());
    EXPECT_EQ(model_->transport().origPlayer()->frames(), Renderer::kPreviewSamples);
    EXPECT_EQ(logCount("; previzualizare=true; gen "), 1);
}

TEST_F(Renders, PlayWaitsForTheMixAndCancelMarksResultsStale) {
    model_->commit(Change::replace(fixtureTracks(fixtures_)));
    model_->play(); // nothing rendered yet: held back
    EXPECT_TRUE(model_->transport().playPending());
    ASSERT_TRUE(model_->notice());
    EXPECT_EQ(model_->notice()->key, K::playNotReady);
    settle();
    EXPECT_TRUE(model_->transport().playing());
    EXPECT_FALSE(model_->transport().playPending());
    model_->transport().stop();
    EXPECT_FALSE(model_->transport().playing());
    model_->transport().seek(1'000'000'000, true);
    EXPECT_EQ(model_->transport().playhead(), model_->results().report()->interval_samples - 1);
    model_->transport().skip(-1e9);
    EXPECT_EQ(model_->transport().playhead(), 0);

    model_->cancelRender(); // nothing runs: nothing happens
    EXPECT_FALSE(model_->results().cancelNote());
    Track t = model_->tracks()[0];
    t.gainDb = 3;
    model_->commit(Change::edit(t));
    while (!model_->results().rendering()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    model_->cancelRender();
    EXPECT_TRUE(model_->results().cancelNote());
    EXPECT_TRUE(model_->results().stale());
    EXPECT_FALSE(model_->results().rendering());
    settle(); // a new render after the cancel brings fresh results
    EXPECT_EQ(logCount("anulat de utilizator"), 1);
}

TEST_F(Renders, MissingWorkingFileGivesTheMissingToken) {
    start();
    std::vector<Track> tracks = model_->tracks();
    tracks[0].url = QUrl::fromLocalFile(dir_.filePath("vanished.wav"));
    model_->commit(Change::replace(tracks));
    settle();
    EXPECT_EQ(model_->results().error(), ErrorToken(ErrorCode::Missing, "vanished.wav"));
    EXPECT_EQ(model_->results().blocked(), Blocked{ErrorToken(ErrorCode::Missing, "vanished.wav")});
    EXPECT_EQ(model_->results().renderBlocked(), model_->results().blocked()) << "a render that could not run";
    EXPECT_FALSE(model_->currentReport());
    EXPECT_TRUE(model_->results().report()); // the earlier results stay
}

TEST_F(Renders, TrackWhoseFileIsMissingAtOpenStaysAndRendersOnceItIsBack) {
    std::vector<Track> tracks = fixtureTracks(fixtures_);
    tracks[2].gainDb = -4;
    const QString sfx = tracks[2].url.toLocalFile();
    const QString away = path("away.wav");
    ASSERT_TRUE(QFile::rename(sfx, away)); // its disk is not mounted
    ProjectFile doc;
    doc.tracks = tracks;
    model_->apply(doc.encode(), "sesiune");
    settle();
    EXPECT_EQ(model_->tracks(), tracks);
    const Blocked missing{ErrorToken(ErrorCode::Missing, "sfx_48k_mono_pcm16.wav")};
    EXPECT_EQ(model_->results().blocked(), missing);
    EXPECT_EQ(model_->results().srcWaves().count("dialog"), 1u) << "the other tracks' waveforms are made";
    EXPECT_EQ(model_->results().srcWaves().count("sfx"), 0u);

    ASSERT_TRUE(QFile::rename(away, sfx));
    QCoro::waitFor(model_->render()); // the banner's Retry
    settle();
    EXPECT_EQ(model_->results().error(), std::nullopt);
    ASSERT_TRUE(model_->results().report());
    EXPECT_EQ(model_->results().report()->tracks.size(), 3u);
    EXPECT_EQ(model_->results().srcWaves().count("sfx"), 1u);
}

TEST_F(Renders, BrokenWaveformFileIsMadeAgainInTheSameRefresh) {
    start();
    const QString key = waveKey(model_->tracks()[0]);
    const QString file = dir_.filePath("work/wave/src/" + key + ".zuwv");
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(model_->results().srcWaves().at("dialog")->key, key);
    // A new model (nothing open yet, as at a start) meets a damaged file:
    // junk, a header of 2^32-1 channels and 0 frames that costs nothing on
    // disk, a pipe without a writer, a link to a device; or a folder in the
    // file's place, empty or holding something that is kept whole.
    QByteArray hostile(44, '\0');
    std::memcpy(hostile.data(), "ZUWV\x01\0\0\0\xff\xff\xff\xff\x01\0\0\0", 16);
    hostile[40] = 16;
    const QString removed = QStringLiteral("fișier de formă de undă stricat, șters: ");
    const struct {
        const char* name;
        std::function<void()> damage;
        QString said;
    } cases[] = {
        {"junk", [&] { writeBytes(file, "broken"); }, removed},
        {"hostile header", [&] { writeBytes(file, hostile); }, removed},
        {"pipe", [&] { ::mkfifo(QFile::encodeName(file).constData(), 0600); }, removed},
        {"device", [&] { QFile::link(QStringLiteral("/dev/zero"), file); }, removed},
        {"empty folder", [&] { QDir().mkpath(file); }, QStringLiteral("dosar gol în locul formei de undă, șters: ")},
        {"folder with a file",
         [&] {
             QDir().mkpath(file);
             writeBytes(file + "/notes.txt", "mine");
         },
         QStringLiteral("dosar în locul formei de undă, mutat deoparte întreg: ")},
    };
    for (const auto& c : cases) {
        QFile::remove(file);
        c.damage();
        const int saidBefore = logCount(c.said);
        ProjectModel other(false, *settings_);
        other.commit(Change::replace(model_->tracks()).quiet());
        QCoro::waitFor(other.refreshSourceWaves());
        EXPECT_EQ(logCount(c.said), saidBefore + 1) << c.name;
        ASSERT_EQ(other.results().srcWaves().count("dialog"), 1u) << c.name;
        EXPECT_EQ(other.results().srcWaves().at("dialog")->key, key) << c.name;
        EXPECT_TRUE(QFileInfo(file).isFile() && !QFileInfo(file).isSymLink()) << c.name;
    }
    QFile kept(file + ".aside/notes.txt");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "mine");
    // Same file and channels: one key; a changed trim: another.
    Track trimmed = model_->tracks()[0];
    trimmed.gainDb = 4;
    EXPECT_EQ(waveKey(trimmed), key);
    trimmed.trimStart = 10;
    EXPECT_NE(waveKey(trimmed), key);
    EXPECT_EQ(key.size(), 24);
}

TEST_F(Renders, EmptyTrackListDropsResultsWithoutAnEngineJob) {
    start();
    model_->commit(Change::toMaster(masterOn()));
    settle();
    model_->removeTrack("dialog");
    model_->removeTrack("music");
    model_->removeTrack("sfx");
    settle();
    EXPECT_FALSE(model_->results().report());
    EXPECT_FALSE(model_->transport().player());
    EXPECT_FALSE(model_->transport().origPlayer());
    EXPECT_FALSE(model_->results().stale());
}

// The engine of this tree behind a wrapper that can spoil the mix it wrote.
class SpoiltMix : public Renders {
protected:
    SpoiltMix() { setup_.engine = dir_.filePath("engine.sh"); }
    void SetUp() override {
        QFile script(dir_.filePath("engine.sh"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "\"$REAL_ZUVO_CLI\" \"$@\"; status=$?\n"
                     "out=; prev=\n"
                     "for a in \"$@\"; do [ \"$prev\" = --out ] && out=$a; prev=$a; done\n"
                     "[ -f \"$SPOIL_MIX\" ] && [ -n \"$out\" ] && printf junk > \"$out\"\n"
                     "exit $status\n");
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        qputenv("REAL_ZUVO_CLI", QFile::encodeName(testCli()));
        qputenv("SPOIL_MIX", QFile::encodeName(dir_.filePath("spoil")));
        Renders::SetUp();
    }
};

TEST_F(SpoiltMix, NewMixThatCannotBeOpenedReleasesTheOldPlayer) {
    start();
    model_->play();
    ASSERT_TRUE(model_->transport().playing());
    QFile(dir_.filePath("spoil")).open(QIODevice::WriteOnly);
    Track t = model_->tracks()[0];
    t.gainDb = -4;
    model_->commit(Change::edit(t));
    settle();
    EXPECT_EQ(model_->transport().player(), nullptr); // no stale audio under the new results
    EXPECT_FALSE(model_->transport().playing());
    EXPECT_EQ(model_->results().error(), ErrorToken(ErrorCode::Unknown));
    EXPECT_EQ(model_->results().renderSig(), model_->signature()); // the new report is in place
    EXPECT_EQ(logCount(QString("eroare gen %1: file: mix: ").arg(model_->generation())), 1);
    EXPECT_FALSE(model_->results().rendering());
}

TEST_F(Renders, ModelReleasedWhileRenderingIsLeftAlone) {
    start();
    Track t = model_->tracks()[0];
    t.gainDb = -5;
    model_->commit(Change::edit(t));
    while (!model_->results().rendering()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const int g = model_->generation();
    model_.reset(); // the running render ends on its own and applies nothing
    QTest::qWait(1500);
    EXPECT_EQ(logCount(QString("; gen %1").arg(g)), 0);
    EXPECT_TRUE(QDir(generation(g, "p")).exists());
}

TEST_F(Renders, SweepKeepsTheTwoNewestGenerationsAndForeignFolders) {
    // Beside the model's own folder, left by others: never touched.
    for (const char* name : {"1/p", "7", "notes"}) QDir().mkpath(dir_.filePath(QString("work/out/") + name));
    start();
    // In its own folder: 7 waits for the counter, a name that is no number
    // stays.
    for (const char* name : {"7", "notes"}) QDir().mkpath(renders() + "/" + name);
    Track t = model_->tracks()[0];
    for (int i = 1; i <= 2; ++i) {
        t.gainDb = -i;
        model_->commit(Change::edit(t));
        settle();
    }
    const int g = model_->generation();
    QStringList want{QString::number(g - 1), QString::number(g), "7", "notes"};
    want.sort();
    EXPECT_EQ(generations(), want);
    for (const char* name : {"1/p", "7", "notes"})
        EXPECT_TRUE(QDir(dir_.filePath(QString("work/out/") + name)).exists());
}

TEST_F(Renders, SourceWaveformsAreMadeOncePerKey) {
    std::vector<Track> tracks = fixtureTracks(fixtures_);
    Track twin = tracks[0];
    twin.id = "twin"; // same file, channels and trims: the same key
    tracks.push_back(twin);
    model_->commit(Change::replace(tracks));
    settle();
    EXPECT_EQ(logCount("sursă: 3 fișiere noi în "), 1);
    EXPECT_EQ(model_->results().srcWaves().at("twin")->key, model_->results().srcWaves().at("dialog")->key);
    const auto opened = model_->results().srcWaves().at("music");
    Track t = model_->tracks()[1];
    t.gainDb = -6;
    t.startSample += 4800;
    model_->commit(Change::edit(t));
    settle();
    EXPECT_EQ(logCount("[wave]"), 1);                            // no new wave job
    EXPECT_EQ(model_->results().srcWaves().at("music"), opened); // the same open file
    model_->removeTrack("twin");
    settle();
    EXPECT_EQ(model_->results().srcWaves().count("twin"), 0u);
}

TEST(Store, SupportFolderComesFromTheEnvironmentAndIsMade) {
    QTemporaryDir dir;
    qputenv("ZUVO_SUPPORT_DIR", QFile::encodeName(dir.filePath("a/b")));
    EXPECT_EQ(Store::supportDir(), dir.filePath("a/b"));
    EXPECT_TRUE(QDir(dir.filePath("a/b")).exists());
    QFile(dir.filePath("file")).open(QIODevice::WriteOnly);
    qputenv("ZUVO_SUPPORT_DIR", QFile::encodeName(dir.filePath("file/sub")));
    EXPECT_EQ(Store::supportDir(), dir.filePath("file/sub")); // cannot be made: still given
    qunsetenv("ZUVO_SUPPORT_DIR");
}

TEST_F(Edits, ClearingAsksFirstAndCancelKeepsEverything) {
    ScriptedDialogs dialogs;
    model_->setDialogs(&dialogs);
    Track a = track("a", dir_.filePath("a.wav"), Role::Dialogue, 0);
    model_->commit(Change::replace({a, track("b", dir_.filePath("b.wav"), Role::Music, 0)}).quiet());
    a.mute = true;
    model_->commit(Change::edit(a));
    model_->videoPart().monitor().restore(VideoRef{"/films/reel.mov", 0});
    dialogs.alertAnswers = {1};
    model_->confirmAndClear(Lang::en);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "Clear the project?");
    EXPECT_TRUE(dialogs.alerts[0].informative.startsWith("2 tracks and the reference video"));
    EXPECT_EQ(dialogs.alerts[0].buttons, (QStringList{"Clear", "Cancel"}));
    EXPECT_EQ(model_->tracks().size(), 2u);
    EXPECT_EQ(model_->undoHistory().undoStack().size(), 1u);
    EXPECT_TRUE(model_->videoPart().monitor().ref());
    EXPECT_EQ(logCount("golire anulată de utilizator"), 1);
    dialogs.alertAnswers = {0};
    model_->confirmAndClear(Lang::en);
    EXPECT_TRUE(model_->tracks().empty());
    EXPECT_TRUE(model_->undoHistory().undoStack().empty());
    EXPECT_FALSE(model_->videoPart().monitor().ref());
    EXPECT_EQ(logCount("proiect golit: 2 piste eliminate; originale și copii de lucru neatinse"), 1);
}

TEST_F(Edits, ClearingOneTrackAsksInTheSingular) {
    ScriptedDialogs dialogs;
    model_->setDialogs(&dialogs);
    model_->commit(Change::replace({track("a", dir_.filePath("a.wav"), Role::Dialogue, 0)}).quiet());
    dialogs.alertAnswers = {1, 1, 1};
    for (const Lang lang : kAllLangs) model_->confirmAndClear(lang);
    ASSERT_EQ(dialogs.alerts.size(), 3u);
    EXPECT_TRUE(dialogs.alerts[0].informative.startsWith(QString::fromUtf8("Se elimină din proiect 1 pistă și")));
    EXPECT_TRUE(dialogs.alerts[1].informative.startsWith("1 track and the reference video"));
    EXPECT_TRUE(dialogs.alerts[2].informative.startsWith("Se quitarán del proyecto 1 pista y"));
}

// Playback on a null output whose clock the test moves.
class Transport : public Renders {
protected:
    Transport() { setup_.output = Output::Null; }
};

TEST_F(Transport, SwitchingToTheOriginalKeepsThePositionAndItsLevel) {
    start();
    model_->commit(Change::toMaster(masterOn()));
    settle();
    ASSERT_TRUE(model_->transport().origPlayer());
    model_->play();
    ASSERT_TRUE(model_->transport().playing());
    advanceMs(50);
    const std::int64_t at = playback_->positionFrames();
    EXPECT_EQ(at, 2400);
    model_->transport().choose(Variant::Original);
    EXPECT_EQ(playback_->positionFrames(), at); // the other mix takes over at the next sample
    EXPECT_EQ(playback_->heard(), model_->transport().origPlayer());
    EXPECT_TRUE(model_->transport().origPlayer()->isPlaying());
    EXPECT_EQ(model_->transport().monitorDb(), model_->transport().gainOrig());
    advanceMs(50);
    QTest::qWait(60); // one transport tick
    EXPECT_EQ(model_->transport().playhead(), 4800);
    model_->transport().stop();
    EXPECT_FALSE(playback_->running());
    EXPECT_EQ(logCount("variantă Original la 0.050 s; redare=true; câștig "), 1);
    EXPECT_EQ(logCount("stop la 4800 eșantioane"), 1);
}
