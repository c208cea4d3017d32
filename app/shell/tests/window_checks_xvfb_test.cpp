// Checks in the real main window on an X server (run under xvfb-run) of
// what the editor is shown: the question before a project replaces work
// whose file changed since, with grabs of each window or alert checked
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
#include "shell/app_menus.h"
#include "shell/base/lang.h"
#include "shell/qt_dialogs.h"
#include "shell/shortcut_action.h"
#include "shell/tests/real_window.h"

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
