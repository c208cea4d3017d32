// A Cancel of an import in the real main window, pressed in the status bar
// at a stage of an AIFF file's conversion that the import queue's seam
// stops at, or while an engine that runs until it is killed probes the
// copy: that file is not imported, whatever the conversion brought, its
// partial copy goes, and the notice names it and the files never started.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QSemaphore>
#include <QTest>

#include <atomic>

#include "model/import_queue.h"
#include "model/project_import.h"
#include "shell/tests/real_window.h"
#include "views/main_window/content_view.h"
#include "views/main_window/status_bar.h"

using namespace zuvo::app;
using zuvo::app::test::RealWindow;
using zuvo::app::test::writeScript;
using Stage = ImportQueue::ConvertStage;

namespace {

struct ImportCancelWindow : RealWindow {
    void startActive() { startActiveWindow(); }
    StatusBar* bar() const { return window()->content()->statusBar(); }
    void cancel() {
        ASSERT_EQ(bar()->state().kind, StatusState::Kind::import);
        QTest::mouseClick(bar()->cancelButton(), Qt::LeftButton);
    }
    QStringList imported() const {
        return QDir(dir.filePath(QStringLiteral("support/Imported")))
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

} // namespace

// Three AIFF files handed to the window, Cancel pressed during the second's
// import: once its header was read, before the decoding began; once its
// copy was all written, before it took its name; and while the engine
// probed its finished copy, which only a kill ends. The first is a track,
// the second and third are not, nothing of the second is left in
// "Imported" but a copy that was finished, and the notice names the second
// as cancelled and the third as never started.
TEST_F(ImportCancelWindow, ACancelDuringAnAiffConversionImportsNothingOfThatFile) {
    ASSERT_NO_FATAL_FAILURE(startActive());
    const QString media = dir.filePath(QStringLiteral("Interviuri"));
    QDir().mkpath(media);
    QList<QUrl> files;
    QStringList names;
    for (int i = 1; i <= 3; ++i) {
        const QString name = QStringLiteral("Interviu camera A, dublă %1.aif").arg(i);
        ASSERT_EQ(QProcess::execute("sox", {"-n", "-r", "48000", "-c", "2", "-b", "24", media + "/" + name, "synth",
                                            "2", "sine", "300"}),
                  0);
        files << QUrl::fromLocalFile(media + "/" + name);
        names << name;
    }
    // The real engine, but for the probe of the second file's copy: it says
    // it began, then runs until it is killed.
    const QString probing = dir.filePath(QStringLiteral("probing"));
    const QString probeHangs =
        writeScript(dir.filePath(QStringLiteral("engine-probe-hangs")),
                    "if [ \"$1\" = probe ]; then case \"$2\" in *' 2.wav') : > '" + QFile::encodeName(probing) +
                        "'; trap '' TERM; exec sleep 3600 ;; esac; fi\nexec '" + QByteArray(ZUVO_CLI) + "' \"$@\"\n");
    enum class At { HeaderRead, CopyWritten, Probe };
    for (const At at : {At::HeaderRead, At::CopyWritten, At::Probe}) {
        SCOPED_TRACE(at == At::HeaderRead ? "header read" : at == At::CopyWritten ? "copy written" : "probe");
        model->clearProject();
        QDir(dir.filePath(QStringLiteral("support/Imported"))).removeRecursively();
        // The second file's conversion stops at the stage: on this thread the
        // Cancel is pressed there; on the decoding's it waits for the Cancel.
        const Stage stage = at == At::HeaderRead ? Stage::HeaderRead : Stage::CopyWritten;
        int reached = 0;
        std::atomic<bool> waiting{false};
        QSemaphore cancelled;
        if (at != At::Probe) {
            model->imports().setConvertSeam([&](Stage now) {
                if (now != stage || ++reached != 2) return;
                if (stage == Stage::HeaderRead) {
                    cancel();
                    return;
                }
                waiting = true;
                EXPECT_TRUE(cancelled.tryAcquire(1, 60000)) << "the Cancel never came";
            });
        } else {
            qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(probeHangs));
        }
        importFiles(*model, files);
        if (at == At::CopyWritten) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.load(); }, 60000)) << "the second never converts";
            cancel();
            cancelled.release();
        } else if (at == At::Probe) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(probing); }, 60000)) << "the second never probes";
            cancel();
        }
        // The hanging probe's own end is an hour away: only its kill ends the import.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->imports().idle(); }, 60000));
        model->imports().setConvertSeam({});
        qputenv("ZUVO_ENGINE_PATH", ZUVO_CLI);
        ASSERT_EQ(model->tracks().size(), 1u) << "the cancelled file became a track";
        EXPECT_EQ(model->tracks()[0].source, files[0]);
        EXPECT_EQ(model->notice(), (Notice{K::importCancelled, names[1], {Notice{K::importNotStarted, names[2]}}}));
        const QStringList left = imported();
        ASSERT_EQ(left.size(), at == At::Probe ? 2 : 1) << left.join(", ").toStdString();
        EXPECT_EQ(left.filter(QStringLiteral("dublă 1")).size(), 1) << "the first file's copy";
        if (at == At::Probe) EXPECT_EQ(left.filter(QStringLiteral("dublă 2.wav")).size(), 1) << "the finished copy";
    }
}
