// The feed over the network, the update checks with scripted dialogs, the
// self-updater's download, verification and hand-off to the install script,
// and the dry run, all against a loopback server and fake tools.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "Update/maint_lang.h"
#include "Update/self_updater.h"
#include "Update/tests/fake_tools.h"
#include "Update/tests/loopback_server.h"
#include "Update/tests/wait.h"
#include "Update/update_checker.h"
#include "Update/update_constants.h"
#include "Update/update_progress_window.h"
#include "model/files/tests/scripted_dialogs.h"
#include "shell/base/log.h"
#include "shell/base/settings.h"

using namespace zuvo::app;
using namespace zuvo::app::fakes;
using zuvo::app::testing::LoopbackServer;
using zuvo::app::testing::runOffMain;
using zuvo::app::testing::spinUntil;

namespace {

const QByteArray kPackage("xar! the 0.7.0 package");
const QString kSha = QCryptographicHash::hash(kPackage, QCryptographicHash::Sha256).toHex();

QByteArray feed(const QString& version, const QString& url, const QString& sha, bool mandatory = false) {
    QByteArray body = "{\"app_version\":\"" + version.toUtf8() + "\",\"changes\":\"Better sound\"";
    if (!url.isEmpty()) body += ",\"download_url\":{\"mac\":\"" + url.toUtf8() + "\"}";
    if (!sha.isEmpty()) body += ",\"sha256\":\"" + sha.toUtf8() + "\"";
    if (mandatory) body += ",\"mandatory\":true";
    return body + "}";
}

QString logText() {
    QFile f(Log::url());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

unsigned modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

QStringList updateFolders(const QString& root) {
    return QDir(root).entryList({"zuvo-update-*"}, QDir::AllEntries | QDir::Hidden);
}

// Fake tools that accept the package: signed by the team, an arm64 ZUVO 0.7.0.
struct GoodTools {
    FakePkgutil pkgutil;
    FakeCodesign codesign;
    QTemporaryDir temp;
    QTemporaryDir rollback;

    GoodTools() {
        pkgutil.signatureOutput = kSignedBy.arg(update::kTeamId);
        pkgutil.expand = [](const QString& dir) { AppTree{}.writeInto(dir); };
    }
    UpdateSetup setup(Osascript* osascript = nullptr) {
        UpdateSetup s;
        s.pkgutil = &pkgutil;
        s.codesign = &codesign;
        s.osascript = osascript;
        s.rollbackDir = rollback.path();
        s.tempRoot = temp.path();
        return s;
    }
};

class FakeOsascript final : public Osascript {
public:
    QStringList commands;
    bool missing = false;
    void start(const QString& command) override {
        if (missing) throw ToolStartError(QString(kOsascriptPath) + ": No such file or directory");
        commands << command;
    }
};

struct UpdatesTest : ::testing::Test {
    void SetUp() override {
        qputenv("ZUVO_UPDATE_URL", server.url("/feed.json").toUtf8());
        QCoreApplication::setApplicationVersion("0.6.2");
        settings().setText("lang", "en");
        settings().remove(UpdateChecker::kDismissedKey);
        settings().remove(SelfUpdater::kPendingKey);
    }
    void TearDown() override {
        qunsetenv("ZUVO_UPDATE_URL");
        settings().remove("lang");
    }
    static Settings& settings() { return Settings::standard(); }

    LoopbackServer server;
};

} // namespace

TEST_F(UpdatesTest, FeedRequestAndItsOutcomes) {
    server.answers["/ok.json"] = {200, feed("0.7.0", {}, {})};
    server.answers["/html.json"] = {200, "<html><body>hi</body></html>"};
    server.answers["/gone.json"] = {404, "nope"};
    server.answers["/busy.json"] = {503, ""};
    server.answers["/same.json"] = {304, ""};
    server.answers["/stall.json"] = {200, "", true};
    struct Row {
        const char* path;
        std::optional<FetchError> error; // nothing: decoded
    };
    const Row rows[] = {
        {"/ok.json", std::nullopt},
        {"/html.json", FetchError{FetchError::Kind::decode, 0, {}}},
        {"/gone.json", FetchError{FetchError::Kind::badStatus, 404, {}}},
        {"/busy.json", FetchError{FetchError::Kind::badStatus, 503, {}}},
        {"/same.json", FetchError{FetchError::Kind::badStatus, 304, {}}},
    };
    for (const Row& r : rows) {
        std::optional<FeedResult> result;
        fetchFeed(QUrl(server.url(r.path) + "?x=1"), [&](FeedResult got) { result = got; });
        ASSERT_TRUE(spinUntil([&] { return result.has_value(); })) << r.path;
        if (r.error) EXPECT_EQ(std::get<FetchError>(*result), *r.error) << r.path;
        else EXPECT_EQ(std::get<UpdateInfo>(*result).offeredVersion(), "0.7.0");
    }
    const auto& first = server.requests.front();
    EXPECT_TRUE(QString(first.line).contains(QRegularExpression("^GET /ok.json\\?t=\\d{10} HTTP/1.1$")))
        << first.line.constData();
    EXPECT_EQ(first.headers.at("cache-control"), "no-cache");

    std::optional<FeedResult> stalled;
    fetchFeed(
        QUrl(server.url("/stall.json")), [&](FeedResult got) { stalled = got; }, std::chrono::milliseconds(300));
    ASSERT_TRUE(spinUntil([&] { return stalled.has_value(); }, 5000));
    EXPECT_EQ(std::get<FetchError>(*stalled).kind, FetchError::Kind::network);
}

TEST(UpdateChecker, LaunchDecisions) {
    using Step = UpdateChecker::LaunchStep;
    auto info = [](const char* v, bool mandatory) {
        UpdateInfo i;
        i.appVersion = v;
        i.mandatory = mandatory;
        return i;
    };
    const struct {
        const char* name;
        UpdateInfo info;
        std::optional<QString> dismissed;
        Step step;
    } rows[] = {
        {"newer", info("0.7.0", false), std::nullopt, Step::offer},
        {"same", info("0.6.2", false), std::nullopt, Step::nothing},
        {"older", info("0.6.1", false), std::nullopt, Step::nothing},
        {"dismissed", info("0.7.0", false), "0.7.0", Step::nothing},
        {"dismissed with another spelling", info("0.7.0", false), "v0.7.0", Step::offer},
        {"another version dismissed", info("0.7.1", false), "0.7.0", Step::offer},
        {"mandatory comes back", info("0.7.0", true), "0.7.0", Step::offer},
        {"no version at all", UpdateInfo{}, std::nullopt, Step::nothing},
    };
    for (const auto& r : rows) EXPECT_EQ(UpdateChecker::launchDecision(r.info, "0.6.2", r.dismissed), r.step) << r.name;
}

TEST_F(UpdatesTest, OverrideInTheEnvironmentHidesTheSetting) {
    ScriptedDialogs dialogs;
    UpdateChecker checker(settings(), dialogs, {});
    settings().setText(UpdateChecker::kUrlKey, "http://localhost:1/s.json");
    EXPECT_EQ(checker.updateURL(), QUrl(server.url("/feed.json")));
    qputenv("ZUVO_UPDATE_URL", "");
    EXPECT_EQ(checker.updateURL(), publicFeedUrl());
    qunsetenv("ZUVO_UPDATE_URL");
    EXPECT_EQ(checker.updateURL(), QUrl("http://localhost:1/s.json"));
    settings().remove(UpdateChecker::kUrlKey);
    EXPECT_EQ(checker.updateURL(), publicFeedUrl());
}

TEST_F(UpdatesTest, ManualAndLaunchChecksWithTheOffer) {
    ScriptedDialogs dialogs;
    std::vector<std::tuple<QUrl, QString, std::optional<QString>>> installs;
    UpdateChecker checker(settings(), dialogs, [&](const QUrl& u, const QString& v, const std::optional<QString>& s) {
        installs.emplace_back(u, v, s);
    });
    int checks = 0;
    QObject::connect(&checker, &UpdateChecker::checked, [&] { ++checks; });
    auto manual = [&] {
        const int before = checks;
        checker.checkManually();
        return spinUntil([&] { return checks > before; });
    };
    auto atLaunch = [&] {
        const int before = checks;
        checker.checkAtLaunch();
        return spinUntil([&] { return checks > before; });
    };

    // Later: the version is remembered and the launch check stays quiet.
    server.answers["/feed.json"] = {200, feed("0.7.0", "https://dl.qrv.invalid/ZUVO-0.7.0.pkg", kSha)};
    dialogs.alertAnswers = {1};
    ASSERT_TRUE(manual());
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "New ZUVO version: 0.7.0");
    EXPECT_EQ(dialogs.alerts[0].informative, "Better sound");
    EXPECT_EQ(dialogs.alerts[0].buttons, QStringList({"Update now", "Later"}));
    EXPECT_EQ(dialogs.alerts[0].style, Alert::Style::Warning);
    EXPECT_EQ(settings().text(UpdateChecker::kDismissedKey), "0.7.0");
    ASSERT_TRUE(atLaunch());
    EXPECT_EQ(dialogs.alerts.size(), 1u);
    // The manual check offers it again; "Update now" hands it on.
    dialogs.alertAnswers = {0};
    ASSERT_TRUE(manual());
    ASSERT_EQ(installs.size(), 1u);
    EXPECT_EQ(std::get<0>(installs[0]), QUrl("https://dl.qrv.invalid/ZUVO-0.7.0.pkg"));
    EXPECT_EQ(std::get<1>(installs[0]), "0.7.0");
    EXPECT_EQ(std::get<2>(installs[0]), kSha);

    // Mandatory: one button, and back at launch although dismissed.
    server.answers["/feed.json"] = {200, feed("0.7.0", {}, {}, true)};
    dialogs.alertAnswers = {0};
    ASSERT_TRUE(atLaunch());
    EXPECT_EQ(dialogs.alerts.back().buttons, QStringList({"Update now"}));
    EXPECT_EQ(installs.size(), 1u); // no usable address: remembered instead
    EXPECT_EQ(settings().text(UpdateChecker::kDismissedKey), "0.7.0");

    // Up to date, and a failure, each in its alert; the launch check only logs.
    settings().setText("lang", "ro");
    server.answers["/feed.json"] = {200, feed("0.6.2", {}, {})};
    dialogs.alertAnswers = {0};
    ASSERT_TRUE(manual());
    EXPECT_EQ(dialogs.alerts.back().message, "Ești la zi");
    EXPECT_EQ(dialogs.alerts.back().informative, "");
    EXPECT_EQ(dialogs.alerts.back().style, Alert::Style::Informational);
    EXPECT_EQ(dialogs.alerts.back().buttons, QStringList({"OK"}));
    server.answers["/feed.json"] = {500, ""};
    dialogs.alertAnswers = {0};
    ASSERT_TRUE(manual());
    EXPECT_EQ(dialogs.alerts.back().message, "Nu am putut verifica actualizările");
    EXPECT_EQ(dialogs.alerts.back().informative, "HTTP 500");
    const size_t shown = dialogs.alerts.size();
    ASSERT_TRUE(atLaunch());
    EXPECT_EQ(dialogs.alerts.size(), shown);
    EXPECT_TRUE(logText().contains("WARN [updater] s=" + Log::session() +
                                   " AVERTISMENT: Verificare la pornire eșuată: HTTP 500"));
}

TEST_F(UpdatesTest, DownloadAndVerifyOutcomes) {
    server.answers["/ZUVO-0.7.0.pkg"] = {200, kPackage};
    server.answers["/moved.pkg"] = {302, "", false, "Location: https://evil.test/ZUVO.pkg\r\n"};
    server.answers["/hop.pkg"] = {302, "", false, "Location: " + server.url("/ZUVO-0.7.0.pkg").toUtf8() + "\r\n"};
    const struct {
        const char* name;
        QString url;
        std::optional<QString> sha;
        std::optional<QString> error; // English text; nothing: accepted
    } rows[] = {
        {"accepted", server.url("/ZUVO-0.7.0.pkg"), kSha, std::nullopt},
        {"accepted through a local redirect", server.url("/hop.pkg"), kSha, std::nullopt},
        {"unaccepted host", "https://evil.test/ZUVO.pkg", kSha, "The download address is not an accepted QRV source."},
        {"redirect elsewhere", server.url("/moved.pkg"), kSha, "The download address is not an accepted QRV source."},
        {"missing", server.url("/missing.pkg"), kSha, "The download failed: HTTP 404"},
        {"no checksum", server.url("/ZUVO-0.7.0.pkg"), std::nullopt,
         "The package checksum is missing; the update was refused."},
        {"other checksum", server.url("/ZUVO-0.7.0.pkg"), QString(64, 'f'),
         "The downloaded package does not match its checksum."},
    };
    for (const auto& r : rows) {
        GoodTools tools;
        std::optional<DownloadedUpdate> got;
        std::optional<QString> error;
        QStringList statuses;
        ASSERT_TRUE(runOffMain([&] {
            try {
                got = downloadAndVerify(tools.setup(), QUrl(r.url), "0.7.0", r.sha, "0.6.2", Lang::en,
                                        [&](const QString& s) { statuses << s; });
            } catch (const UpdateError& e) {
                error = e.describe(Lang::en);
            }
        })) << r.name;
        EXPECT_EQ(error, r.error) << r.name;
        if (got) {
            EXPECT_EQ(QFileInfo(got->verified.package()).fileName(), "ZUVO-0.7.0.pkg");
            EXPECT_EQ(modeOf(got->tempDir), 0700);
            EXPECT_EQ(statuses, QStringList({"Downloading the update…",
                                             "Verifying the package (integrity, signature, version)…"}));
            QDir(got->tempDir).removeRecursively();
        }
        EXPECT_TRUE(updateFolders(tools.temp.path()).isEmpty()) << r.name;
    }
    EXPECT_TRUE(logText().contains("EROARE: SHA-256 diferit: manifest ffffffffffff… față de " + kSha.left(12) + "…"));
    EXPECT_TRUE(logText().contains("EROARE: Pachet refuzat: checksumMismatch"));
}

TEST_F(UpdatesTest, InstallerWritesTheScriptAndStartsItQuoted) {
    server.answers["/ZUVO-0.7.0.pkg"] = {200, kPackage};
    GoodTools tools;
    QTemporaryDir quoted;
    const QString root = quoted.filePath("it's \"here\"");
    ASSERT_TRUE(QDir().mkpath(root));
    FakeOsascript osascript;
    UpdateSetup setup = tools.setup(&osascript);
    setup.tempRoot = root;
    std::optional<DownloadedUpdate> got;
    ASSERT_TRUE(runOffMain([&] {
        got = downloadAndVerify(setup, QUrl(server.url("/ZUVO-0.7.0.pkg")), "0.7.0", kSha, "0.6.2", Lang::en,
                                [](auto&) {});
    }));
    ASSERT_TRUE(got);
    runInstaller(setup, got->verified, got->tempDir, "0.6.2");
    const QString script = got->tempDir + "/zuvo_update.sh";
    EXPECT_EQ(modeOf(script), 0755);
    ASSERT_EQ(osascript.commands.size(), 1);
    // Shell-quoted, then escaped for AppleScript.
    QString expected = script;
    expected.replace("'", "'\\''");
    expected = "'" + expected + "'";
    expected.replace("\\", "\\\\").replace("\"", "\\\"");
    EXPECT_EQ(osascript.commands[0], "do shell script \"" + expected + "\" with administrator privileges");
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("BACKUP='" + tools.rollback.path() + "/ZUVO-0.6.2.app'"));
    EXPECT_TRUE(text.contains(kSha));
    EXPECT_TRUE(
        logText().contains("Instalare pornită (jurnal: " + got->tempDir + "/zuvo_update.log); copie de siguranță: "));

    osascript.missing = true;
    try {
        runInstaller(setup, got->verified, got->tempDir, "0.6.2");
        ADD_FAILURE() << "started without osascript";
    } catch (const UpdateError& e) {
        EXPECT_EQ(e.describe(Lang::en), "The installation failed: /usr/bin/osascript: No such file or directory");
    }
    QDir(got->tempDir).removeRecursively();
}

TEST_F(UpdatesTest, SelfUpdaterQuitsAfterStartingTheScriptOrShowsTheFailure) {
    server.answers["/ZUVO-0.7.0.pkg"] = {200, kPackage};
    GoodTools tools;
    FakeOsascript osascript;
    ScriptedDialogs dialogs;
    int quits = 0;
    int failures = 0;
    SelfUpdater updater(settings(), dialogs, tools.setup(&osascript), [&] { ++quits; });
    QObject::connect(&updater, &SelfUpdater::failed, [&] { ++failures; });

    updater.downloadAndInstall(QUrl(server.url("/ZUVO-0.7.0.pkg")), "0.7.0", kSha);
    ASSERT_TRUE(updater.progressWindow());
    EXPECT_TRUE(updater.progressWindow()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(updater.progressWindow()->windowTitle(), "ZUVO update");
    ASSERT_TRUE(spinUntil([&] { return quits > 0; }));
    EXPECT_FALSE(updater.progressWindow());
    EXPECT_EQ(osascript.commands.size(), 1);
    const auto pending = settings().text(SelfUpdater::kPendingKey);
    ASSERT_TRUE(pending);
    EXPECT_TRUE(QFile::exists(*pending + "/zuvo_update.sh"));
    EXPECT_TRUE(logText().contains("Actualizare cerută: 0.6.2 → 0.7.0"));

    // The script never ran (a refused password): the next start says so once.
    QFile log(*pending + "/zuvo_update.log");
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("Copie de siguranta: x\nInstalare esuata (cod 1, versiune 0.6.2); revin la copia de siguranta.\n");
    log.close();
    dialogs.alertAnswers = {0};
    updater.reportUnfinished();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "The update was not installed");
    EXPECT_EQ(dialogs.alerts[0].informative,
              "Instalare esuata (cod 1, versiune 0.6.2); revin la copia de siguranta.\n\n"
              "The installed version is unchanged. Details are in the log (Help › Show log).");
    updater.reportUnfinished();
    EXPECT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_FALSE(settings().contains(SelfUpdater::kPendingKey));
    QDir(*pending).removeRecursively();

    // A failed download: its alert, no folder, the application goes on.
    dialogs.alertAnswers = {0};
    updater.downloadAndInstall(QUrl(server.url("/missing.pkg")), "0.7.0", kSha);
    ASSERT_TRUE(spinUntil([&] { return failures > 0; }));
    EXPECT_EQ(quits, 1);
    ASSERT_EQ(dialogs.alerts.size(), 2u);
    EXPECT_EQ(dialogs.alerts[1].informative,
              "The download failed: HTTP 404\n\nThe installed version is unchanged. Details are in the log (Help › "
              "Show log).");
    EXPECT_EQ(dialogs.alerts[1].buttons, QStringList({"OK"}));
    EXPECT_TRUE(logText().contains("EROARE: Actualizare eșuată: The download failed: HTTP 404"));
    EXPECT_TRUE(updateFolders(tools.temp.path()).isEmpty());
}

TEST_F(UpdatesTest, DryRunLines) {
    server.answers["/ZUVO-0.7.0.pkg"] = {200, kPackage};
    const QString pkg = server.url("/ZUVO-0.7.0.pkg");
    settings().setText("lang", "ro");
    const struct {
        const char* name;
        LoopbackServer::Answer feed;
        bool ok;
        QString message;
    } rows[] = {
        {"up to date", {200, feed("0.6.2", pkg, kSha)}, true, "la zi: manifest 0.6.2, instalat 0.6.2"},
        {"no package address", {200, feed("0.7.0", {}, kSha)}, false, "manifest fără download_url.mac"},
        {"refused address",
         {200, feed("0.7.0", "https://evil.test/ZUVO.pkg", kSha)},
         false,
         "REFUZAT: Adresa de descărcare nu e o sursă QRV acceptată."},
        {"download fails",
         {200, feed("0.7.0", server.url("/none.pkg"), kSha)},
         false,
         "REFUZAT: Descărcarea a eșuat: HTTP 404"},
        {"no checksum",
         {200, feed("0.7.0", pkg, {})},
         false,
         "REFUZAT: Lipsește suma de control a pachetului; actualizarea a fost refuzată."},
        {"other checksum",
         {200, feed("0.7.0", pkg, QString(64, '0'))},
         false,
         "REFUZAT: Pachetul descărcat nu corespunde sumei de control."},
        {"unreadable feed",
         {200, "{\"mandatory\":\"no\"}"},
         false,
         "manifest: informațiile despre versiune sunt ilizibile"},
        {"HTTP error", {502, ""}, false, "manifest: HTTP 502"},
        {"accepted",
         {200, feed("0.7.0", pkg, kSha)},
         true,
         "ACCEPTAT 0.7.0: ZUVO-0.7.0.pkg descărcat, integritate, semnatar și versiune verificate (neinstalat)"},
    };
    for (const auto& r : rows) {
        server.answers["/feed.json"] = r.feed;
        GoodTools tools;
        const DryRunInputs inputs{QUrl(server.url("/feed.json")), "0.6.2", Lang::ro};
        std::pair<bool, QString> result;
        ASSERT_TRUE(runOffMain([&] { result = updateDryRun(inputs, tools.setup()); })) << r.name;
        EXPECT_EQ(result.first, r.ok) << r.name;
        EXPECT_EQ(result.second, r.message) << r.name;
        EXPECT_TRUE(updateFolders(tools.temp.path()).isEmpty()) << r.name;
    }
    server.answers["/feed.json"] = {200, "", true};
    GoodTools tools;
    const DryRunInputs stalled{QUrl(server.url("/feed.json")), "0.6.2", Lang::ro, std::chrono::milliseconds(300)};
    std::pair<bool, QString> result;
    ASSERT_TRUE(runOffMain([&] { result = updateDryRun(stalled, tools.setup()); }));
    EXPECT_FALSE(result.first);
    EXPECT_TRUE(result.second.startsWith("manifest: ")) << result.second.toStdString();
}

TEST(UpdateProgressWindow, ShowsTheVersionTheStatusAndAMovingBar) {
    UpdateProgressWindow window("0.7.0", Lang::ro);
    window.setStatus("Se verifică pachetul (integritate, semnătură, versiune)…");
    window.show();
    EXPECT_EQ(window.size(), UpdateProgressWindow::kSize);
    EXPECT_EQ(window.windowTitle(), "Actualizare ZUVO");
    EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint);
    const QString artefacts = ZUVO_ARTEFACTS;
    QDir().mkpath(artefacts);
    EXPECT_TRUE(window.grab().save(artefacts + "/update_progress_window.png"));
}
