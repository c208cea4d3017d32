// Checks in the real main window on an X server (run under xvfb-run) of
// what the editor is shown: the question before a project replaces work
// whose file changed since, a render's progress and Cancel beside a notice,
// with grabs of each window or alert checked
// written when ZUVO_GRABS names a folder (tools/window-grabs.sh).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

#include "model/records/project_file.h"
#include "model/render_results.h"
#include "shell/app_menus.h"
#include "shell/base/lang.h"
#include "shell/qt_dialogs.h"
#include "shell/shortcut_action.h"
#include "shell/tests/real_window.h"
#include "views/common/busy_widgets.h"
#include "views/main_window/content_view.h"
#include "views/main_window/status_bar.h"

using namespace zuvo::app;
using zuvo::app::test::RealWindow;

namespace {

// Saves to and opens the files it is given; its alerts are Qt's, on screen.
class PanelDialogs final : public Dialogs {
public:
    std::optional<SaveAnswer> save(const SavePanel&) override { return SaveAnswer{saveTo}; }
    std::optional<QString> open(const OpenPanel&) override { return openFile; }
    int alert(const Alert& alert) override { return onScreen_.alert(alert); }
    QString saveTo;
    QString openFile;

private:
    QtDialogs onScreen_;
};

QString grabsFolder() { return qEnvironmentVariable("ZUVO_GRABS"); }

void saveGrab(QWidget* widget, const QString& name) {
    const QString out = grabsFolder();
    if (out.isEmpty()) return;
    QDir().mkpath(out);
    EXPECT_TRUE(widget->grab().save(out + "/" + name + ".png")) << name.toStdString();
}

// Runs `act` and takes the alert it shows on screen within `waitMs` (its
// title and text; empty when none showed), grabbed as `grab`, and closes it
// without an answer.
QString alertShownBy(const std::function<void()>& act, const QString& grab, int waitMs = 0) {
    QString shown;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        poll.stop();
        shown = box->text() + "\n" + box->informativeText();
        saveGrab(box, grab);
        box->reject();
    });
    poll.start();
    act();
    if (waitMs > 0) QTest::qWaitFor([&] { return !shown.isEmpty(); }, waitMs);
    return shown;
}

void writeProject(const QString& path, const std::vector<Track>& tracks) {
    ProjectFile doc;
    doc.tracks = tracks;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(doc.encode());
}

QStringList idsOf(const std::vector<Track>& tracks) {
    QStringList ids;
    for (const Track& t : tracks) ids << t.id;
    return ids;
}

} // namespace

// Tracks saved as a project whose file another program then moves, removes
// or rewrites are not the file's any more: Open project asks before it
// replaces them, within the same run as after a restart.
TEST_F(RealWindow, OpenProjectAsksWhenTheSavedFileIsGoneOrChanged) {
    start();
    PanelDialogs dialogs;
    model->setDialogs(&dialogs);
    const std::vector<Track> tracks = fixtureTracks();
    const QString job = dir.filePath(QStringLiteral("job.zuvo"));
    const QString next = dir.filePath(QStringLiteral("Interviu Maria Popescu, montaj final.zuvo"));
    writeProject(next, {tracks[2]});
    const struct {
        const char* name;
        const char* lang;
        std::function<void()> change; // to job.zuvo, after the save
        bool asked;
    } cases[] = {
        {"moved", "es", [&] { ASSERT_TRUE(QFile::rename(job, dir.filePath(QStringLiteral("moved.zuvo")))); }, true},
        {"removed", "ro", [&] { ASSERT_TRUE(QFile::remove(job)); }, true},
        {"rewritten", "en", [&] { writeProject(job, {tracks[1]}); }, true},
        {"as saved", "en", [] {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setText(QStringLiteral("lang"), QString::fromLatin1(c.lang));
        window()->resize(1100, 720);
        model->commit(Change::replace(tracks).quiet());
        dialogs.saveTo = job;
        app->menus()->actionItem(ShortcutAction::saveProject)->trigger();
        ASSERT_TRUE(QFile::exists(job));
        c.change();
        dialogs.openFile = next;
        const QString shown =
            alertShownBy([&] { app->menus()->actionItem(ShortcutAction::openProject)->trigger(); },
                         QStringLiteral("open_project_file_%1_%2").arg(QString::fromLatin1(c.name), c.lang));
        const Lang lang = langFromSetting(QString::fromLatin1(c.lang));
        if (c.asked) {
            EXPECT_TRUE(shown.contains(L(K::openUnsavedTitle, lang))) << shown.toStdString();
            EXPECT_EQ(idsOf(model->tracks()), idsOf(tracks)) << "cancelled: the tracks stay";
        } else {
            EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
            EXPECT_EQ(idsOf(model->tracks()), QStringList{tracks[2].id});
        }
        QFile::remove(job);
    }
}

// A notice never hides a running render: a project opened over another
// renders with its progress bar, its percent and Cancel beside the notice
// that it was opened, in each language at the opening size and maximised,
// and Cancel stops it.
TEST_F(RealWindow, ARenderKeepsItsBarAndCancelBesideANotice) {
    start();
    const std::vector<Track> tracks = fixtureTracks();
    // An engine whose renders take their time.
    QFile slow(dir.filePath(QStringLiteral("engine-slow")));
    ASSERT_TRUE(slow.open(QIODevice::WriteOnly));
    slow.write("#!/bin/sh\n[ \"$1\" = render ] && sleep 60\nexec '" + QByteArray(ZUVO_CLI) + "' \"$@\"\n");
    slow.close();
    slow.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(slow.fileName()));
    ProjectFile doc;
    doc.tracks = tracks;
    const QString project =
        dir.filePath(QStringLiteral("Interviu Maria Popescu, camera A, montaj final pentru client.zuvo"));
    StatusBar* bar = window()->content()->statusBar();
    const QSize maximised = window()->screen()->availableGeometry().size();
    for (const char* lang : {"ro", "en", "es"})
        for (const QSize size : {QSize(1100, 720), maximised}) {
            SCOPED_TRACE(std::string(lang) + (size == maximised ? " maximised" : " at the opening size"));
            settings.setText(QStringLiteral("lang"), QString::fromLatin1(lang));
            window()->resize(size);
            model->apply(doc.encode(), project);
            ASSERT_TRUE(QTest::qWaitFor([&] { return model->results().rendering(); }, 10000));
            QTest::qWait(150);
            const Lang shown = langFromSetting(QString::fromLatin1(lang));
            EXPECT_EQ(bar->state().kind, StatusState::Kind::render);
            EXPECT_TRUE(bar->noticeButton()->isVisible());
            EXPECT_TRUE(bar->noticeButton()->text().contains(L(K::projectOpened, shown)))
                << bar->noticeButton()->text().toStdString();
            EXPECT_TRUE(bar->progressBar()->isVisible());
            EXPECT_TRUE(bar->findChild<ToneLabel*>(QStringLiteral("stateText"))->isVisible());
            ASSERT_TRUE(bar->cancelButton()->isVisible());
            // All of it within the bar, left of the version.
            for (QWidget* item :
                 std::initializer_list<QWidget*>{bar->progressBar(), bar->cancelButton(), bar->noticeButton()}) {
                EXPECT_GT(item->width(), 0);
                EXPECT_LE(item->geometry().right(), bar->versionLabel()->geometry().left());
            }
            saveGrab(window(),
                     QStringLiteral("render_beside_notice_%1_%2").arg(lang, size == maximised ? "max" : "opening"));
            QTest::mouseClick(bar->cancelButton(), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !model->results().rendering(); }, 10000));
            EXPECT_TRUE(model->results().cancelNote());
        }
}
