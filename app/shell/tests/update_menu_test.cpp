// The Help menu's update item and the launch update check of the running
// application, against a loopback feed, with scripted dialogs.
#include "shell/zuvo_app.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTemporaryDir>
#include <QTest>

#include "Update/tests/loopback_server.h"
#include "Update/tests/wait.h"
#include "Update/update_checker.h"
#include "model/files/tests/scripted_dialogs.h"
#include "model/project_model.h"
#include "shell/app_menus.h"
#include "shell/core/settings.h"
#include "shell/shortcut_center.h"
#include "shell/theme/system_scheme.h"

using namespace zuvo::app;
using zuvo::app::testing::LoopbackServer;
using zuvo::app::testing::spinUntil;

namespace {

// The members are declared so that app, which is built on settings, model, center and scheme,
// comes after them and is destroyed before them. The settings belong to the fixture rather than to
// a launch, so what one launch stores is there for the next.
struct UpdateMenu : ::testing::Test {
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    SystemScheme scheme{ColorScheme::light, nullptr};
    LoopbackServer server;
    ScriptedDialogs dialogs;
    std::unique_ptr<ProjectModel> model;
    std::unique_ptr<ShortcutCenter> center;
    std::unique_ptr<ZuvoApp> app;
    // Finished checks over the whole test, across restarts. It isn't reset, so a wait compares it
    // with a count taken just before.
    int checks = 0;

    // The environment and the version are in place before start() builds an application. The feeds
    // below are measured against 0.6.2.
    void SetUp() override {
        qputenv("ZUVO_SUPPORT_DIR", QFile::encodeName(dir.filePath(QStringLiteral("support"))));
        qputenv("ZUVO_NO_RESTORE", "");
        qputenv("ZUVO_UPDATE_URL", server.url("/feed.json").toUtf8());
        QCoreApplication::setApplicationVersion("0.6.2");
        settings.setText("lang", "en");
    }
    void TearDown() override {
        app.reset();
        qunsetenv("ZUVO_UPDATE_URL");
    }

    // A started application; true once its launch check has finished.
    bool start() {
        // The old application goes first, because the assignments below destroy the model and
        // shortcut center it was given by reference.
        app.reset();
        model = std::make_unique<ProjectModel>(false, settings);
        center = std::make_unique<ShortcutCenter>(settings);
        app = std::make_unique<ZuvoApp>(settings, *model, *center, scheme);
        // The dialogs and the counter are attached before app->start(), so that neither an alert
        // nor the end of the launch check can be missed.
        app->setDialogs(dialogs);
        QObject::connect(app->updateChecker(), &UpdateChecker::checked, [this] { ++checks; });
        const int before = checks;
        app->start();
        return spinUntil([&] { return checks > before; });
    }

    // False if the item is disabled or no check finishes in the wait. The count is read before the
    // trigger, so a check that ends at once still counts.
    bool chooseUpdateItem() {
        QAction* item = app->menus()->updatesItem();
        if (!item->isEnabled()) return false;
        const int before = checks;
        item->trigger();
        return spinUntil([&] { return checks > before; });
    }
};

} // namespace

TEST_F(UpdateMenu, ShowsTheOfferUpToDateAndFailureAlerts) {
    server.answers["/feed.json"] = {200, R"({"version":"0.6.2"})"};
    ASSERT_TRUE(start());
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_EQ(app->menus()->updatesItem()->text(), "Check for updates…");

    // Answers are button indexes, as the offer below shows: 0 is "Update now", 1 is "Later".
    dialogs.alertAnswers = {0};
    ASSERT_TRUE(chooseUpdateItem());
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "You are up to date");

    server.answers["/feed.json"] = {404, ""};
    dialogs.alertAnswers = {0};
    ASSERT_TRUE(chooseUpdateItem());
    EXPECT_EQ(dialogs.alerts.back().message, "Could not check for updates");
    EXPECT_EQ(dialogs.alerts.back().informative, "HTTP 404");

    // "Later" remembers the version: the next launch stays quiet about it.
    server.answers["/feed.json"] = {200, R"({"version":"0.7.0","changes":"New meters"})"};
    dialogs.alertAnswers = {1};
    ASSERT_TRUE(chooseUpdateItem());
    EXPECT_EQ(dialogs.alerts.back().message, "New ZUVO version: 0.7.0");
    EXPECT_EQ(dialogs.alerts.back().buttons, QStringList({"Update now", "Later"}));
    EXPECT_EQ(settings.text(UpdateChecker::kDismissedKey), "0.7.0");
    // The feed still offers 0.7.0, now the dismissed version, so a second launch must leave this
    // count unchanged.
    const size_t shown = dialogs.alerts.size();
    ASSERT_TRUE(start());
    EXPECT_EQ(dialogs.alerts.size(), shown);

    // A newer one is offered at launch.
    server.answers["/feed.json"] = {200, R"({"version":"0.7.1"})"};
    dialogs.alertAnswers = {1};
    ASSERT_TRUE(start());
    EXPECT_EQ(dialogs.alerts.back().message, "New ZUVO version: 0.7.1");
}
