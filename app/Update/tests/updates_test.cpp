// The feed over the network, the update checks with scripted dialogs, the
// self-updater's download and verification with its failures, and the dry
// run, all against a loopback server, with the real gpgv and keys made for
// the tests.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "Update/install_result.h"
#include "Update/maint_lang.h"
#include "Update/self_updater.h"
#include "Update/system_tools.h"
#include "Update/tests/loopback_server.h"
#include "Update/tests/update_package.h"
#include "Update/tests/wait.h"
#include "Update/update_checker.h"
#include "Update/update_constants.h"
#include "Update/update_progress_window.h"
#include "model/files/tests/scripted_dialogs.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"

using namespace zuvo::app;
using zuvo::app::testing::fileBytes;
using zuvo::app::testing::LoopbackServer;
using zuvo::app::testing::PackageSpec;
using zuvo::app::testing::runOffMain;
using zuvo::app::testing::spinUntil;

namespace {

// Path of the package on the test server; its signature is served at the same path with ".sig"
// added.
const QString kPkgPath = "/ZUVO-0.7.0-linux.tar.xz";

// Glues the JSON together piece by piece. An empty url or sha, or a false mandatory, leaves its
// key out altogether, so feed("0.7.0", {}, {}) holds just app_version and changes. Nothing is
// escaped: an argument with a quote or a backslash would break the JSON.
QByteArray feed(const QString& version, const QString& url, const QString& sha, bool mandatory = false) {
    QByteArray body = "{\"app_version\":\"" + version.toUtf8() + "\",\"changes\":\"Better sound\"";
    if (!url.isEmpty()) body += ",\"download_url\":{\"mac\":\"" + url.toUtf8() + "\"}";
    if (!sha.isEmpty()) body += ",\"sha256\":\"" + sha.toUtf8() + "\"";
    if (mandatory) body += ",\"mandatory\":true";
    return body + "}";
}

// Gives the whole log as it stands, or an empty text when it cannot be opened. A caller that wants
// the lines of one step has to note the size before it and cut there.
QString logText() {
    QFile f(Log::url());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The mask drops the file type and keeps the permission, set-id and sticky bits, so a private
// folder gives 0700. A path that cannot be examined gives 0, the same as a file with no
// permissions.
unsigned modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Names of whatever an update left in `root`, hidden entries and plain files included. A root that
// does not exist also gives an empty list, so emptiness proves a cleanup only where the root was
// made first.
QStringList updateFolders(const QString& root) {
    return QDir(root).entryList({"zuvo-update-*"}, QDir::AllEntries | QDir::Hidden);
}

// The test's keys, a temporary folder for the updates, and a package of
// 0.7.0 published on the server with its signature.
struct Updates {
    // Removed with everything in it when the object goes. Updates work in "tmp" and packages are
    // published from "pub", so a published package is never counted as a leftover.
    QTemporaryDir temp;
    // The path and the SHA-256 of the package, both empty until publish() has run or a test has
    // set them.
    QString package;
    QString sha;

    // The root is made here because setup() hands it on as the folder in which update folders are
    // created, and the tests list it afterwards.
    Updates() { QDir().mkpath(root()); }
    QString root() const { return temp.filePath("tmp"); }

    // Builds the package on disk, then serves it. The signature is looked for on disk because a
    // spec with an empty packageKey writes none; the answer of an earlier publish() on the same
    // server is then erased, or the unsigned package would be served with an old signature.
    void publish(LoopbackServer& server, const PackageSpec& spec = {}) {
        QDir().mkpath(temp.filePath("pub"));
        package = spec.writeInto(temp.filePath("pub"));
        // The checksum is taken from the very bytes that are served, so the feed and the download
        // agree unless a test sets them apart.
        const QByteArray bytes = fileBytes(package);
        sha = zuvo::app::testing::sha256Hex(bytes);
        server.answers[kPkgPath.toUtf8()] = {200, bytes};
        if (QFileInfo::exists(package + ".sig"))
            server.answers[kPkgPath.toUtf8() + ".sig"] = {200, fileBytes(package + ".sig")};
        else server.answers.erase(kPkgPath.toUtf8() + ".sig");
    }
    // The setup keeps only a pointer to the gpgv wrapper, so the wrapper is static and outlives
    // each setup and the updaters built from it. The keyring and the signing key belong to the
    // same maker as PackageSpec's default keys, which is why an unchanged package is accepted.
    UpdateSetup setup() const {
        static SystemGpgv gpgv;
        UpdateSetup s;
        s.gpgv = &gpgv;
        s.keyring = zuvo::app::testing::SigningKeys::shared().makerKeyring;
        s.signingKey = zuvo::app::testing::SigningKeys::shared().maker;
        s.tempRoot = root();
        return s;
    }
};

// Each test gets a fresh fixture and so its own server with no answers left from another test. The
// settings, the environment and the log are shared by the process, so SetUp() and TearDown() put
// back what matters here.
struct UpdatesTest : ::testing::Test {
    void SetUp() override {
        // Has to be set for each test, since the address belongs to this fixture's own server.
        qputenv("ZUVO_UPDATE_URL", server.url("/feed.json").toUtf8());
        // The installed version of these tests: offers are compared with it, and confirmStart()
        // writes it as its answer.
        QCoreApplication::setApplicationVersion("0.6.2");
        settings().setText("lang", "en");
        // A version dismissed or an update left pending by an earlier test would silence an offer
        // or be reported here.
        settings().remove(UpdateChecker::kDismissedKey);
        settings().remove(SelfUpdater::kPendingKey);
    }
    // Without this, tests that run later in the process would still be pointed at a server that is
    // gone.
    void TearDown() override {
        qunsetenv("ZUVO_UPDATE_URL");
        settings().remove("lang");
    }
    static Settings& settings() { return Settings::standard(); }

    LoopbackServer server;
};

} // namespace

// The fetch has three ways to fail: an unreadable body (decode, with status 0), a status that is
// not a success (badStatus, with its number) and no answer in time (network).
TEST_F(UpdatesTest, FeedRequestAndItsOutcomes) {
    server.answers["/ok.json"] = {200, feed("0.7.0", {}, {})};
    server.answers["/html.json"] = {200, "<html><body>hi</body></html>"};
    server.answers["/gone.json"] = {404, "nope"};
    server.answers["/busy.json"] = {503, ""};
    server.answers["/same.json"] = {304, ""};
    // The third field keeps this answer from completing; the fetch at the end of the test must be
    // ended by its own time limit.
    server.answers["/stall.json"] = {200, "", true};
    struct Row {
        const char* path;
        std::optional<FetchError> error; // nothing: decoded
    };
    // 304 is in the table because it counts as a failure like 404 and 503: there is no earlier
    // copy of the feed to fall back on.
    const Row rows[] = {
        {"/ok.json", std::nullopt},
        {"/html.json", FetchError{FetchError::Kind::decode, 0, {}}},
        {"/gone.json", FetchError{FetchError::Kind::badStatus, 404, {}}},
        {"/busy.json", FetchError{FetchError::Kind::badStatus, 503, {}}},
        {"/same.json", FetchError{FetchError::Kind::badStatus, 304, {}}},
    };
    // The result arrives through a callback, so each row waits for it before the next request
    // starts. That also keeps the server's list of requests in the order of the rows.
    for (const Row& r : rows) {
        std::optional<FeedResult> result;
        // The added "?x=1" must not reach the server: the pattern checked below allows "t" and its
        // ten digits as the whole query.
        fetchFeed(QUrl(server.url(r.path) + "?x=1"), [&](FeedResult got) { result = got; });
        ASSERT_TRUE(spinUntil([&] { return result.has_value(); })) << r.path;
        ASSERT_EQ(result->ok(), !r.error) << r.path;
        if (r.error) EXPECT_EQ(result->error(), *r.error) << r.path;
        else EXPECT_EQ(result->value().offeredVersion(), "0.7.0");
    }
    // The oldest request is that of the first row, "/ok.json".
    const auto& first = server.requests.front();
    EXPECT_TRUE(QString(first.line).contains(QRegularExpression("^GET /ok.json\\?t=\\d{10} HTTP/1.1$")))
        << first.line.constData();
    EXPECT_EQ(first.headers.at("cache-control"), "no-cache");

    std::optional<FeedResult> stalled;
    // The fetch gives up after 300 ms, while the wait allows 5000 ms, so a slow machine does not
    // fail the test. The kind alone is compared, as the error's text comes from the network layer.
    fetchFeed(
        QUrl(server.url("/stall.json")), [&](FeedResult got) { stalled = got; }, std::chrono::milliseconds(300));
    ASSERT_TRUE(spinUntil([&] { return stalled.has_value(); }, 5000));
    ASSERT_FALSE(stalled->ok());
    EXPECT_EQ(stalled->error().kind, FetchError::Kind::network);
}

// The decision needs no server or dialog: it depends on the feed's version, the installed one
// (0.6.2 in each row) and the dismissed one. Dismissal is compared as exact text, so "v0.7.0" does
// not silence "0.7.0", and a mandatory update ignores it.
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
        // Nothing means that no version was ever dismissed.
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

// The order of precedence, one step at a time: a variable with text, a variable set but empty, the
// setting, and the public address when neither is there. No request is made, so the addresses need
// not answer.
TEST_F(UpdatesTest, OverrideInTheEnvironmentHidesTheSetting) {
    ScriptedDialogs dialogs;
    UpdateChecker checker(settings(), dialogs, {});
    settings().setText(UpdateChecker::kUrlKey, "http://localhost:1/s.json");
    EXPECT_EQ(checker.updateURL(), QUrl(server.url("/feed.json")));
    // Set but empty is not the same as unset: it still hides the setting and leads to the public
    // address.
    qputenv("ZUVO_UPDATE_URL", "");
    EXPECT_EQ(checker.updateURL(), publicFeedUrl());
    qunsetenv("ZUVO_UPDATE_URL");
    EXPECT_EQ(checker.updateURL(), QUrl("http://localhost:1/s.json"));
    settings().remove(UpdateChecker::kUrlKey);
    EXPECT_EQ(checker.updateURL(), publicFeedUrl());
}

// One checker goes through the whole story, so the steps depend on their order: the version
// dismissed in the first is what the launch checks after it have to respect or override.
TEST_F(UpdatesTest, ManualAndLaunchChecksWithTheOffer) {
    ScriptedDialogs dialogs;
    // Takes the place of the installer: the address, version and checksum handed on are recorded
    // and nothing is downloaded.
    std::vector<std::tuple<QUrl, QString, std::optional<QString>>> installs;
    UpdateChecker checker(settings(), dialogs, [&](const QUrl& u, const QString& v, const std::optional<QString>& s) {
        installs.emplace_back(u, v, s);
    });
    int checks = 0;
    QObject::connect(&checker, &UpdateChecker::checked, [&] { ++checks; });
    // The count is read before the check starts, so a signal from an earlier check cannot end the
    // wait. The result is false when no new signal comes in time.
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
    const QString kSha(64, 'b');
    server.answers["/feed.json"] = {200, feed("0.7.0", "https://dl.qrv.invalid/ZUVO-0.7.0.tar.xz", kSha)};
    // An answer is the index of a button: with "Update now" and "Later", 1 is "Later".
    dialogs.alertAnswers = {1};
    ASSERT_TRUE(manual());
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "New ZUVO version: 0.7.0");
    EXPECT_EQ(dialogs.alerts[0].informative, "Better sound");
    EXPECT_EQ(dialogs.alerts[0].buttons, QStringList({"Update now", "Later"}));
    EXPECT_EQ(dialogs.alerts[0].style, Alert::Style::Warning);
    EXPECT_EQ(settings().text(UpdateChecker::kDismissedKey), "0.7.0");
    // The check did run, as its signal shows, but the number of alerts stays at one.
    ASSERT_TRUE(atLaunch());
    EXPECT_EQ(dialogs.alerts.size(), 1u);
    // The manual check offers it again; "Update now" hands it on.
    dialogs.alertAnswers = {0};
    // A manual check does not look at the dismissed version, so the same 0.7.0 is offered again.
    ASSERT_TRUE(manual());
    ASSERT_EQ(installs.size(), 1u);
    EXPECT_EQ(std::get<0>(installs[0]), QUrl("https://dl.qrv.invalid/ZUVO-0.7.0.tar.xz"));
    EXPECT_EQ(std::get<1>(installs[0]), "0.7.0");
    EXPECT_EQ(std::get<2>(installs[0]), kSha);

    // Mandatory: one button, and back at launch although dismissed.
    server.answers["/feed.json"] = {200, feed("0.7.0", {}, {}, true)};
    dialogs.alertAnswers = {0};
    ASSERT_TRUE(atLaunch());
    EXPECT_EQ(dialogs.alerts.back().buttons, QStringList({"Update now"}));
    // The count stays at the one install from the step before.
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
    // The same failing feed is now read at launch: the number of alerts must not grow, and the
    // failure is found in the log instead.
    const size_t shown = dialogs.alerts.size();
    ASSERT_TRUE(atLaunch());
    EXPECT_EQ(dialogs.alerts.size(), shown);
    EXPECT_TRUE(logText().contains("WARN [updater] s=" + Log::session() +
                                   " AVERTISMENT: Verificare la pornire eșuată: HTTP 500"));
}

// Each row downloads from its address and must give either the accepted package or the exact
// refusal. Whatever the outcome, the row ends with no update folder left.
TEST_F(UpdatesTest, DownloadAndVerifyOutcomes) {
    // The fourth field is raw header text, so it needs its own line ending. The first address is
    // local and acceptable; it is the target that must be refused, which shows that redirects are
    // checked too.
    server.answers["/moved.tar.xz"] = {302, "", false, "Location: https://evil.test/ZUVO.tar.xz\r\n"};
    server.answers["/hop.tar.xz"] = {302, "", false, "Location: " + server.url(kPkgPath).toUtf8() + "\r\n"};
    // The signature's name is the package's plus ".sig", so the redirected address needs a
    // matching answer for the signature as well.
    server.answers["/hop.tar.xz.sig"] = {302, "", false, "Location: " + server.url(kPkgPath).toUtf8() + ".sig\r\n"};
    const QString pkg = server.url(kPkgPath);
    const struct {
        const char* name;
        QString url;
        std::optional<QString> sha; // the package's own when "*"
        // Changes the server's answers for this row before the download; empty when the usual ones
        // will do.
        std::function<void(LoopbackServer&)> serve;
        std::optional<QString> error; // English text; nothing: accepted
    } rows[] = {
        {"accepted", pkg, "*", {}, std::nullopt},
        {"accepted through a local redirect", server.url("/hop.tar.xz"), "*", {}, std::nullopt},
        {"unaccepted host",
         "https://evil.test/ZUVO.tar.xz",
         "*",
         {},
         "The download address is not an accepted QRV source."},
        {"redirect elsewhere",
         server.url("/moved.tar.xz"),
         "*",
         {},
         "The download address is not an accepted QRV source."},
        {"missing", server.url("/missing.tar.xz"), "*", {}, "The download failed: HTTP 404"},
        {"no checksum", pkg, std::nullopt, {}, "The package checksum is missing; the update was refused."},
        {"other checksum", pkg, QString(64, 'f'), {}, "The downloaded package does not match its checksum."},
        {"no signature", pkg, "*", [](LoopbackServer& s) { s.answers.erase(kPkgPath.toUtf8() + ".sig"); },
         "The package is not signed."},
        {"the signature's server fails", pkg, "*",
         [](LoopbackServer& s) {
             // A signature that cannot be fetched is told apart from one that is absent: 500 is
             // reported as a failed download, while an erased answer, which gives 404, means that
             // the package is not signed.
             s.answers[kPkgPath.toUtf8() + ".sig"] = {500, ""};
         },
         "The download failed: HTTP 500"},
    };
    // Packed and signed once for all the rows. Each row has its own Updates for the folders alone,
    // so a leftover is blamed on the row that made it.
    Updates published;
    published.publish(server);
    // A copy, so that it survives a row that erases or replaces the server's answer; it is put
    // back before each row.
    const LoopbackServer::Answer signature = server.answers[kPkgPath.toUtf8() + ".sig"];
    for (const auto& r : rows) {
        Updates updates;
        updates.sha = published.sha;
        server.answers[kPkgPath.toUtf8() + ".sig"] = signature;
        if (r.serve) r.serve(server);
        std::optional<DownloadedUpdate> got;
        std::optional<QString> error;
        QStringList statuses;
        // "*" becomes the published checksum; anything else, including nothing, goes through as it
        // is.
        const std::optional<QString> sha = r.sha == "*" ? std::optional(updates.sha) : r.sha;
        // downloadAndVerify() returns its outcome directly and so holds its thread until the end;
        // it runs off the main one. The locals it fills by reference are read after runOffMain()
        // has returned.
        ASSERT_TRUE(runOffMain([&] {
            auto downloaded = downloadAndVerify(updates.setup(), QUrl(r.url), "0.7.0", sha, "0.6.2", Lang::en,
                                                [&](const QString& s) { statuses << s; });
            if (downloaded) got = std::move(downloaded).value();
            else error = downloaded.error().describe(Lang::en);
        })) << r.name;
        // For an accepted row both sides are empty, so this also proves that no error was given.
        EXPECT_EQ(error, r.error) << r.name;
        if (got) {
            EXPECT_EQ(QFileInfo(got->verified.package()).fileName(), UpdateVerifier::packageName("0.7.0"));
            EXPECT_EQ(got->verified.app(), got->verified.expandDir() + "/ZUVO.app");
            EXPECT_TRUE(got->verified.expandDir().startsWith(got->tempDir + "/expanded-"));
            // Only the owner may enter the folder that holds the package and the expanded
            // application.
            EXPECT_EQ(modeOf(got->tempDir), 0700);
            EXPECT_EQ(statuses, QStringList({"Downloading the update…",
                                             "Verifying the package (integrity, signature, version)…"}));
            // An accepted update keeps its folder for the install step, so the test removes it.
            // After a refusal nothing is removed here, and the check below shows that the download
            // cleaned up after itself.
            QDir(got->tempDir).removeRecursively();
        }
        EXPECT_TRUE(updateFolders(updates.root()).isEmpty()) << r.name;
    }
    // The log shortens both checksums to 12 characters; the row "other checksum" sent 64 times
    // "f", hence twelve of them here.
    EXPECT_TRUE(
        logText().contains("EROARE: SHA-256 diferit: manifest ffffffffffff… față de " + published.sha.left(12) + "…"));
    EXPECT_TRUE(logText().contains("EROARE: Pachet refuzat: checksumMismatch"));
    EXPECT_TRUE(logText().contains("EROARE: Pachet refuzat: unsignedPackage"));
}

// The two counters tell apart the ways an update can end: the callback that quits the application
// and the signal that says it failed.
TEST_F(UpdatesTest, AFailedUpdateShowsItsAlertAndAnUnfinishedOneIsReportedOnce) {
    Updates updates;
    ScriptedDialogs dialogs;
    int quits = 0;
    int failures = 0;
    SelfUpdater updater(settings(), dialogs, updates.setup(), [&] { ++quits; });
    QObject::connect(&updater, &SelfUpdater::failed, [&] { ++failures; });

    // A failed download: its alert, no folder, the application goes on.
    dialogs.alertAnswers = {0};
    // Returns before the download is over, so the progress window can be examined first; the
    // failure comes later, through the signal.
    updater.downloadAndInstall(QUrl(server.url("/missing.tar.xz")), "0.7.0", QString(64, 'a'));
    ASSERT_TRUE(updater.progressWindow());
    EXPECT_TRUE(updater.progressWindow()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(updater.progressWindow()->windowTitle(), "ZUVO update");
    ASSERT_TRUE(spinUntil([&] { return failures > 0; }));
    // By the time the failure is announced the window is closed, and the application has not been
    // asked to quit.
    EXPECT_FALSE(updater.progressWindow());
    EXPECT_EQ(quits, 0);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "The update was not installed");
    EXPECT_EQ(dialogs.alerts[0].informative,
              "The download failed: HTTP 404\n\nThe installed version is unchanged. Details are in the log (Help › "
              "Show log).");
    EXPECT_EQ(dialogs.alerts[0].buttons, QStringList({"OK"}));
    EXPECT_TRUE(logText().contains("Actualizare cerută: 0.6.2 → 0.7.0"));
    EXPECT_TRUE(logText().contains("EROARE: Actualizare eșuată: The download failed: HTTP 404"));
    EXPECT_TRUE(updateFolders(updates.root()).isEmpty());

    // An update whose script put the previous version back: the next start
    // says so once, with the script's reason in the editor's language; the
    // log keeps the script's own line.
    const QString pending = updates.root() + "/zuvo-update-P";
    zuvo::app::testing::writeBytes(pending + "/zuvo_update.log",
                                   "Pornesc versiunea 0.7.0...\nVersiunea 0.7.0 nu a pornit (a răspuns 0.6.9); am pus "
                                   "înapoi versiunea 0.6.2.\n");
    zuvo::app::testing::writeBytes(pending + "/zuvo_update.result",
                                   "reason=other-version\nversion=0.7.0\nprevious=0.6.2\nanswered=0.6.9\nseconds=60\n");
    // The pending key is what leads the updater to the folder; without it there is nothing to
    // report.
    settings().setText(SelfUpdater::kPendingKey, pending);
    settings().setText("lang", "es");
    dialogs.alertAnswers = {0};
    updater.reportUnfinished();
    ASSERT_EQ(dialogs.alerts.size(), 2u);
    EXPECT_EQ(dialogs.alerts[1].message, "La actualización no se instaló");
    EXPECT_EQ(dialogs.alerts[1].informative,
              "El programa nuevo indicó la versión 0.6.9 en lugar de la 0.7.0; se restauró la versión 0.6.2.\n\n"
              "La versión instalada no cambió. Los detalles están en el registro (Ayuda › Mostrar registro).");
    // Taken from the last line of the script's log and left in Romanian, though the alert is in
    // Spanish.
    EXPECT_TRUE(logText().contains("EROARE: Actualizare neinstalată: Versiunea 0.7.0 nu a pornit (a răspuns 0.6.9); am "
                                   "pus înapoi versiunea 0.6.2."));
    // The first report removed the key, so the second call finds nothing and shows no alert.
    updater.reportUnfinished();
    EXPECT_EQ(dialogs.alerts.size(), 2u);
    EXPECT_FALSE(settings().contains(SelfUpdater::kPendingKey));

    // A script that did not get to its end left no reason.
    QFile::remove(pending + "/zuvo_update.result");
    // Set again because the report before removed it. With no result file to read, the alert falls
    // back to a general reason.
    settings().setText(SelfUpdater::kPendingKey, pending);
    settings().setText("lang", "en");
    dialogs.alertAnswers = {0};
    updater.reportUnfinished();
    ASSERT_EQ(dialogs.alerts.size(), 3u);
    EXPECT_EQ(dialogs.alerts[2].informative,
              "The install script did not finish.\n\n"
              "The installed version is unchanged. Details are in the log (Help › Show log).");
}

TEST(InstallResult, ReasonsInTheThreeLanguages) {
    using Reason = InstallResult::Reason;
    // The values follow the order of the result file's keys: reason, version, previous, answered,
    // seconds. The answered version is empty unless the reason is another version, and the seconds
    // appear in the text of the silent case alone.
    const struct {
        InstallResult result;
        QString ro, en, es;
    } rows[] = {
        {{Reason::ended, "0.7.0", "0.6.2", "", 60},
         "Versiunea 0.7.0 s-a oprit imediat după pornire; versiunea 0.6.2 a fost pusă înapoi.",
         "Version 0.7.0 ended as soon as it started; version 0.6.2 was put back.",
         "La versión 0.7.0 terminó nada más iniciarse; se restauró la versión 0.6.2."},
        {{Reason::silent, "0.7.0", "0.6.2", "", 60},
         "Versiunea 0.7.0 nu a confirmat pornirea în 60 s; versiunea 0.6.2 a fost pusă înapoi.",
         "Version 0.7.0 did not confirm its start within 60 s; version 0.6.2 was put back.",
         "La versión 0.7.0 no confirmó su inicio en 60 s; se restauró la versión 0.6.2."},
        {{Reason::otherVersion, "0.7.0", "0.6.2", "0.6.9", 60},
         "Programul nou a raportat versiunea 0.6.9 în loc de 0.7.0; versiunea 0.6.2 a fost pusă înapoi.",
         "The new program reported version 0.6.9 instead of 0.7.0; version 0.6.2 was put back.",
         "El programa nuevo indicó la versión 0.6.9 en lugar de la 0.7.0; se restauró la versión 0.6.2."},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.result.describe(Lang::ro), r.ro);
        EXPECT_EQ(r.result.describe(Lang::en), r.en);
        EXPECT_EQ(r.result.describe(Lang::es), r.es);
    }
    // What is not a result of the script: missing, an unknown reason, too large.
    QTemporaryDir dir;
    EXPECT_FALSE(InstallResult::read(dir.filePath("none")));
    // Well formed apart from its reason, so it is the unknown word that makes read() give nothing.
    zuvo::app::testing::writeBytes(dir.filePath("unknown"), "reason=later\nversion=0.7.0\n");
    EXPECT_FALSE(InstallResult::read(dir.filePath("unknown")));
    // Begins with a valid reason but is 5013 bytes long, so it is refused for its size.
    zuvo::app::testing::writeBytes(dir.filePath("large"), "reason=ended\n" + QByteArray(5000, 'x'));
    EXPECT_FALSE(InstallResult::read(dir.filePath("large")));
}

// Only the version the package announced confirms the update; it answers
// the script in every case, and the script decides.
TEST_F(UpdatesTest, AStartMadeByAnUpdateConfirmsOnlyTheAnnouncedVersion) {
    using Start = SelfUpdater::Start;
    const struct {
        const char* name;
        std::optional<QByteArray> announced; // nothing: a script that names no version
        // When false the folder is not made, so writing "started" into it fails. That alone turns
        // a matching version into a refusal in the last row.
        bool answerable;                     // the answer's folder exists
        Start start;
    } rows[] = {
        {"the announced version", "0.6.2", true, Start::confirmed},
        {"another version", "0.7.0", true, Start::refused},
        {"a script of an earlier version", std::nullopt, true, Start::confirmed},
        {"an answer that cannot be written", "0.6.2", false, Start::refused},
    };
    Updates updates;
    ScriptedDialogs dialogs;
    SelfUpdater updater(settings(), dialogs, updates.setup(), {});
    // With neither variable set, the program was not started by an update script.
    EXPECT_EQ(updater.confirmStart(), Start::ordinary);
    int row = 0;
    for (const auto& r : rows) {
        // A folder for each row, Q1 to Q4, so an answer written by one row cannot pass for that of
        // the next.
        const QString pending = updates.root() + "/zuvo-update-Q" + QString::number(++row);
        if (r.answerable) QDir().mkpath(pending);
        settings().setText(SelfUpdater::kPendingKey, pending);
        qputenv(InstallScript::kStartedVariable, QFile::encodeName(pending + "/started"));
        // Left unset for the script that names no version. The row before had set it, and
        // confirmStart() removed it, as checked below.
        if (r.announced) qputenv(InstallScript::kVersionVariable, *r.announced);
        // Both the size and the later cut count characters of the decoded text, so they agree
        // although the log holds letters of several bytes.
        const qsizetype logged = logText().size();
        EXPECT_EQ(updater.confirmStart(), r.start) << r.name;
        // The call uses the variables up, so a program started later from this process cannot
        // inherit them and take itself for an updated one.
        EXPECT_FALSE(qEnvironmentVariableIsSet(InstallScript::kStartedVariable)) << r.name;
        EXPECT_FALSE(qEnvironmentVariableIsSet(InstallScript::kVersionVariable)) << r.name;
        if (r.answerable) {
            // The answer is the version that is running, even when it is refused: in the second
            // row 0.7.0 was announced and the file says 0.6.2.
            EXPECT_EQ(fileBytes(pending + "/started"), "0.6.2") << r.name;
        }
        const QString log = logText().mid(logged);
        const bool confirmed = r.start == Start::confirmed;
        EXPECT_EQ(log.contains("Actualizare instalată: versiunea 0.6.2 a pornit"), confirmed) << r.name;
        // A confirmed start clears the pending update. A refused one keeps it, so
        // reportUnfinished() can still tell the user.
        EXPECT_EQ(settings().contains(SelfUpdater::kPendingKey), !confirmed) << r.name;
        if (r.start == Start::refused) {
            EXPECT_TRUE(log.contains("EROARE: ")) << r.name << ": " << log.toStdString();
        }
    }
    EXPECT_TRUE(logText().contains("EROARE: Actualizare respinsă: a pornit versiunea 0.6.2, pachetul anunța 0.7.0"));
    // The last row is refused and leaves its key behind.
    settings().remove(SelfUpdater::kPendingKey);
    EXPECT_TRUE(dialogs.alerts.empty());
}

// The dry run takes the same way as a real update, up to the verified package, and tells the
// outcome in one line. Being up to date counts as success; a failure of the feed begins with
// "manifest", a refusal of the package with "REFUZAT".
TEST_F(UpdatesTest, DryRunLines) {
    Updates published;
    published.publish(server);
    const QString pkg = server.url(kPkgPath);
    const QString kSha = published.sha;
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
         {200, feed("0.7.0", "https://evil.test/ZUVO.tar.xz", kSha)},
         false,
         "REFUZAT: Adresa de descărcare nu e o sursă QRV acceptată."},
        {"download fails",
         {200, feed("0.7.0", server.url("/none.tar.xz"), kSha)},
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
         "ACCEPTAT 0.7.0: " + UpdateVerifier::packageName("0.7.0") +
             " descărcat, integritate, semnatar și versiune verificate (neinstalat)"},
    };
    // The feed is replaced before each run, while the package and its signature stay as published.
    for (const auto& r : rows) {
        server.answers["/feed.json"] = r.feed;
        Updates updates;
        const DryRunInputs inputs{QUrl(server.url("/feed.json")), "0.6.2", Lang::ro};
        std::pair<bool, QString> result;
        ASSERT_TRUE(runOffMain([&] { result = updateDryRun(inputs, updates.setup()); })) << r.name;
        EXPECT_EQ(result.first, r.ok) << r.name;
        EXPECT_EQ(result.second, r.message) << r.name;
        // Holds for the accepted row too: unlike downloadAndVerify(), the dry run removes its
        // folder even on success.
        EXPECT_TRUE(updateFolders(updates.root()).isEmpty()) << r.name;
    }
    server.answers["/feed.json"] = {200, "", true};
    Updates updates;
    // The fourth value limits the wait for the feed to 300 ms; the rows above leave it at its
    // default.
    const DryRunInputs stalled{QUrl(server.url("/feed.json")), "0.6.2", Lang::ro, std::chrono::milliseconds(300)};
    std::pair<bool, QString> result;
    ASSERT_TRUE(runOffMain([&] { result = updateDryRun(stalled, updates.setup()); }));
    EXPECT_FALSE(result.first);
    // The rest of the line is the network layer's own text, so the beginning alone is compared.
    EXPECT_TRUE(result.second.startsWith("manifest: ")) << result.second.toStdString();
}

TEST(UpdateProgressWindow, ShowsTheVersionTheStatusAndAMovingBar) {
    UpdateProgressWindow window("0.7.0", Lang::ro);
    window.setStatus("Se verifică pachetul (integritate, semnătură, versiune)…");
    window.show();
    EXPECT_EQ(window.size(), UpdateProgressWindow::kSize);
    EXPECT_EQ(window.windowTitle(), "Actualizare ZUVO");
    // The window has no close button, so the user is not offered a way to dismiss it during an
    // update.
    EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint);
    const QString artefacts = ZUVO_ARTEFACTS;
    // Saving a picture does not create folders, so the folder has to be there first.
    QDir().mkpath(artefacts);
    // Draws the window into a picture for a person to look at. The test checks that it was saved,
    // not what it shows.
    EXPECT_TRUE(window.grab().save(artefacts + "/update_progress_window.png"));
}
