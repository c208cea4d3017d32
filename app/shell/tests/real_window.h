// The real main window of the application for tests on an X server: the
// application started on a model in a temporary folder, the engine's
// fixture tracks, the Help menu's documents, grabs of the window in every
// style, the alerts it shows, and an engine that fails every job.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "model/project_model.h"
#include "shell/core/settings.h"
#include "shell/shortcut_center.h"
#include "shell/theme/system_scheme.h"
#include "shell/zuvo_app.h"
#include "views/main_window/content_view.h"
#include "views/main_window/main_window.h"
#include "views/main_window/toolbar.h"

namespace zuvo::app::test {

inline const QString kArtefacts = QStringLiteral(ZUVO_VIEWS_ARTEFACTS);

struct RealWindow : ::testing::Test {
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    SystemScheme scheme{ColorScheme::light, nullptr};
    std::unique_ptr<ProjectModel> model;
    std::unique_ptr<ShortcutCenter> center;
    std::unique_ptr<ZuvoApp> app;

    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under xvfb-run";
        folders();
    }
    void folders() {
        qputenv("ZUVO_SUPPORT_DIR", QFile::encodeName(dir.filePath(QStringLiteral("support"))));
        qputenv("ZUVO_WORK_DIR", QFile::encodeName(dir.filePath(QStringLiteral("work"))));
        qputenv("ZUVO_ENGINE_PATH", ZUVO_CLI);
        qputenv("ZUVO_NO_RESTORE", "1");
        settings.setText(QStringLiteral("lang"), QStringLiteral("en"));
    }
    void TearDown() override {
        app.reset();
        center.reset();
        model.reset();
        qunsetenv("ZUVO_RESOURCES_DIR");
    }
    // `before` sees the model before the window exists.
    void start(const std::function<void(ProjectModel&)>& before = {}) {
        model = std::make_unique<ProjectModel>(false, settings);
        if (before) before(*model);
        center = std::make_unique<ShortcutCenter>(settings);
        app = std::make_unique<ZuvoApp>(settings, *model, *center, scheme);
        app->start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app->mainWindow()));
    }
    // start(), the window at its opening size and active, where the keys
    // reach it.
    void startActiveWindow(const std::function<void(ProjectModel&)>& before = {}) {
        ASSERT_NO_FATAL_FAILURE(start(before));
        window()->resize(1100, 720);
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window())) << "keys reach only the active window";
    }
    MainWindow* window() const { return app->mainWindow(); }
    ToolbarRow* toolbar() const { return window()->content()->toolbar()->current(); }

    void grabAll(const QString& name) {
        for (const char* direction : {"console", "cabina"})
            for (const char* appearance : {"light", "dark"}) {
                settings.setText(QStringLiteral("direction"), QString::fromLatin1(direction));
                settings.setText(QStringLiteral("appearance"), QString::fromLatin1(appearance));
                QTest::qWait(50);
                QDir().mkpath(kArtefacts);
                const QString file =
                    QStringLiteral("%1/window_%2_%3_%4.png")
                        .arg(kArtefacts, name, QString::fromLatin1(direction), QString::fromLatin1(appearance));
                EXPECT_TRUE(window()->grab().save(file)) << file.toStdString();
            }
    }

    // The Help menu's manual and notices in a folder of a long path, which
    // ZUVO_RESOURCES_DIR names until the test ends: the folder.
    QString helpDocuments() {
        const QString docs = dir.filePath(QStringLiteral("Proiecte/Interviu_Maria_Popescu_camera_A_take_3_") +
                                          QString(80, QLatin1Char('x')) + QStringLiteral("/share/ZUVO"));
        for (const QString& name :
             {QStringLiteral("/Manual/ZUVO_Manual_RO.pdf"), QStringLiteral("/THIRD_PARTY_NOTICES.txt")}) {
            QDir().mkpath(QFileInfo(docs + name).absolutePath());
            QFile file(docs + name);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        qputenv("ZUVO_RESOURCES_DIR", QFile::encodeName(docs));
        return docs;
    }

    std::vector<Track> fixtureTracks() {
        const QString fixtures = dir.filePath(QStringLiteral("fixtures"));
        QProcess cli;
        cli.start(QString::fromLocal8Bit(ZUVO_CLI), {"fixtures", "--dir", fixtures});
        EXPECT_TRUE(cli.waitForFinished(60000));
        EXPECT_EQ(cli.exitCode(), 0);
        const auto track = [&](const char* id, const char* file, Role role, qint64 start) {
            Track t;
            t.id = id;
            t.url = QUrl::fromLocalFile(fixtures + "/" + file);
            t.role = role;
            t.startSample = start;
            return t;
        };
        return {track("dialog", "dialog_44k1_mono_pcm24.wav", Role::Dialogue, 0),
                track("music", "music_96k_stereo_f32.wav", Role::Music, 24000),
                track("sfx", "sfx_48k_mono_pcm16.wav", Role::Sfx, -4800)};
    }
};

// The file of the grab named `name` in the folder ZUVO_GRABS names
// (tools/window-grabs.sh); empty when it names none.
inline QString grabFile(const QString& name) {
    const QString out = qEnvironmentVariable("ZUVO_GRABS");
    if (out.isEmpty()) return {};
    QDir().mkpath(out);
    return out + "/" + name + ".png";
}

// A grab of `widget` for review by eye, when ZUVO_GRABS names a folder.
inline void saveGrab(QWidget* widget, const QString& name) {
    if (const QString file = grabFile(name); !file.isEmpty()) {
        EXPECT_TRUE(widget->grab().save(file)) << file.toStdString();
    }
}

// Runs `act` and takes the alert it shows on screen within `waitMs` (its
// title and text; empty when none showed), grabbed into `grabFile` unless
// that is empty, and closes it without an answer.
inline QString alertShownBy(const std::function<void()>& act, const QString& grabFile, int waitMs = 0) {
    QString shown;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        poll.stop();
        shown = box->text() + "\n" + box->informativeText();
        if (!grabFile.isEmpty()) {
            QTest::qWait(100);
            EXPECT_TRUE(box->grab().save(grabFile)) << grabFile.toStdString();
        }
        box->reject();
    });
    poll.start();
    act();
    if (waitMs > 0) QTest::qWaitFor([&] { return !shown.isEmpty(); }, waitMs);
    return shown;
}

// The shell script `body` at `path`, which its owner may run; `path`.
inline QString writeScript(const QString& path, const QByteArray& body) {
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n" + body);
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// A stand-in for the desktop's opener ("xdg-open") in `folder`, first on
// PATH, that ends with `status`; returns the PATH before it.
inline QByteArray openerOnPath(const QString& folder, int status) {
    QDir().mkpath(folder);
    writeScript(folder + "/xdg-open", "exit " + QByteArray::number(status) + "\n");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(folder) + ":" + path);
    return path;
}

// An engine whose renders run until the line "cancel" comes, then end as
// cancelled; its other jobs are the real engine's.
inline QString engineUntilCancel(const QString& path) {
    return writeScript(path, "if [ \"$1\" = render ]; then read line; exit 130; fi\nexec '" + QByteArray(ZUVO_CLI) +
                                 "' \"$@\"\n");
}

// An engine that fails every job with `line` on standard error.
inline QString failingEngine(const QString& path, const QByteArray& line) {
    return writeScript(path, "cat >&2 <<'LINE'\n" + line + "\nLINE\nexit 2\n");
}

} // namespace zuvo::app::test
