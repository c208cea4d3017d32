// The project model's edits and undo, without an engine (every render ends
// with "missing").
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
#include "model/tests/model_test.h"
#include "model/transport.h"
#include "model/undo_history.h"
#include "model/video_part.h"
#include "model/view_state.h"
#include "model/wave_map.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"

using namespace zuvo::app;

// ---- Edits and undo (no engine: every render ends with "missing")

class Edits : public ModelTest {};

// Of the three stored values only the listening level is taken up by a new model. The wave zoom
// and wave mode start from their initial values whatever the settings hold.
TEST_F(Edits, NoUserDefaultsGiveTheInitialViewSettings) {
    EXPECT_EQ(model_->viewState().waveMode(), WaveMode::Source);
    EXPECT_EQ(model_->viewState().waveVZoom(), 1);
    EXPECT_EQ(model_->transport().listenDb(), 0);
    settings_->setNumber("waveVZoom", 0.25);
    settings_->setText("waveMode", "Processed");
    settings_->setInteger("listenDb", -7);
    // A second model on the same settings, because stored values are taken up when a model is
    // built.
    ProjectModel again(false, *settings_);
    EXPECT_EQ(again.viewState().waveVZoom(), 1);
    EXPECT_EQ(again.viewState().waveMode(), WaveMode::Source);
    EXPECT_EQ(again.transport().listenDb(), -7);
}

// The model keeps the exact level while the store gets a whole number: -6.6 stays -6.6 in the
// transport and is stored as -7. Converting NaN, an infinity or 1e300 to an integer is undefined
// in C++, so these have to be stopped before the store.
TEST_F(Edits, ListeningLevelIsStoredRoundedAndNonsenseNeverReachesTheStore) {
    model_->transport().setListenDb(-6.6);
    EXPECT_EQ(model_->transport().listenDb(), -6.6);
    EXPECT_EQ(settings_->integer("listenDb"), -7);
    // NaN is ignored and the earlier level stays. Values that are too large, infinities included,
    // are held to the limit on their side.
    model_->transport().setListenDb(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(model_->transport().listenDb(), -6.6);
    model_->transport().setListenDb(1e300);
    EXPECT_EQ(model_->transport().listenDb(), parts::Transport::kListenLimitDb);
    model_->transport().setListenDb(-std::numeric_limits<double>::infinity());
    EXPECT_EQ(settings_->integer("listenDb"), -static_cast<qint64>(parts::Transport::kListenLimitDb));
}

// Twelve commits between beginEdit() and endEdit() become one undo step. It holds one entry per
// changed track, from its state before the group to its state at the end, and the master's change.
TEST_F(Edits, DragGroupIsOneStepAndUndoRedoRestoreTracksAndMasterExactly) {
    const Track a = track("a", dir_.filePath("a.wav"), Role::Dialogue, 100);
    const Track b = track("b", dir_.filePath("b.wav"), Role::Music, 0);
    model_->commit(Change::replace({a, b}).quiet());
    const MasterSettings m0 = model_->master();

    model_->beginEdit();
    for (int i = 1; i <= 10; ++i) {
        // Each move starts from the model's current track, not from `a`, so that what earlier
        // commits changed in it, such as `startDefault`, is carried along.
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
    // This refers into the undo stack, and undo() below takes the step off it, so it must not be
    // used after that call.
    const UndoItem& step = model_->undoHistory().undoStack()[0];
    EXPECT_EQ(step.label, "mutare");
    ASSERT_EQ(step.tracks.size(), 2u);
    EXPECT_EQ(step.tracks[0].before, a);
    // The last move has i = 10, so the position is 100 + 10 * 480 = 4900. The nine positions
    // between leave no trace in the step.
    EXPECT_EQ(step.tracks[0].after.startSample, 100 + 4800);
    EXPECT_EQ(step.tracks[0].after.startDefault, 100); // the position before the first move
    ASSERT_TRUE(step.master);
    const std::vector<Track> after = model_->tracks();

    model_->undo();
    // Whole tracks are compared, so undo must also take back the `startDefault` that the first
    // move set.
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
    // The second edit brings back the original track. endEdit() records the difference between the
    // start and the end of the group, and here there is none.
    model_->commit(Change::edit(a));
    model_->endEdit("nimic");
    model_->commit(Change::edit(a)); // equal: no step
    EXPECT_TRUE(model_->undoHistory().undoStack().empty());
    EXPECT_EQ(logCount("înregistrat"), 0);

    model_->commit(Change::edit(t));
    model_->beginEdit();
    model_->undo(); // ignored inside a group
    // The step from before the group is still there, which shows that undo() took nothing while
    // the group was open.
    EXPECT_EQ(model_->undoHistory().undoStack().size(), 1u);
    model_->undoHistory().clear(); // abandons the group
    EXPECT_TRUE(!model_->undoHistory().canRedo() && !model_->undoHistory().canUndo());
    model_->endEdit("x"); // unmatched: nothing
    EXPECT_TRUE(model_->undoHistory().undoStack().empty());
}

TEST_F(Edits, CommitGivesAddedTracksFreeIdsAndFollowsItsUndoPolicy) {
    int tracksChanged = 0;
    // Counts only the notices about tracks, so that other fields changing with a commit do not
    // disturb the comparison below.
    QObject::connect(model_.get(), &ProjectModel::changed,
                     [&](ModelField f) { tracksChanged += f == ModelField::Tracks; });
    const Track a = track("a", dir_.filePath("a.wav"), Role::Dialogue, 0);
    // An added track whose id is taken gets "_" appended until the id is free. The first keeps
    // "a", the second becomes "a_", and the next append finds both taken and gives "a__". The ids
    // come back in the order of the tracks.
    EXPECT_EQ(model_->commit(Change::append({a, a})), (QStringList{"a", "a_"}));
    EXPECT_EQ(model_->commit(Change::append({a})), (QStringList{"a__"}));
    EXPECT_TRUE(model_->undoHistory().undoStack().empty()) << "appends record no step";

    Track louder = model_->tracks()[1];
    louder.gainDb = 3;
    model_->commit(Change::edit(louder));
    ASSERT_EQ(model_->undoHistory().undoStack().size(), 1u);
    // A commit outside a group records its own step, under the default label for a track edit.
    EXPECT_EQ(model_->undoHistory().undoStack()[0].label, "pistă");

    Track gone = a;
    gone.id = "gone";
    const int before = tracksChanged;
    // An edit finds its track by id. With an unknown id it adds nothing, records no step and sends
    // no notice.
    model_->commit(Change::edit(gone));                 // no such track
    model_->commit(Change::edit(model_->tracks()[0]));  // unchanged
    model_->commit(Change::toMaster(model_->master())); // unchanged
    EXPECT_EQ(tracksChanged, before) << "a change that changes nothing notifies nothing";
    EXPECT_EQ(model_->undoHistory().undoStack().size(), 1u);

    Change clear = Change::replace({a});
    // The undo policy is part of the change and can be set before the commit. Clear empties the
    // history along with the replacement.
    clear.undo = Change::Undo::Clear;
    model_->commit(std::move(clear));
    EXPECT_TRUE(model_->undoHistory().undoStack().empty());
    // Once the tracks are replaced and the history is empty, "a_" and "a__" are free again.
    EXPECT_EQ(model_->takenTrackIds(), (QSet<QString>{"a"}));
}

TEST_F(Edits, StackKeepsThreeHundredStepsAndANewStepDropsRedo) {
    Track a = track("a", dir_.filePath("a.wav"), Role::Dialogue, 0);
    model_->commit(Change::replace({a}).quiet());
    for (int i = 1; i <= 301; ++i) {
        // Each gain differs from the one before, since an edit that changes nothing records no
        // step.
        a.gainDb = i;
        model_->commit(Change::edit(a));
    }
    ASSERT_EQ(model_->undoHistory().undoStack().size(), 300u);
    // The 301st step pushes out the oldest, which went to gain 1. The oldest one left therefore
    // starts at 1, and undo can no longer go back past it.
    EXPECT_EQ(model_->undoHistory().undoStack().front().tracks[0].before.gainDb, 1); // the first step is gone
    model_->undo();
    EXPECT_EQ(model_->tracks()[0].gainDb, 300);
    a.gainDb = -1;
    // This edit follows an undo, so the undone step to gain 301 is dropped and the redo() below
    // has nothing to do.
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
    // Removing the selected track selects the first one left, or none when the project is empty.
    // The removal itself is not an undo step, so the undo() below does not bring tracks back.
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
    // The notices hold track names and setting names in the app's language, so it is fixed before
    // anything is compared.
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
    // The recorded step is about the pair as one track. After the split there are two halves in
    // its place, so neither undo nor redo can apply it.
    splitPair(*model_, "amb");
    const std::vector<Track> halves = model_->tracks();
    ASSERT_EQ(halves.size(), 2u);

    model_->undo();
    EXPECT_EQ(model_->notice(), (Notice{K::undoSkipped, quieter.trackName(Lang::en)}));
    EXPECT_EQ(model_->tracks(), halves) << "nothing to give back";
    EXPECT_FALSE(model_->undoHistory().canUndo()) << "the step is taken all the same";
    // The notice is cleared before each further action, so that one left over from before cannot
    // pass for a new one.
    model_->setNotice(std::nullopt);
    model_->redo();
    EXPECT_EQ(model_->notice(), (Notice{K::redoSkipped, pair.trackName(Lang::en)}));

    // The halves now differ in level and in mute. The join keeps the left half's settings, and the
    // notice lists the two that the right half loses.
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

    // Steps are taken back newest first: the right half's mute, then the left half's level. Both
    // are used up, and the joined track stays as it is.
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
    // The log line is counted once although setPreview(true) is called twice: turning on a preview
    // that is already on does nothing.
    model_->setPreview(true); // no second anchoring
    EXPECT_EQ(logCount("previzualizare=true start=0"), 1);
    model_->setPreview(false);
    // Unlike a repeated setPreview(true), this call anchors the window again, and logs it with its
    // own line.
    model_->previewFromCursor();
    EXPECT_EQ(logCount("reancorat la 0"), 1);
}

TEST_F(Edits, NoEngineIsReportedAsMissingAndResultsStayStale) {
    model_->commit(Change::replace({track("a", dir_.filePath("a.wav"), Role::Dialogue, 0)}));
    // The render ends in the background, so its outcome is read only after settling.
    settle();
    EXPECT_EQ(model_->results().error(), ErrorToken(ErrorCode::NoEngine));
    EXPECT_FALSE(model_->results().rendering());
    // A failed render stops but brings no new result, so the results stay stale and the processed
    // sound still counts as updating. It does not count as blocked.
    EXPECT_TRUE(model_->results().stale());
    EXPECT_FALSE(model_->results().blocked());
    EXPECT_TRUE(model_->results().processedUpdating());
}

TEST_F(Edits, QueriesFollowTheirRules) {
    Track music = track("m", dir_.filePath("gone/m.wav"), Role::Music, 0);
    Track sfx = track("s", dir_.filePath("gone/s.wav"), Role::Sfx, 0);
    // The two sources are in different folders but share a file name, and the error lists names
    // without folders.
    sfx.source = QUrl::fromLocalFile("/elsewhere/m.wav");
    model_->commit(Change::replace({music, sfx}).quiet());
    EXPECT_FALSE(model_->hasProcessing());
    // Both files are called m.wav: one name, once.
    EXPECT_EQ(missingFilesToken(model_->tracks()), ErrorToken(ErrorCode::Missing, "m.wav"));
    // The key ends with the interval, written as -1,-1 when there is none and as 10,20 for the
    // interval given further down.
    EXPECT_TRUE(origKey(model_->tracks(), std::nullopt).endsWith("@-1,-1"));
    music.clean = CleanMode::Gentle;
    const QString sigBefore = model_->signature();
    music.startDefault = 5; // never part of the signature
    // Copied from the model because `music` already has its clean mode changed. This way
    // `startDefault` is the one difference the signature could react to.
    Track sameAsBefore = model_->tracks()[0];
    sameAsBefore.startDefault = 5;
    model_->commit(Change::replace({sameAsBefore, sfx}).quiet());
    EXPECT_EQ(model_->signature(), sigBefore);
    model_->commit(Change::replace({music, sfx}).quiet());
    EXPECT_TRUE(model_->hasProcessing());
    sfx.solo = true;
    model_->commit(Change::replace({music, sfx}).quiet());
    // With `sfx` on solo, the last field of the music's entry turns true while the soloed track's
    // own stays false.
    EXPECT_TRUE(origKey(model_->tracks(), RenderInterval{10, 20}).contains("|0.0|0+-1|f0/0|true;"));
    EXPECT_TRUE(origKey(model_->tracks(), RenderInterval{10, 20}).endsWith("|false@10,20"));
    music.side = PairSide::Left;
    sfx.side = PairSide::Right;
    model_->commit(Change::replace({music, sfx}).quiet());
    // The side of a pair sets the position field: 0.0 becomes -1.0 for the left half and 1.0 for
    // the right.
    EXPECT_TRUE(origKey(model_->tracks(), std::nullopt).contains("|-1.0|0+-1|f0/0|true;"));
    EXPECT_TRUE(origKey(model_->tracks(), std::nullopt).contains("|1.0|0+-1|f0/0|false@"));
}

// ---- Renders with the real engine

TEST(Store, SupportFolderComesFromTheEnvironmentAndIsMade) {
    // The support folder is made on request, parents included: neither "a" nor "b" exists before
    // the call.
    QTemporaryDir dir;
    qputenv("ZUVO_SUPPORT_DIR", QFile::encodeName(dir.filePath("a/b")));
    EXPECT_EQ(Store::supportDir(), dir.filePath("a/b"));
    EXPECT_TRUE(QDir(dir.filePath("a/b")).exists());
    // An ordinary file takes the name "file", so no folder can be made beneath it.
    QFile(dir.filePath("file")).open(QIODevice::WriteOnly);
    qputenv("ZUVO_SUPPORT_DIR", QFile::encodeName(dir.filePath("file/sub")));
    EXPECT_EQ(Store::supportDir(), dir.filePath("file/sub")); // cannot be made: still given
    // The environment is shared by all tests in the process, so the variable must not outlast this
    // one.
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
    // Answers are positions in the alert's button list: 1 is Cancel and 0 is Clear.
    dialogs.alertAnswers = {1};
    model_->confirmAndClear(Lang::en);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "Clear the project?");
    EXPECT_TRUE(dialogs.alerts[0].informative.startsWith("2 tracks and the reference video"));
    EXPECT_EQ(dialogs.alerts[0].buttons, (QStringList{"Clear", "Cancel"}));
    EXPECT_EQ(model_->tracks().size(), 2u);
    // Cancelling keeps the undo history as well as the tracks and the video. Clearing empties all
    // three, so it cannot be undone.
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

// The question names what goes: the tracks (one in the singular), the
// reference video, or both.
TEST_F(Edits, ClearingNamesWhatItRemoves) {
    ScriptedDialogs dialogs;
    model_->setDialogs(&dialogs);
    struct Case {
        int tracks;
        bool video;
        Lang lang;
        const char* starts;
    };
    // The cases cover one track and several, tracks alone, the video alone and both together, with
    // the wording of each language.
    const Case cases[] = {
        {1, false, Lang::ro, "Se elimină din proiect 1 pistă. Fișierele"},
        {1, false, Lang::en, "1 track will be removed from the project."},
        {1, false, Lang::es, "Se quitarán del proyecto 1 pista. Tus"},
        {2, false, Lang::en, "2 tracks will be removed from the project."},
        {1, true, Lang::en, "1 track and the reference video will be removed"},
        {0, true, Lang::ro, "Se elimină din proiect video-ul de referință."},
        {0, true, Lang::en, "The reference video will be removed from the project."},
        {0, true, Lang::es, "Se quitará del proyecto el vídeo de referencia."},
    };
    for (const Case& c : cases) {
        std::vector<Track> tracks;
        for (int i = 0; i < c.tracks; ++i)
            tracks.push_back(track(QString::number(i), dir_.filePath(QString("%1.wav").arg(i)), Role::Dialogue, 0));
        model_->commit(Change::replace(tracks).quiet());
        // The model is shared by all cases, so a case without a video has to remove the one an
        // earlier case may have left.
        model_->videoPart().monitor().restore(c.video ? std::optional(VideoRef{"/films/reel.mov", 0}) : std::nullopt);
        // Each question is answered with Cancel, as only its text matters here. The alerts pile up
        // over the cases, so the latest is the last in the list.
        dialogs.alertAnswers = {1};
        model_->confirmAndClear(c.lang);
        ASSERT_FALSE(dialogs.alerts.empty());
        const QString told = dialogs.alerts.back().informative;
        EXPECT_TRUE(told.startsWith(QString::fromUtf8(c.starts))) << told.toStdString();
        // The start of the text alone would not show a video mentioned further on. Both spellings
        // are looked for because the Spanish word has an accent.
        EXPECT_EQ(told.contains("video") || told.contains("vídeo"), c.video) << told.toStdString();
    }
}
