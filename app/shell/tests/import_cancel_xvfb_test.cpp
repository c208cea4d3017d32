// A Cancel of an import in the real main window, pressed in the status bar
// at a stage of an AIFF file's conversion that the import queue's seam
// stops at: that file is not imported, whatever the conversion brought, its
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
using Stage = ImportQueue::ConvertStage;

namespace {

struct ImportCancelWindow : RealWindow {
    void startActive() {
        start();
        window()->resize(1100, 720);
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    }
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
// conversion: once its header was read, before the decoding began, and once
// its copy was all written, before it took its name. The first is a track,
// the second and third are not, nothing of the second is left in
// "Imported", and the notice names the second as cancelled and the third as
// never started.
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
    for (const Stage stage : {Stage::HeaderRead, Stage::CopyWritten}) {
        SCOPED_TRACE(stage == Stage::HeaderRead ? "header read" : "copy written");
        model->clearProject();
        QDir(dir.filePath(QStringLiteral("support/Imported"))).removeRecursively();
        // The second file's conversion stops at the stage: on this thread the
        // Cancel is pressed there; on the decoding's it waits for the Cancel.
        int reached = 0;
        std::atomic<bool> waiting{false};
        QSemaphore cancelled;
        model->imports().setConvertSeam([&](Stage at) {
            if (at != stage || ++reached != 2) return;
            if (stage == Stage::HeaderRead) {
                cancel();
                return;
            }
            waiting = true;
            EXPECT_TRUE(cancelled.tryAcquire(1, 60000)) << "the Cancel never came";
        });
        importFiles(*model, files);
        if (stage == Stage::CopyWritten) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.load(); }, 60000)) << "the second never converts";
            cancel();
            cancelled.release();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->imports().idle(); }, 60000));
        model->imports().setConvertSeam({});
        ASSERT_EQ(model->tracks().size(), 1u) << "the cancelled file became a track";
        EXPECT_EQ(model->tracks()[0].source, files[0]);
        EXPECT_EQ(model->notice(), (Notice{K::importCancelled, names[1], {Notice{K::importNotStarted, names[2]}}}));
        const QStringList left = imported();
        ASSERT_EQ(left.size(), 1) << left.join(", ").toStdString();
        EXPECT_TRUE(left[0].contains(QStringLiteral("dublă 1"))) << "only the first file's copy";
    }
}
