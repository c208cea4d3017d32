// The Help menu's maintenance items in the running application: the
// diagnostics export, the manual with its Romanian fallback, the notices,
// their disabled state without documents, documents nothing can open, and
// the uninstaller's question.
#include "shell/zuvo_app.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "base/app_version.h"
#include "model/files/tests/scripted_dialogs.h"
#include "model/project_model.h"
#include "shell/app_menus.h"
#include "shell/base/log.h"
#include "shell/base/settings.h"
#include "shell/base/system_scheme.h"
#include "shell/shortcut_center.h"

using namespace zuvo::app;

namespace {

// Takes the file URLs the application asks the desktop to open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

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
    OpenedUrls opened;
    std::unique_ptr<ProjectModel> model;
    std::unique_ptr<ShortcutCenter> center;
    std::unique_ptr<ZuvoApp> app;
    QString docs;
    QByteArray oldHome = qgetenv("HOME");

    void SetUp() override {
        // The uninstaller lists what it finds in the home folder.
        qputenv("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
        docs = dir.filePath(QStringLiteral("share/ZUVO"));
        qputenv("ZUVO_SUPPORT_DIR", QFile::encodeName(dir.filePath(QStringLiteral("support"))));
        qputenv("ZUVO_RESOURCES_DIR", QFile::encodeName(docs));
        qputenv("ZUVO_NO_RESTORE", "");
        qputenv("ZUVO_UPDATE_URL", "http://127.0.0.1:9/feed.json");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
        model = std::make_unique<ProjectModel>(false, settings);
        center = std::make_unique<ShortcutCenter>(settings);
        app = std::make_unique<ZuvoApp>(settings, *model, *center, scheme);
        app->setDialogs(dialogs);
        app->start();
    }
    void TearDown() override {
        app.reset();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        qunsetenv("ZUVO_RESOURCES_DIR");
        qunsetenv("ZUVO_UPDATE_URL");
        qputenv("HOME", oldHome);
    }
    AppMenus& menus() { return *app->menus(); }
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
    menus().noticesItem()->trigger();
    EXPECT_EQ(opened.urls, (QList<QUrl>{QUrl::fromLocalFile(docs + "/Manual/ZUVO_Manual_RO.pdf"),
                                        QUrl::fromLocalFile(docs + "/THIRD_PARTY_NOTICES.txt")}));
    EXPECT_TRUE(menuLogText().contains("[manual] s=" + Log::session() + " deschis ZUVO_Manual_RO.pdf"));

    // The language's own manual wins once it is there.
    writeFile(docs + "/Manual/ZUVO_Manual_EN.pdf");
    menus().manualItem()->trigger();
    EXPECT_EQ(opened.urls.last(), QUrl::fromLocalFile(docs + "/Manual/ZUVO_Manual_EN.pdf"));

    // Spanish without any manual: disabled again.
    QDir(docs).removeRecursively();
    settings.setText("lang", "es");
    EXPECT_EQ(menus().manualItem()->text(), "Manual de usuario (PDF)");
    EXPECT_FALSE(menus().manualItem()->isEnabled());
    EXPECT_FALSE(menus().noticesItem()->isEnabled());
}

// Without an application to open them (none registered for files, as on a
// desktop with no opener installed), each document is named in an alert,
// with its path, and the log says it was not opened.
TEST_F(MaintenanceMenu, ADocumentNothingOpensIsNamedInAnAlertAndLoggedAsNotOpened) {
    writeFile(docs + "/Manual/ZUVO_Manual_RO.pdf");
    writeFile(docs + "/THIRD_PARTY_NOTICES.txt");
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    const QString manual = docs + "/Manual/ZUVO_Manual_RO.pdf";
    const QString notices = docs + "/THIRD_PARTY_NOTICES.txt";
    const struct {
        const char* lang;
        QAction* (AppMenus::*item)() const;
        const char* title;
        const char* where;
        QString path;
        QString logged;
    } cases[] = {
        {"ro", &AppMenus::manualItem, "Manualul nu a putut fi deschis",
         "Niciun program de pe acest sistem nu a putut deschide fișierul. Se află la:", manual,
         "[manual] s=" + Log::session() + " nu a putut fi deschis " + manual},
        {"en", &AppMenus::noticesItem, "The list of third-party components could not be opened",
         "No application on this system could open the file. It is at:", notices,
         "[ajutor] s=" + Log::session() + " nu a putut fi deschis " + notices},
        {"es", &AppMenus::showLogItem, "No se pudo mostrar el registro",
         "Ninguna aplicación de este sistema pudo abrir el archivo. Está en:", Log::url(),
         "[ajutor] s=" + Log::session() + " nu a putut fi arătat " + Log::url()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        settings.setText("lang", c.lang);
        const qsizetype logged = menuLogText().size();
        dialogs.alertAnswers = {0};
        (menus().*c.item)()->trigger();
        ASSERT_EQ(dialogs.alerts.size(), 1u);
        EXPECT_EQ(dialogs.alerts[0].message, QString::fromUtf8(c.title));
        EXPECT_EQ(dialogs.alerts[0].informative, QString::fromUtf8(c.where) + "\n" + c.path);
        const QString added = menuLogText().mid(logged);
        EXPECT_TRUE(added.contains(c.logged)) << added.toStdString();
        for (const char* done : {" deschis ", " arătat "})
            EXPECT_FALSE(added.contains(Log::session() + done)) << added.toStdString();
        dialogs.alerts.clear();
    }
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

    ASSERT_TRUE(menus().uninstallItem()->isEnabled());
    EXPECT_EQ(menus().uninstallItem()->text(), "Uninstall the app completely…");
    dialogs.alertAnswers = {1};
    menus().uninstallItem()->trigger();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "Uninstall ZUVO?");
    EXPECT_EQ(settings.text("lang"), std::optional<QString>("en"));
}

#include "maintenance_menu_test.moc"
