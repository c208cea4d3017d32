// The interactive mix export of the model with the engine built in this tree:
// the dialogs in order, the bundle on disk, cancellation, failures, preview
// mode, and the single-file export.

#include <cerrno>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "model/exporter.h"
#include "model/files/export_bundle.h"
#include "model/files/tests/scripted_dialogs.h"
#include "model/mix_export.h"
#include "model/project_model.h"
#include "model/records/summary.h"
#include "model/records/tests/test_tracks.h"
#include "model/render_results.h"
#include "model/renderer.h"
#include "model/tests/model_fixture.h"
#include "shell/core/settings.h"
#include "shell/core/tests/faulty_file_ops.h"
#include "shell/core/tests/test_files.h"

using namespace zuvo::app;

namespace {

// Drives the model's mix export from the dialogs to the files on disk, then compares the output
// folder, the stored error, the notice and the log with what the case expects. Dialog answers are
// scripted and must be queued before exportMix(), which blocks until the export ends. Cases that
// need a finished mix call start() first. Cases about cancelling or failing put an older export in
// place with oldExport() and afterwards check with expectOldExport() that it is untouched.
class Export : public ModelFixture {
protected:
    // Set in the constructor because googletest runs it before SetUp(). The language matters to
    // the tests: alert and error texts are compared word for word in English, while the log lines
    // are Romanian.
    Export() {
        setup_.persist = false;
        setup_.fixtures = true;
        setup_.lang = "en";
    }
    void SetUp() override {
        // Ends the set-up here when the base set-up fails fatally; a plain call would return and
        // carry on with a fixture that is not ready.
        ASSERT_NO_FATAL_FAILURE(ModelFixture::SetUp());
        out_ = dir_.filePath("out");
        // The folder starts empty, so whatever entries(out_) lists later was put there by the test
        // or by the export.
        QDir().mkpath(out_);
    }
    // The fixture tracks, rendered once.
    void start() {
        model_->commit(Change::replace(fixtureTracks(fixtures_)).quiet());
        // Waits for the render to end, so that the checks below, and the test that follows, read
        // the results of these tracks.
        QCoro::waitFor(model_->render());
        ASSERT_FALSE(model_->results().error());
        ASSERT_TRUE(model_->results().mixPath());
    }
    // waitFor() runs an event loop until the task is done. Nothing in the test body can act
    // meanwhile, so answers are queued beforehand and a cancel has to come from a signal handler.
    void exportMix() { QCoro::waitFor(model_->exporter().exportMix()); }
    // No stems render is left in the work folder or in a render folder.
    void expectNoStemsRender() {
        // Looks at two levels: the names directly in the work folder, then those inside each
        // folder of work/out. A leftover such as work/out/1b10328a/export-0a1b2c3d is found by the
        // second.
        QStringList left = entries(dir_.filePath("work"));
        for (const QString& folder : entries(dir_.filePath("work/out")))
            left += entries(dir_.filePath("work/out/" + folder));
        for (const QString& e : left) EXPECT_FALSE(e.startsWith("export-")) << e.toStdString();
    }
    // Just the WAV path is answered. The export derives its other parts from it: out/mix.wav
    // brings mix.json and, with stems, the folder mix_stems.
    void answerSave(bool stems) { dialogs_.saveAnswers.push_back(SaveAnswer{out_ + "/mix.wav", stems}); }
    void oldExport() {
        // The contents differ from anything a render writes, and a.wav is not the name of a
        // fixture stem, so a replaced file or a folder mixing old and new stems shows up in the
        // comparison.
        writeFile(out_ + "/mix.wav", "old wav");
        writeFile(out_ + "/mix.json", "old json");
        writeFile(out_ + "/mix_stems/a.wav", "old stem");
    }
    void expectOldExport() {
        // The list is compared whole, so a temporary file left beside the old export fails the
        // check just as a lost part does.
        EXPECT_EQ(entries(out_), (QStringList{"mix.json", "mix.wav", "mix_stems"}));
        EXPECT_EQ(readAll(out_ + "/mix.wav"), "old wav");
        EXPECT_EQ(readAll(out_ + "/mix.json"), "old json");
        EXPECT_EQ(entries(out_ + "/mix_stems"), QStringList{"a.wav"});
    }

    QString out_;
};

} // namespace

TEST_F(Export, WholeProjectWithStemsIntoAnEmptyFolder) {
    start();
    answerSave(true);
    exportMix();
    ASSERT_EQ(dialogs_.saves.size(), 1u);
    const SavePanel& panel = dialogs_.saves[0];
    EXPECT_EQ(panel.proposedName, "mix_zuvo.wav");
    EXPECT_EQ(panel.checkbox, QString("Also export the processed stems (one WAV per track, in the “…_stems” folder)"));
    // The box starts unticked; the scripted answer ticks it, and the exportStems setting checked
    // further down must have taken over that choice.
    EXPECT_FALSE(panel.checkboxOn);
    EXPECT_TRUE(dialogs_.alerts.empty());

    EXPECT_EQ(entries(out_), (QStringList{"mix.json", "mix.wav", "mix_stems"}));
    // The exported mix is byte for byte the one already rendered, and mix.json is the report.json
    // lying beside that render.
    EXPECT_EQ(readAll(out_ + "/mix.wav"), readAll(*model_->results().mixPath()));
    EXPECT_EQ(readAll(out_ + "/mix.json"),
              readAll(QFileInfo(*model_->results().mixPath()).absolutePath() + "/report.json"));
    EXPECT_EQ(entries(out_ + "/mix_stems"), (QStringList{"dialog.wav", "music.wav", "sfx.wav"}));
    EXPECT_EQ(model_->notice(), (Notice{K::exportDone, out_ + "/mix.wav"}));
    EXPECT_FALSE(model_->results().error());
    // After a finished export the export state is back at rest: no job and no progress may linger.
    EXPECT_FALSE(model_->mixExport().exporting());
    EXPECT_FALSE(model_->mixExport().job());
    EXPECT_FALSE(model_->mixExport().progress());
    EXPECT_EQ(settings_->boolean("exportStems"), true);
    EXPECT_TRUE(log().contains("pachet complet: mix.wav, mix.json, mix_stems"));
    // The sample count in the log line comes from the report of the render, so the line is built
    // here instead of being written out with a fixed number.
    EXPECT_TRUE(log().contains(QString("scris complet %1 (%2 eșantioane) + raport + stem-uri")
                                   .arg(out_ + "/mix.wav")
                                   .arg(model_->results().report()->interval_samples)));
    expectNoStemsRender();
}

TEST_F(Export, ReplaceAlertListsTheOtherPartsAndCancelChangesNothing) {
    start();
    oldExport();
    // Stems are declined although an old mix_stems folder exists. That is what makes the alert
    // announce that the folder goes to the Trash.
    answerSave(false);
    // An alert answer is the index of a button: with the buttons Replace and Cancel, 0 replaces
    // and 1 cancels.
    dialogs_.alertAnswers.push_back(1);
    exportMix();
    ASSERT_EQ(dialogs_.alerts.size(), 1u);
    EXPECT_EQ(dialogs_.alerts[0].message, "The export also replaces existing files");
    // mix.wav is missing from this list because it is the file chosen in the save panel; the alert
    // names the parts replaced besides it.
    EXPECT_EQ(dialogs_.alerts[0].informative,
              "• mix.json\n• mix_stems (the new export has no stems: the old folder goes to the Trash)\n\n"
              "Nothing changes until the new export is complete; if it fails or you cancel it, the "
              "existing files stay untouched.");
    EXPECT_EQ(dialogs_.alerts[0].buttons, (QStringList{"Replace", "Cancel"}));
    EXPECT_TRUE(log().contains("anulat la confirmarea înlocuirii ([\"mix.json\", \"mix_stems\"])"));
    // The stems choice is stored once the save panel is answered, even though the export is then
    // cancelled at the alert.
    EXPECT_EQ(settings_->boolean("exportStems"), false);
    expectOldExport();
    EXPECT_FALSE(model_->mixExport().exporting());
}

TEST_F(Export, OverZeroWarningComesFirstAndItsCancelShowsNoPanel) {
    const QString fx = dir_.filePath("fixtures");
    Track loud = track("music", fx + "/music_96k_stereo_f32.wav", Role::Music, 0);
    // A gain of 30 dB multiplies the samples by about 31.6, so a source peaking above -30 dBFS
    // ends up over 0 dBFS.
    loud.gainDb = 30;
    model_->commit(Change::replace({loud}).quiet());
    QCoro::waitFor(model_->render());
    // Checks the precondition: if this mix did not call for the warning, the missing alert below
    // would say nothing about the order of the dialogs.
    ASSERT_TRUE(overZeroWarning(model_->currentReport(), model_->master(), Lang::en));
    dialogs_.alertAnswers.push_back(1);
    exportMix();
    ASSERT_EQ(dialogs_.alerts.size(), 1u);
    EXPECT_EQ(dialogs_.alerts[0].message, "The mix exceeds 0 dBFS");
    EXPECT_EQ(dialogs_.alerts[0].buttons, (QStringList{"Export anyway (float 32)", "Cancel"}));
    // No save answer was queued either: the warning must stop the export before it asks for a
    // destination.
    EXPECT_TRUE(dialogs_.saves.empty());
    EXPECT_TRUE(log().contains("anulat la avertizarea de depășire 0 dBFS"));
}

TEST_F(Export, CancelledStemsRenderLeavesTheOldExport) {
    start();
    oldExport();
    answerSave(true);
    dialogs_.alertAnswers.push_back(0);
    // The cancel comes from inside the export's event loop, at a progress change. The check for a
    // job matters because progress may change while no job exists to be cancelled.
    QObject::connect(&model_->mixExport(), &parts::MixExport::changed, [this](parts::MixExport::Field f) {
        if (f == parts::MixExport::Field::Progress && model_->mixExport().job()) model_->mixExport().job()->cancel();
    });
    exportMix();
    expectOldExport();
    // A cancel by the user is not a failure: it is told by a notice, and the stored error stays
    // empty.
    EXPECT_FALSE(model_->results().error());
    EXPECT_EQ(model_->notice(), (Notice{K::exportCancelled, out_ + "/mix.wav"})) << "said in the window";
    EXPECT_TRUE(log().contains("anulat: exportul existent a rămas neschimbat; temporarele operației au fost șterse"));
    expectNoStemsRender();
}

TEST_F(Export, FailedCommitKeepsTheOldExportAndAnExportErrorDoesNotBlockTheNext) {
    start();
    oldExport();
    FaultyFileOps ops;
    // Fails the moves and lets the copies through, so the export breaks when it puts finished
    // files in place and not while it prepares them.
    ops.failKind = "move";
    model_->setFileOps(&ops);
    answerSave(false);
    dialogs_.alertAnswers.push_back(0);
    exportMix();
    expectOldExport();
    EXPECT_EQ(model_->results().error(), ErrorToken(ErrorCode::Export));
    // The two questions differ: blocked() also counts a failed export, while renderBlocked() asks
    // about the mix alone. The second export below starts with this error still stored.
    EXPECT_TRUE(model_->results().blocked());
    EXPECT_FALSE(model_->results().renderBlocked()) << "a failed export says nothing about the mix";
    EXPECT_TRUE(log().contains("EȘUAT, fișierele existente au rămas neschimbate: injected failure: move"));

    // With no kind set the same file operations work again. The old files are still there, so the
    // second export meets the Replace alert too and needs its own answer.
    ops.failKind.clear();
    answerSave(false);
    dialogs_.alertAnswers.push_back(0);
    exportMix();
    EXPECT_EQ(model_->notice(), (Notice{K::exportDone, out_ + "/mix.wav"}));
    EXPECT_EQ(readAll(out_ + "/mix.wav"), readAll(*model_->results().mixPath()));
}

// A stems render that fails says what it met, with the track it names, and
// does not block the next export; a failure that says nothing keeps the
// export's own text.
TEST_F(Export, AFailedStemsRenderSaysWhatHappened) {
    start();
    oldExport();
    // The name has 84 characters: 80 times d plus .wav. The message shortens it to 60: the first
    // 39, an ellipsis, and the last 20, which are 16 times d and .wav.
    const QString longName = QString(80, 'd') + ".wav";
    struct Case {
        const char* why;
        QByteArray line;
        QString en;
    };
    // Each line is the error event the failing engine prints, and en is the whole message shown
    // for it. Sizes use decimal units, so 2100000000 bytes read 2.1 GB. For the WAV limit,
    // 536870904 samples at 48000 a second are 11184.8 seconds, shown as 3:06:24 with the fraction
    // dropped.
    const Case cases[] = {
        {"no space",
         R"({"code":"E_IO","event":"error","message":"m","reason":"no_space","path":"/media/exports",)"
         R"("needed_bytes":2100000000,"free_bytes":350000000})",
         "Export failed: Not enough free space in /media/exports: the export needs 2.1 GB and 350 MB are free. "
         "Free some space on that disk and try again."},
        {"no space in the stems render's own folder: the work folder is named",
         R"({"code":"E_IO","event":"error","message":"m","reason":"no_space","path":")" +
             dir_.filePath("work/out/1b10328a/export-0a1b2c3d").toUtf8() +
             R"(","needed_bytes":2100000000,"free_bytes":350000000})",
         "Export failed: Not enough free space in " + dir_.filePath("work") +
             ": the export needs 2.1 GB and 350 MB are free. Free some space on that disk and try again."},
        {"a name too long",
         R"({"code":"E_IO","event":"error","message":"m","reason":"name_too_long","path":"/media/x/)" +
             longName.toUtf8() + R"("})",
         "Export failed: A file name is too long for the disk: " + QString(39, 'd') + "…" + QString(16, 'd') +
             ".wav. Give the track's file a shorter name and import it again."},
        {"a source that cannot be read",
         R"({"code":"E_IO","event":"error","message":"m","reason":"read","path":"/x/d.wav","track":"dialog"})",
         "Export failed: Track “dialog_44k1_mono_pcm24”: Cannot read an audio file of the project (missing, "
         "locked or not accessible). Remove the track or check the file."},
        {"the WAV limit",
         R"({"code":"E_IO","event":"error","message":"m","reason":"too_large","path":"/x/mix.wav",)"
         R"("max_samples":536870904})",
         "Export failed: The mix is longer than a WAV file can hold (4 GB): at most 3:06:24. Shorten the project "
         "or move its tracks closer together."},
        {"an engine that died without a word", "", "Export failed. Check the destination and the free space."},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The mix was rendered by start() before the engine is swapped, so the failure meets the
        // stems render and not the mix. The counter gives each case its own engine file.
        qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(failingEngine(dir_, QString("engine-%1").arg(++n), c.line)));
        // Stems must be asked for, since their render is what starts the failing engine. The old
        // export survives each round, so each round also answers the Replace alert.
        answerSave(true);
        dialogs_.alertAnswers.push_back(0);
        exportMix();
        expectOldExport();
        const std::optional<ErrorToken>& error = model_->results().error();
        ASSERT_TRUE(error) << c.why;
        EXPECT_TRUE(*error == ErrorCode::Export) << c.why;
        EXPECT_FALSE(model_->results().renderBlocked()) << c.why;
        // The engine names the track by its id, dialog; namingTrack() turns that into the label
        // the editor sees, dialog_44k1_mono_pcm24.
        EXPECT_EQ(humanError(namingTrack(*error, model_->tracks(), Lang::en), Lang::en), c.en) << c.why;
    }
}

namespace {

// A destination disk without room: copies into its folder fail as on a full
// disk, and it tells how little is free.
class FullDisk final : public FileOps {
public:
    QString folder;
    // The figure told for the folder, whatever the value of full. Clearing full lets copies
    // through while this number stays as it was.
    qint64 free = 0;
    bool full = true;
    FileStatus copyFile(const QString& from, const QString& to) override {
        // The added slash limits the match to paths inside the folder; a sibling such as out2 is
        // not caught. ENOSPC goes along with the text, and the export is expected to report the
        // reason as no_space.
        if (full && to.startsWith(folder + "/"))
            return FileError{"copiere în " + to + ": No space left on device", ENOSPC};
        return FileOps::copyFile(from, to);
    }
    // Answers for the folder itself and for no path below it. A query about a file inside would
    // get the real figure, and the expected 1000 bytes would not appear.
    std::optional<qint64> freeBytes(const QString& at) const override {
        return at == folder ? std::optional<qint64>(free) : FileOps::freeBytes(at);
    }
};

} // namespace

// An export that meets a full destination says so with the folder and the
// figures, leaves nothing there, and its retry exports to the same place
// with the same stems choice without asking again.
TEST_F(Export, AFullDestinationSaysWhereAndItsRetryExportsThere) {
    start();
    FullDisk disk;
    disk.folder = out_;
    disk.free = 1000;
    model_->setFileOps(&disk);
    answerSave(true);
    exportMix();
    ASSERT_TRUE(model_->results().error());
    const ErrorToken failed = *model_->results().error();
    EXPECT_TRUE(failed == ErrorCode::Export);
    const QString mix = *model_->results().mixPath();
    // The space expected in the error is the size of the mix plus that of its report; the stems
    // asked for are not part of this figure.
    const qint64 needed = QFileInfo(mix).size() + QFileInfo(QFileInfo(mix).absolutePath() + "/report.json").size();
    EXPECT_EQ(failed.cause().reason, "no_space");
    EXPECT_EQ(failed.cause().path, out_);
    EXPECT_EQ(failed.cause().neededBytes, std::uint64_t(needed));
    EXPECT_EQ(failed.cause().freeBytes, 1000u);
    EXPECT_TRUE(humanError(failed, Lang::en)
                    .startsWith("Export failed: Not enough free space in " + out_ + ": the export needs "))
        << humanError(failed, Lang::en).toStdString();
    EXPECT_EQ(entries(out_), QStringList{}) << "nothing half-written";
    EXPECT_TRUE(model_->exporter().canRetry());

    // The disk still reports 1000 free bytes, less than the export needs, yet the retry must
    // succeed: the copy decides, not the figure told beforehand.
    disk.full = false;
    const std::size_t panels = dialogs_.saves.size();
    QCoro::waitFor(model_->exporter().retryExport());
    EXPECT_EQ(dialogs_.saves.size(), panels) << "the retry asks for no destination";
    EXPECT_FALSE(model_->results().error());
    EXPECT_EQ(model_->notice(), (Notice{K::exportDone, out_ + "/mix.wav"}));
    // The stems folder is here although nobody was asked again, which shows that the retry kept
    // the stems choice along with the path.
    EXPECT_EQ(entries(out_), (QStringList{"mix.json", "mix.wav", "mix_stems"}));
    EXPECT_FALSE(model_->exporter().canRetry()) << "nothing left to retry";
}

TEST_F(Export, RenderErrorStopsTheExportAndSaysWhy) {
    // Nothing is rendered beforehand, so the export itself has to render and meets the missing
    // file there.
    model_->commit(Change::replace({track("gone", dir_.filePath("gone.wav"), Role::Dialogue, 0)}).quiet());
    dialogs_.alertAnswers.push_back(0);
    exportMix();
    ASSERT_TRUE(model_->results().error());
    ASSERT_EQ(dialogs_.alerts.size(), 1u);
    EXPECT_EQ(dialogs_.alerts[0].message, "The export did not start");
    // The alert shows the same text as the error that stays stored in the results, so the two
    // cannot tell different stories.
    EXPECT_EQ(dialogs_.alerts[0].informative, humanError(*model_->results().error(), Lang::en));
    EXPECT_TRUE(dialogs_.saves.empty());
    EXPECT_TRUE(log().contains("nu s-a exportat: " + model_->results().error()->text()));
}

TEST_F(Export, PreviewModeExportsTheWholeProjectAndComesBack) {
    start();
    // Taken before preview mode is switched on, because the preview render replaces the report
    // with one of the shorter length.
    const std::int64_t whole = model_->results().report()->interval_samples;
    model_->setPreview(true);
    QCoro::waitFor(model_->render());
    // Runs the export twice in preview mode, first confirmed, then cancelled at the save panel by
    // an empty answer. Both ways must lead back to the preview. The panels add up over the rounds,
    // hence one and then two.
    for (bool confirm : {true, false}) {
        if (confirm) answerSave(false);
        else dialogs_.saveAnswers.push_back(std::nullopt);
        exportMix();
        EXPECT_EQ(dialogs_.saves.size(), confirm ? 1u : 2u);
        EXPECT_TRUE(model_->preview());
        EXPECT_FALSE(model_->mixExport().exporting());
        // The preview render queued at the end of the export.
        QCoreApplication::processEvents();
        // Comes after the pending events are handled: the queued preview render has to be under
        // way before waiting for the model to settle makes sense.
        QCoro::waitFor(model_->settled());
        EXPECT_EQ(model_->results().report()->interval_samples, Renderer::kPreviewSamples);
    }
    const Json exported = Json::parse(readAll(out_ + "/mix.json").toStdString());
    // The second round wrote nothing, so mix.json is still that of the confirmed export, and it
    // must describe the whole project and not the preview.
    EXPECT_EQ(exported["interval_samples"].get<std::int64_t>(), whole);
}

TEST_F(Export, SingleFileExport) {
    // This export asks nothing and returns a status. With no mix rendered yet it answers with the
    // error missing and leaves the folder empty.
    const ExportStatus nothingRendered = model_->exporter().writeExport(out_ + "/a.wav");
    ASSERT_FALSE(nothingRendered.ok());
    EXPECT_EQ(nothingRendered.error().text, "missing");
    start();
    ASSERT_TRUE(model_->exporter().writeExport(out_ + "/a.wav").ok());
    EXPECT_EQ(entries(out_), (QStringList{"a.json", "a.wav"}));
    // Without a report beside the mix the export still succeeds and just writes no JSON: b.wav
    // arrives alone, while a.json remains from the call before.
    QFile::remove(QFileInfo(*model_->results().mixPath()).absolutePath() + "/report.json");
    ASSERT_TRUE(model_->exporter().writeExport(out_ + "/b.wav").ok());
    EXPECT_EQ(entries(out_), (QStringList{"a.json", "a.wav", "b.wav"}));
}
