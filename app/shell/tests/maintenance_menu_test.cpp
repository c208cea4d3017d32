// The Help menu's maintenance items in the running application: the
// diagnostics export, the manual with its Romanian fallback, the notices,
// their disabled state without documents, documents nothing can open, and
// the uninstaller's question.
#include "shell/zuvo_app.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "base/app_version.h"
#include "model/files/tests/scripted_dialogs.h"
#include "model/project_model.h"
#include "shell/app_menus.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"
#include "shell/shortcut_center.h"
#include "shell/theme/system_scheme.h"

using namespace zuvo::app;

namespace {

void writeFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4");
}

QString menuLogText() {
    QFile f(Log::url());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct MaintenanceMenu : ::testing::Test {
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    SystemScheme scheme{ColorScheme::light, nullptr};
    ScriptedDialogs dialogs;
    std::unique_ptr<ProjectModel> model;
    std::unique_ptr<ShortcutCenter> center;
    std::unique_ptr<ZuvoApp> app;
    QString docs;
    QByteArray oldHome = qgetenv("HOME");
    QByteArray oldPath = qgetenv("PATH");

    void SetUp() override {
        // The uninstaller lists what it finds in the home folder.
        qputenv("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
        docs = dir.filePath(QStringLiteral("share/ZUVO"));
        qputenv("ZUVO_SUPPORT_DIR", QFile::encodeName(dir.filePath(QStringLiteral("support"))));
        qputenv("ZUVO_RESOURCES_DIR", QFile::encodeName(docs));
        qputenv("ZUVO_NO_RESTORE", "");
        qputenv("ZUVO_UPDATE_URL", "http://127.0.0.1:9/feed.json");
        // The desktop's opener: a stand-in that notes what it is asked to
        // open, waits while "wait" is there, and ends with the status
        // written in "status" (0 without it).
        const QString bin = dir.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        QFile opener(bin + "/xdg-open");
        EXPECT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QFile::encodeName(openedList()) + "'\n[ -e '" +
                     QFile::encodeName(dir.filePath(QStringLiteral("wait"))) + "' ] && sleep 30\nexit $(cat '" +
                     QFile::encodeName(dir.filePath(QStringLiteral("status"))) + "' 2>/dev/null || echo 0)\n");
        opener.close();
        opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", QFile::encodeName(bin) + ":" + oldPath);
        model = std::make_unique<ProjectModel>(false, settings);
        center = std::make_unique<ShortcutCenter>(settings);
        app = std::make_unique<ZuvoApp>(settings, *model, *center, scheme);
        app->setDialogs(dialogs);
        app->start();
    }
    void TearDown() override {
        app.reset();
        qunsetenv("ZUVO_RESOURCES_DIR");
        qunsetenv("ZUVO_UPDATE_URL");
        qputenv("HOME", oldHome);
        qputenv("PATH", oldPath);
    }
    AppMenus& menus() { return *app->menus(); }
    QString openedList() const { return dir.filePath(QStringLiteral("opened")); }
    // What the opener was asked to open, once it has been asked `count` times.
    QStringList opened(qsizetype count) {
        QStringList lines;
        QTest::qWaitFor(
            [&] {
                QFile f(openedList());
                lines = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                                    : QStringList();
                return lines.size() >= count;
            },
            10000);
        return lines;
    }
    // Until the log holds `line`, at most 10 s.
    static bool logged(const QString& line) {
        return QTest::qWaitFor([&] { return menuLogText().contains(line); }, 10000);
    }
};

} // namespace

TEST_F(MaintenanceMenu, ManualFallsBackToRomanianAndItemsFollowTheDocuments) {
    settings.setText("lang", "en");
    menus().refresh();
    EXPECT_EQ(menus().manualItem()->text(), "User manual (PDF)");
    EXPECT_EQ(menus().noticesItem()->text(), "Third-party components");
    EXPECT_FALSE(menus().manualItem()->isEnabled());
    EXPECT_FALSE(menus().noticesItem()->isEnabled());

    // Only the Romanian manual: the English item opens it.
    writeFile(docs + "/Manual/ZUVO_Manual_RO.pdf");
    writeFile(docs + "/THIRD_PARTY_NOTICES.txt");
    menus().refresh();
    ASSERT_TRUE(menus().manualItem()->isEnabled());
    ASSERT_TRUE(menus().noticesItem()->isEnabled());
    menus().manualItem()->trigger();
    EXPECT_TRUE(logged("[manual] s=" + Log::session() + " deschis ZUVO_Manual_RO.pdf"));
    menus().noticesItem()->trigger();
    EXPECT_TRUE(logged("[ajutor] s=" + Log::session() + " deschis THIRD_PARTY_NOTICES.txt"));
    EXPECT_EQ(opened(2), (QStringList{docs + "/Manual/ZUVO_Manual_RO.pdf", docs + "/THIRD_PARTY_NOTICES.txt"}));
    EXPECT_TRUE(dialogs.alerts.empty());

    // The language's own manual wins once it is there.
    writeFile(docs + "/Manual/ZUVO_Manual_EN.pdf");
    menus().manualItem()->trigger();
    EXPECT_EQ(opened(3).value(2), docs + "/Manual/ZUVO_Manual_EN.pdf");

    // Spanish without any manual: disabled again.
    QDir(docs).removeRecursively();
    settings.setText("lang", "es");
    EXPECT_EQ(menus().manualItem()->text(), "Manual de usuario (PDF)");
    EXPECT_FALSE(menus().manualItem()->isEnabled());
    EXPECT_FALSE(menus().noticesItem()->isEnabled());
}

// A document the desktop does not open, however its opener refuses (an exit
// status of 3 when no application handles the type, any other status, no
// opener to start), is named in an alert with its path, and the log says it
// was not opened and why.
TEST_F(MaintenanceMenu, ADocumentTheDesktopDoesNotOpenIsNamedInAnAlertAndLoggedAsNotOpened) {
    writeFile(docs + "/Manual/ZUVO_Manual_RO.pdf");
    writeFile(docs + "/THIRD_PARTY_NOTICES.txt");
    const QString manual = docs + "/Manual/ZUVO_Manual_RO.pdf";
    const QString notices = docs + "/THIRD_PARTY_NOTICES.txt";
    const struct {
        const char* lang;
        QAction* (AppMenus::*item)() const;
        int status; // of the opener; -1: none on PATH
        const char* title;
        const char* where;
        QString path;
        QString logged;
    } cases[] = {
        {"ro", &AppMenus::manualItem, 3, "Manualul nu a putut fi deschis",
         "Niciun program de pe acest sistem nu a putut deschide fișierul. Se află la:", manual,
         "[manual] s=" + Log::session() + " nu a putut fi deschis " + manual + " (xdg-open s-a încheiat cu codul 3)"},
        {"en", &AppMenus::noticesItem, 4, "The list of third-party components could not be opened",
         "No application on this system could open the file. It is at:", notices,
         "[ajutor] s=" + Log::session() + " nu a putut fi deschis " + notices + " (xdg-open s-a încheiat cu codul 4)"},
        {"es", &AppMenus::showLogItem, 3, "No se pudo mostrar el registro",
         "Ninguna aplicación de este sistema pudo abrir el archivo. Está en:", Log::url(),
         "[ajutor] s=" + Log::session() + " nu a putut fi arătat " + Log::url() +
             " (xdg-open s-a încheiat cu codul 3)"},
        {"en", &AppMenus::manualItem, -1, "The manual could not be opened",
         "No application on this system could open the file. It is at:", manual,
         "[manual] s=" + Log::session() + " nu a putut fi deschis " + manual + " (xdg-open nu a pornit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.title) + ", status " + std::to_string(c.status));
        settings.setText("lang", c.lang);
        QFile status(dir.filePath(QStringLiteral("status")));
        ASSERT_TRUE(status.open(QIODevice::WriteOnly));
        status.write(QByteArray::number(c.status));
        status.close();
        if (c.status < 0) qputenv("PATH", dir.filePath(QStringLiteral("nothing")).toUtf8());
        const qsizetype logLength = menuLogText().size();
        dialogs.alertAnswers = {0};
        (menus().*c.item)()->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.alerts.empty(); }, 10000));
        qputenv("PATH", QFile::encodeName(dir.filePath(QStringLiteral("bin"))) + ":" + oldPath);
        ASSERT_EQ(dialogs.alerts.size(), 1u);
        EXPECT_EQ(dialogs.alerts[0].message, QString::fromUtf8(c.title));
        EXPECT_EQ(dialogs.alerts[0].informative, QString::fromUtf8(c.where) + "\n" + c.path);
        const QString added = menuLogText().mid(logLength);
        EXPECT_TRUE(added.contains(c.logged)) << added.toStdString();
        for (const char* done : {" deschis ", " arătat "})
            EXPECT_FALSE(added.contains(Log::session() + done)) << added.toStdString();
        dialogs.alerts.clear();
    }
}

// An opener that still runs when the application ends (one that runs the
// document's application until it is closed) is stopped unheard: no alert,
// and no word in the log that the document was not opened.
TEST_F(MaintenanceMenu, AnOpenerStillRunningWhenTheApplicationEndsIsStoppedUnheard) {
    writeFile(docs + "/Manual/ZUVO_Manual_RO.pdf");
    QFile wait(dir.filePath(QStringLiteral("wait")));
    ASSERT_TRUE(wait.open(QIODevice::WriteOnly));
    menus().refresh();
    menus().manualItem()->trigger();
    ASSERT_EQ(opened(1).size(), 1);
    const qsizetype logLength = menuLogText().size();
    app.reset();
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_FALSE(menuLogText().mid(logLength).contains("nu a putut fi deschis"));
}

TEST_F(MaintenanceMenu, DiagnosticsAndUninstallItemsAskThroughTheDialogs) {
    settings.setText("lang", "en");
    ASSERT_TRUE(menus().diagnosticsItem()->isEnabled());
    EXPECT_EQ(menus().diagnosticsItem()->text(), "Export diagnostics…");
    dialogs.saveAnswers.push_back(std::nullopt);
    menus().diagnosticsItem()->trigger();
    ASSERT_EQ(dialogs.saves.size(), 1u);
    EXPECT_EQ(dialogs.saves[0].proposedName,
              QStringLiteral("ZUVO-diagnostic-%1-b%2-").arg(kZuvoVersion, kZuvoBuild) + Log::session() + ".zip");

    // Written, the status bar's notice names where.
    const QString archive = dir.filePath(QStringLiteral("diag.zip"));
    dialogs.saveAnswers.push_back(SaveAnswer{archive});
    menus().diagnosticsItem()->trigger();
    EXPECT_TRUE(QFileInfo::exists(archive));
    EXPECT_EQ(model->notice(), (Notice{K::diagSaved, archive}));

    ASSERT_TRUE(menus().uninstallItem()->isEnabled());
    EXPECT_EQ(menus().uninstallItem()->text(), "Uninstall the app completely…");
    dialogs.alertAnswers = {1};
    menus().uninstallItem()->trigger();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "Uninstall ZUVO?");
    EXPECT_EQ(settings.text("lang"), std::optional<QString>("en"));
}
