// The project model against the engine built in this tree (ZUVO_TEST_CLI)
// and its fixture files: renders, waveforms and the transport.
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
#include "model/import_queue.h"
#include "model/project_import.h"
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

namespace {

// The ASSERT needs a void function and returns only from this helper, so a file that cannot be
// opened marks the test failed while its caller goes on. Truncate drops older content, and the
// bytes are complete on disk once f closes at the end of the scope.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// Fixture that renders real audio with the engine of this tree. setup_ is filled in the
// constructor because GoogleTest runs the constructors, base first, before SetUp. A derived
// fixture can therefore replace one field in its own constructor and keep the others.
class Renders : public ModelTest {
protected:
    Renders() {
        setup_.engine = testCli();
        setup_.fixtures = true;
    }
    // Starts with the fixture tracks rendered once.
    void start() {
        // The commit asks for the render and settle() waits for its end, so the checks below see
        // finished results. The ASSERTs leave only start(), not the test that called it.
        model_->commit(Change::replace(fixtureTracks(fixtures_)));
        settle();
        ASSERT_EQ(model_->results().error(), std::nullopt);
        ASSERT_TRUE(model_->results().report());
    }
    // Works on a copy: the model keeps its settings until the caller commits the result with
    // Change::toMaster. The other master values stay as they are, so only the switch differs.
    MasterSettings masterOn() {
        MasterSettings m = model_->master();
        m.on = true;
        return m;
    }
};

// With no processing on, a separate original would sound the same as the mix, so none is rendered
// and there is nothing to switch to. The log counts at the end show how much work was done, which
// the results alone would not tell.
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
    // The interval can begin before sample 0. At 48000 samples a second, -4800 is a tenth of a
    // second ahead of it.
    EXPECT_EQ(model_->results().fullStart(), -4800);
    EXPECT_EQ(model_->results().fullLen(), model_->results().report()->interval_samples);
    EXPECT_EQ(model_->transport().player()->frames(), model_->results().report()->interval_samples);
    EXPECT_GT(model_->transport().mixPeakDb(), -20);
    EXPECT_EQ(model_->results().srcWaves().size(), 3u);
    EXPECT_EQ(model_->results().procWaves().size(), 3u);
    EXPECT_EQ(model_->results().procWaveSig(), model_->signature());
    // A generation keeps its mix under "p" and its original under "o", so a folder "o" that does
    // not exist shows that no second render ran.
    EXPECT_FALSE(QDir(generation(1, "o")).exists());
    EXPECT_EQ(logCount("[render]"), 1);
    EXPECT_EQ(logCount("eșantioane; vârf "), 1);
    EXPECT_EQ(logCount("; previzualizare=false; gen 1"), 1);
    EXPECT_EQ(logCount("pistă dialog rol=dialogue module="), 1);
    // One chain line for each of the three fixture tracks, but a single wave line, because one job
    // makes the waveforms of all three files.
    EXPECT_EQ(logCount("[chain]"), 3);
    EXPECT_EQ(logCount("[wave]"), 1);
    EXPECT_EQ(logCount("sursă: 3 fișiere noi în "), 1);
    EXPECT_EQ(logCount("[compare]"), 0);
}

// Six edits reach the model while at most one render runs. The test tells the generations apart by
// their log lines: a finished one has a result line, the overtaken one a cancel line.
TEST_F(Renders, BurstOfEditsAppliesOnlyTheNewestGenerationAndCancelsTheRunningOne) {
    start();
    Track t = model_->tracks()[1];
    // One render running in the engine when the burst starts.
    t.gainDb = -1;
    model_->commit(Change::edit(t));
    while (!model_->results().rendering()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // Taken only after the loop above has seen a render start. Read straight after the commit, the
    // number might belong to a render still waiting to run, and the check for its cancel line
    // would prove nothing.
    const int running = model_->generation();
    // The loop never returns to the event loop, so the values -2 to -6 arrive in one go and only
    // -6 is left to render.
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
    // An upper bound rather than an exact count: the cancelled generation may or may not have left
    // a folder. The newest one has to be there, since the player reads from it.
    EXPECT_LE(kept.size(), 2);
    EXPECT_TRUE(kept.contains(QString::number(model_->generation())));
}

// Walks one project through four states: processing on, another master value, another mix,
// processing off. The count of "Original gata: " goes 1, 1, 2, which shows when the original was
// made again.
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
    // The expected gains come from the same matchLevels call on the same two sets of levels, so
    // the test checks that the transport uses them, not the formula itself.
    EXPECT_DOUBLE_EQ(model_->transport().gainProc(), want.processedDb);
    EXPECT_DOUBLE_EQ(model_->transport().gainOrig(), want.originalDb);
    EXPECT_EQ(model_->transport().levelsMatched(), want.matched);
    // The volume of a player joins two values, the gain of its variant and the listening level.
    // Both players are checked because each has a gain of its own.
    EXPECT_FLOAT_EQ(model_->transport().player()->volume(),
                    playerVolume(want.processedDb, model_->transport().listenDb()));
    EXPECT_FLOAT_EQ(model_->transport().origPlayer()->volume(),
                    playerVolume(want.originalDb, model_->transport().listenDb()));
    // Choosing a variant must also move the monitor gain, or the level match would be lost at the
    // switch.
    model_->transport().choose(Variant::Original);
    EXPECT_EQ(model_->transport().monitorDb(), model_->transport().gainOrig());
    model_->transport().choose(Variant::Processed);
    EXPECT_EQ(model_->transport().monitorDb(), model_->transport().gainProc());

    // A master change alone costs one render: the original is still known.
    MasterSettings m = model_->master();
    // The depth belongs to the master, which the original does not pass through. The tracks are
    // unchanged, so the original made before still fits.
    m.depthDb = -12;
    model_->commit(Change::toMaster(m));
    settle();
    // The newest generation has no original of its own, yet origReady() holds: the transport goes
    // on with the one from the earlier generation.
    EXPECT_FALSE(QDir(generation(model_->generation(), "o")).exists());
    EXPECT_TRUE(model_->transport().origReady());
    EXPECT_EQ(logCount("Original gata: "), 1);

    // A mix change makes it unknown again.
    Track t = model_->tracks()[0];
    // A track's gain goes into both mixes, so the known original no longer matches and the count
    // rises from 1 to 2.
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

// Undo has to bring back the results as well as the tracks: the signature of the render must equal
// the one taken before the edit, and after redo that of the edited state.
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
    // The peaks name their muted tracks by id, which shows that the redone mute reached the render
    // and not just the track list.
    EXPECT_EQ(model_->results().peaks()->muted, QStringList{"sfx"});
}

// Preview shortens what is rendered and played, while fullStart() and fullLen() go on describing
// the whole project. They are saved before the switch, because afterwards the report holds only
// the window.
TEST_F(Renders, PreviewRendersOnlyItsWindowAndKeepsTheFullInterval) {
    start();
    const std::int64_t fullStart = model_->results().fullStart();
    const std::int64_t fullLen = model_->results().fullLen();
    // Processing is turned on so that there is an original, whose length is checked at the end.
    // Both mixes must cover the same window, or a switch between them would land at different
    // places.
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

// Follows a play from being held to being heard, then the limits of the playhead, then a cancel
// with and without a running render.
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
    // Far beyond the end, the playhead stops at the last sample, interval_samples - 1, since
    // samples count from 0. The skip below goes as far the other way and stops at 0.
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
    // Must come after rendering() has turned true: as the call further up shows, a cancel with
    // nothing running changes nothing, and the checks below would fail.
    model_->cancelRender();
    EXPECT_TRUE(model_->results().cancelNote());
    EXPECT_TRUE(model_->results().stale());
    EXPECT_FALSE(model_->results().rendering());
    settle(); // a new render after the cancel brings fresh results
    // Two calls to cancelRender() but one line in the log, because the idle one is not recorded.
    EXPECT_EQ(logCount("anulat de utilizator"), 1);
}

// A play held for a render ends with it when it brings no mix (a render
// that fails, a project emptied before its render ran) and with Clear
// project. The notice goes, and the next render's mix does not play by
// itself.
TEST_F(Renders, AHeldPlayEndsWithARenderThatBringsNoMix) {
    const std::vector<Track> tracks = fixtureTracks(fixtures_);
    // The first track points to a file that does not exist, so this list is accepted by the commit
    // and fails only when it is rendered.
    std::vector<Track> vanished = tracks;
    vanished[0].url = QUrl::fromLocalFile(dir_.filePath("vanished.wav"));
    const struct {
        const char* name;
        std::vector<Track> held; // the tracks a play was held for
        std::function<void()> then;
    } rows[] = {
        {"a failed render", vanished, [] {}},
        {"the project emptied", tracks, [&] { model_->commit(Change::replace({})); }},
        {"Clear project", tracks, [&] { model_->clearProject(); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts without a mix. With the one left by the row before, play() could start
        // at once and would never be held.
        model_->clearProject();
        settle();
        model_->commit(Change::replace(r.held));
        model_->play();
        ASSERT_TRUE(model_->transport().playPending());
        r.then();
        settle();
        EXPECT_FALSE(model_->transport().playPending());
        // Another notice may stand here, for example about the failed render. Only the one that
        // asks the user to wait must be gone.
        EXPECT_FALSE(model_->notice() && model_->notice()->key == K::playNotReady);
        // A good render at the end is the real proof: a hold that was merely hidden would start
        // playing as soon as this mix arrives.
        model_->commit(Change::replace(tracks));
        settle();
        ASSERT_TRUE(model_->results().report());
        EXPECT_FALSE(model_->transport().playing()) << "played by itself";
    }
}

// A play asked for while files are still importing waits for the mix their
// tracks bring; one asked for during an import that brings no track holds
// nothing once the import ends.
TEST_F(Renders, APlayDuringAnImportWaitsForTheMixItsTracksBring) {
    // Clears the project, starts an import and asks for play before the event loop has run, so no
    // track is there yet and the play can wait only for the import. It returns when the queue is
    // idle and a render that followed has ended.
    const auto importAndPlay = [&](const QString& file) {
        model_->clearProject();
        settle();
        importFiles(*model_, {QUrl::fromLocalFile(file)});
        model_->play();
        EXPECT_TRUE(model_->transport().playPending());
        ASSERT_TRUE(model_->notice());
        EXPECT_EQ(model_->notice()->key, K::playNotReady);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model_->imports().idle(); }, 60000));
        settle();
    };
    importAndPlay(fixtures_ + "/sfx_48k_mono_pcm16.wav");
    EXPECT_TRUE(model_->transport().playing());
    model_->transport().stop();

    const QString notAudio = path("notes.wav");
    QFile file(notAudio);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length 12 is given because the text holds zero bytes, where the constructor without a
    // length would stop. The size field, 0x24 or 36, fits the file: 12 + 32 = 44 bytes, less the 8
    // before the counted part.
    file.write(QByteArray("RIFF\x24\0\0\0WAVE", 12) + QByteArray(32, 'x')); // a header, no sound
    file.close();
    // Here the import ends without a track, so no render follows that could end the hold. The end
    // of the import has to do it.
    importAndPlay(notAudio);
    EXPECT_TRUE(model_->tracks().empty());
    EXPECT_FALSE(model_->transport().playPending());
    EXPECT_FALSE(model_->notice() && model_->notice()->key == K::playNotReady);
    model_->commit(Change::replace(fixtureTracks(fixtures_)));
    settle();
    ASSERT_TRUE(model_->results().report());
    EXPECT_FALSE(model_->transport().playing()) << "played by itself";
}

// The token carries the file's name without its folder. The old report stays readable, but
// currentReport() gives nothing, since that report belongs to the tracks before the change.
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
    // A value other than the default, so that the comparison below would notice a track that was
    // rebuilt from its file name instead of kept as saved.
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
    // Moving the file back changes nothing in the model, so the render is asked for directly.
    // waitFor runs the event loop until the task is done.
    QCoro::waitFor(model_->render()); // the banner's Retry
    settle();
    EXPECT_EQ(model_->results().error(), std::nullopt);
    ASSERT_TRUE(model_->results().report());
    EXPECT_EQ(model_->results().report()->tracks.size(), 3u);
    EXPECT_EQ(model_->results().srcWaves().count("sfx"), 1u);
}

// The waveform file is a cache named by its key, so whatever stands in its place has to give way
// to a new file within one refresh, with one log line that says what was done.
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
    // Each row puts one kind of obstacle at the path and names the log text expected for it. Four
    // rows share the same text.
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
        // Takes away the good file that the previous row's refresh made, so the damage does not
        // meet it. mkfifo and link would fail on a path that exists.
        QFile::remove(file);
        c.damage();
        const int saidBefore = logCount(c.said);
        ProjectModel other(false, *settings_);
        other.commit(Change::replace(model_->tracks()).quiet());
        QCoro::waitFor(other.refreshSourceWaves());
        // Compared with the count taken just before the refresh, because the log grows over all
        // rows and several of them write the same text.
        EXPECT_EQ(logCount(c.said), saidBefore + 1) << c.name;
        ASSERT_EQ(other.results().srcWaves().count("dialog"), 1u) << c.name;
        EXPECT_EQ(other.results().srcWaves().at("dialog")->key, key) << c.name;
        // isFile() follows links, so isSymLink() is asked too: the new waveform must be a file of
        // its own, not something written through a link.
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

// Tracks are removed one at a time, with processing on so that both players exist. Once the list
// is empty there is nothing to render, so the results are dropped and not marked stale.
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
    // Only the path is set here; the script is written in SetUp. The base constructor has already
    // put the real engine in this field, and this assignment replaces it.
    SpoiltMix() { setup_.engine = dir_.filePath("engine.sh"); }
    void SetUp() override {
        QFile script(dir_.filePath("engine.sh"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Passes all arguments to the real engine and keeps its exit status. It then finds the
        // argument after --out and, if the spoil file exists, overwrites that output with junk.
        // Ending with the engine's own status makes the render look successful, so the damage
        // shows only when the mix is opened.
        script.write("#!/bin/sh\n"
                     "\"$REAL_ZUVO_CLI\" \"$@\"; status=$?\n"
                     "out=; prev=\n"
                     "for a in \"$@\"; do [ \"$prev\" = --out ] && out=$a; prev=$a; done\n"
                     "[ -f \"$SPOIL_MIX\" ] && [ -n \"$out\" ] && printf junk > \"$out\"\n"
                     "exit $status\n");
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        // The script gets both paths from the environment it inherits. They are set, and the
        // script made executable, before the base SetUp, so all is ready before any render.
        qputenv("REAL_ZUVO_CLI", QFile::encodeName(testCli()));
        qputenv("SPOIL_MIX", QFile::encodeName(dir_.filePath("spoil")));
        Renders::SetUp();
    }
};

TEST_F(SpoiltMix, NewMixThatCannotBeOpenedReleasesTheOldPlayer) {
    start();
    model_->play();
    ASSERT_TRUE(model_->transport().playing());
    // Creating this empty file is the switch: renders from now on have their mix spoilt, while the
    // one from start() stays whole and is playing.
    QFile(dir_.filePath("spoil")).open(QIODevice::WriteOnly);
    Track t = model_->tracks()[0];
    t.gainDb = -4;
    model_->commit(Change::edit(t));
    settle();
    EXPECT_EQ(model_->transport().player(), nullptr); // no stale audio under the new results
    EXPECT_FALSE(model_->transport().playing());
    EXPECT_EQ(model_->results().error(), ErrorToken(ErrorCode::Unknown));
    // The engine wrote its report as usual, so the results are those of the new state even though
    // the mix is unusable. That is why the old player cannot stay: it would play the previous gain
    // beside the new report.
    EXPECT_EQ(model_->results().renderSig(), model_->signature()); // the new report is in place
    EXPECT_EQ(logCount(QString("eroare gen %1: file: mix: ").arg(model_->generation())), 1);
    EXPECT_FALSE(model_->results().rendering());
}

// Destroys the model while its render is in the engine. What completes afterwards must not touch
// the model that is gone.
TEST_F(Renders, ModelReleasedWhileRenderingIsLeftAlone) {
    start();
    Track t = model_->tracks()[0];
    t.gainDb = -5;
    model_->commit(Change::edit(t));
    while (!model_->results().rendering()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const int g = model_->generation();
    model_.reset(); // the running render ends on its own and applies nothing
    // Gives the engine time to end and runs the event loop meanwhile, so that a late completion
    // would be delivered here and show itself by a crash or a result line.
    QTest::qWait(1500);
    EXPECT_EQ(logCount(QString("; gen %1").arg(g)), 0);
    EXPECT_TRUE(QDir(generation(g, "p")).exists());
}

// The sweep may remove only older generations in the model's own folder. The names "7" and "notes"
// are put both inside and beside it, so a sweep that is too wide is seen in either place.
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
    // Two edits follow the first render, so g - 1 and g are theirs and the generation of start()
    // must be gone. The 7 is higher than the counter and so does not count as old.
    QStringList want{QString::number(g - 1), QString::number(g), "7", "notes"};
    want.sort();
    EXPECT_EQ(generations(), want);
    for (const char* name : {"1/p", "7", "notes"})
        EXPECT_TRUE(QDir(dir_.filePath(QString("work/out/") + name)).exists());
}

// Four tracks but three keys, so the job makes three files. Later edits are judged by the key as
// well: only what enters it may cost a new waveform.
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
    // Neither the gain nor the place on the timeline changes which samples of the file are used,
    // so the key stays the same.
    t.startSample += 4800;
    model_->commit(Change::edit(t));
    settle();
    EXPECT_EQ(logCount("[wave]"), 1);                            // no new wave job
    EXPECT_EQ(model_->results().srcWaves().at("music"), opened); // the same open file
    // The twin's entry goes although its key is still in use by "dialog": the map is kept by track
    // id, not by key.
    model_->removeTrack("twin");
    settle();
    EXPECT_EQ(model_->results().srcWaves().count("twin"), 0u);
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
    // 50 ms at 48000 frames a second are 2400 frames.
    EXPECT_EQ(at, 2400);
    model_->transport().choose(Variant::Original);
    EXPECT_EQ(playback_->positionFrames(), at); // the other mix takes over at the next sample
    EXPECT_EQ(playback_->heard(), model_->transport().origPlayer());
    EXPECT_TRUE(model_->transport().origPlayer()->isPlaying());
    EXPECT_EQ(model_->transport().monitorDb(), model_->transport().gainOrig());
    advanceMs(50);
    // advanceMs moves the output's clock, but the playhead is refreshed by a timer, which needs
    // the event loop to run for real time. After the second 50 ms it shows 2400 + 2400 = 4800.
    QTest::qWait(60); // one transport tick
    EXPECT_EQ(model_->transport().playhead(), 4800);
    model_->transport().stop();
    EXPECT_FALSE(playback_->running());
    // The log gives the switch in seconds, 2400 / 48000 = 0.050, and the stop in samples, so the
    // two lines confirm both positions again.
    EXPECT_EQ(logCount("variantă Original la 0.050 s; redare=true; câștig "), 1);
    EXPECT_EQ(logCount("stop la 4800 eșantioane"), 1);
}
