// Installing verified updates into a temporary prefix: the new files put in
// place with the old ones kept aside, a failure at any step leaving the
// install as it was, and the whole chain from "Update now" to the restarted
// new version (this build's own programs, packed by the package target's
// script), or to the previous version put back when the new one ends at
// once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

#include "Update/install_tree.h"
#include "Update/self_updater.h"
#include "Update/system_tools.h"
#include "Update/tests/loopback_server.h"
#include "Update/tests/placement_fixtures.h"
#include "Update/tests/update_package.h"
#include "Update/tests/wait.h"
#include "Update/update_checker.h"
#include "model/files/tests/scripted_dialogs.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"

using namespace zuvo::app;
using namespace zuvo::app::testing;

namespace {

const SigningKeys& installKeys() { return SigningKeys::shared(); }

QString installLogText() { return QString::fromUtf8(fileBytes(Log::url())); }

// Starts the install script as a child of the test, in the environment the
// new version needs here, so that the test can wait for it.
class ChildBash final : public Bash {
public:
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<QProcess> script;
    bool refuse = false;

    ToolStart startDetached(const QString& path) override {
        if (refuse) return ToolStartError{QString(kBashPath) + ": Permission denied"};
        script = std::make_unique<QProcess>();
        script->setProcessEnvironment(environment);
        script->start(kBashPath, {path});
        if (!script->waitForStarted()) return ToolStartError{script->errorString()};
        return {};
    }
    // The script's exit status, once it ended.
    int finish() {
        if (!script || !spinUntil([&] { return script->state() == QProcess::NotRunning; }, 60000)) return -2;
        return script->exitStatus() == QProcess::NormalExit ? script->exitCode() : -1;
    }
};

// The processes that run `program` (a file of this test's prefix).
QList<qint64> processesOf(const QString& program) {
    QList<qint64> found;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        const QString exe = QFile::symLinkTarget("/proc/" + pid + "/exe");
        if (!exe.isEmpty() && exe.startsWith(program)) found << pid.toLongLong();
    }
    return found;
}

void endProcesses(const QString& program) {
    for (const qint64 pid : processesOf(program)) ::kill(pid_t(pid), SIGTERM);
    spinUntil([&] { return processesOf(program).isEmpty(); }, 10000);
}

// A temporary prefix with version 0.6.2 installed (its program a script
// that notes its restart), the editor's session beside the documents, a
// process standing for the running application, and a folder for updates.
struct Prefix {
    QTemporaryDir temp;
    QProcess running;
    ChildBash bash;
    FileSteps realSteps;

    QString root() const { return temp.filePath("prefix"); }
    InstallTree tree() const { return InstallTree::ofProgram(root() + "/bin/ZUVO"); }
    QString updates() const { return temp.filePath("tmp"); }
    QString restartMark() const { return temp.filePath("old-started"); }

    Prefix() {
        const QString bin = root() + "/bin";
        writeBytes(bin + "/ZUVO", "#!/bin/bash\necho restarted >> '" + QFile::encodeName(restartMark()) + "'\n");
        QFile::setPermissions(bin + "/ZUVO", QFile::permissions(bin + "/ZUVO") | QFile::ExeOwner);
        writeBytes(bin + "/zuvo-cli", "old engine");
        writeBytes(root() + "/share/ZUVO/version", "0.6.2\n");
        writeBytes(root() + "/share/ZUVO/THIRD_PARTY_NOTICES.txt", "old notices");
        writeBytes(root() + "/share/ZUVO/Manual/ZUVO_Manual_RO.pdf", "old manual");
        writeBytes(root() + "/share/ZUVO/session.zuvo", "the editor's session");
        QDir().mkpath(updates());
        running.start("sleep", {"120"});
        running.waitForStarted();
    }
    ~Prefix() {
        running.kill();
        running.waitForFinished();
        endProcesses(root() + "/bin/");
    }

    UpdateSetup setup(FileSteps* steps = nullptr) {
        static SystemGpgv gpgv;
        UpdateSetup s;
        s.gpgv = &gpgv;
        s.bash = &bash;
        s.steps = steps ? steps : &realSteps;
        s.target = tree();
        s.keyring = installKeys().makerKeyring;
        s.signingKey = installKeys().maker;
        s.runningPid = running.processId();
        s.tempRoot = updates();
        return s;
    }
    // The application ends.
    void quit() {
        running.kill();
        running.waitForFinished();
    }
    QStringList strays() const {
        QStringList found;
        for (const auto& [path, bytes] : snapshot(root())) {
            if (path.contains("/.")) found << path;
        }
        return found;
    }
};

// A package verified from a local file, as downloadAndVerify leaves it.
DownloadedUpdate verified(const PackageSpec& spec, const QString& folder) {
    QDir().mkpath(folder);
    const QString package = spec.writeInto(folder);
    SystemGpgv gpgv;
    return {UpdateVerifier(gpgv)
                .verify({.package = package,
                         .signature = package + ".sig",
                         .expectedSha256 = sha256Hex(fileBytes(package)),
                         .manifestVersion = spec.version,
                         .installedVersion = "0.6.2",
                         .workDir = folder,
                         .keyring = installKeys().makerKeyring,
                         .signingKey = installKeys().maker})
                .value(),
            folder};
}

// File steps whose copies are not what they copied.
class CorruptingSteps final : public FileSteps {
public:
    StepStatus copyNew(const QString& source, const QString& path, QFileDevice::Permissions permissions) override {
        return writeNew(path, fileBytes(source) + "!", permissions);
    }
};

// This build's ZUVO and zuvo-cli with its documents, packed by the package
// target's script into `dir` as `version` and signed with the test's key;
// the package's path, empty on failure.
QString packThisBuild(const QString& dir, const QString& version) {
    QProcess pack;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("GNUPGHOME", installKeys().home());
    pack.setProcessEnvironment(env);
    pack.start("bash", {ZUVO_PACKAGE_SCRIPT, "--bin", ZUVO_BIN_DIR, "--docs", ZUVO_DOCS_DIR, "--version", version,
                        "--build", ZUVO_PACKAGE_BUILD, "--machine", ZUVO_MACHINE, "--bundle-id", ZUVO_BUNDLE_ID,
                        "--key", installKeys().maker, "--out", dir, "--xz-level", "0"});
    if (!pack.waitForFinished(120000) || pack.exitCode() != 0) {
        ADD_FAILURE() << pack.readAllStandardError().toStdString();
        return {};
    }
    const QString package = dir + "/" + UpdateVerifier::packageName(version);
    if (!installKeys().sign(installKeys().maker, package, package + ".sig")) return {};
    return package;
}

// The new version runs offscreen with folders of its own below `home`, its
// settings in <home>/XDG_CONFIG_HOME/ZUVO/ZUVO.json.
void runOffscreenIn(QProcessEnvironment& run, const QString& home) {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        run.insert(name, home + "/" + name);
    run.insert("ZUVO_LOG_FILE", home + "/ZUVO.log");
    run.insert("QT_QPA_PLATFORM", "offscreen");
    run.insert("ZUVO_SKIP_APPMOVER", "1");
    run.insert("ZUVO_NO_RESTORE", "1");
    run.insert("ZUVO_AUDIO_OUTPUT", "null");
    run.remove("ZUVO_ENGINE_PATH");
}

struct UpdateInstallTest : ::testing::Test {
    void SetUp() override {
        QCoreApplication::setApplicationVersion("0.6.2");
        Settings::standard().setText("lang", "en");
        Settings::standard().remove(SelfUpdater::kPendingKey);
    }
    void TearDown() override {
        Settings::standard().remove("lang");
        Settings::standard().remove(SelfUpdater::kPendingKey);
    }
};

} // namespace

TEST_F(UpdateInstallTest, TheNewFilesGoInPlaceAndTheOldOnesStayAsideUntilTheScriptDecides) {
    Prefix prefix;
    PackageSpec spec;
    spec.files.erase("Contents/Resources/THIRD_PARTY_NOTICES.txt"); // no longer shipped
    spec.files["Contents/Resources/Manual/ZUVO_Manual_EN.pdf"] = "new manual";
    const DownloadedUpdate update = verified(spec, prefix.updates() + "/zuvo-update-A");
    ASSERT_TRUE(runInstaller(prefix.setup(), update, "0.6.2").ok());

    const InstallTree tree = prefix.tree();
    EXPECT_EQ(fileBytes(tree.program()), thisMachineElf());
    EXPECT_TRUE(QFileInfo(tree.program()).isExecutable());
    EXPECT_EQ(fileBytes(tree.engine()), thisMachineElf());
    EXPECT_EQ(fileBytes(tree.docsDir + "/version"), "0.7.0\n");
    EXPECT_EQ(fileBytes(tree.docsDir + "/Manual/ZUVO_Manual_EN.pdf"), "new manual");
    EXPECT_FALSE(QFileInfo::exists(tree.docsDir + "/THIRD_PARTY_NOTICES.txt"));
    EXPECT_FALSE(QFileInfo::exists(tree.docsDir + "/Manual/ZUVO_Manual_RO.pdf"));
    EXPECT_EQ(fileBytes(tree.docsDir + "/session.zuvo"), "the editor's session");
    // Set aside: both programs, the version, the notices and the Romanian manual.
    EXPECT_EQ(prefix.strays().size(), 5) << prefix.strays().join(' ').toStdString();
    EXPECT_TRUE(QFileInfo(update.tempDir + "/zuvo_update.sh").isExecutable());
    ASSERT_TRUE(prefix.bash.script);
    EXPECT_TRUE(installLogText().contains("Instalare pornită (jurnal: " + update.tempDir + "/zuvo_update.log)"));
    // The script waits for the application, which has not ended here.
    EXPECT_EQ(prefix.bash.script->state(), QProcess::Running);
    prefix.bash.script->kill();
    prefix.bash.script->waitForFinished();
}

TEST_F(UpdateInstallTest, AFailureAtAnyStepLeavesTheInstallAsItWas) {
    Prefix prefix;
    const auto before = snapshot(prefix.root());
    const DownloadedUpdate update = verified(PackageSpec{}, prefix.updates() + "/zuvo-update-B");
    int faults = 0;
    FailingSteps steps;
    for (int step = 1;; ++step) {
        steps.failAt = step;
        steps.calls = 0;
        if (const auto installed = runInstaller(prefix.setup(&steps), update, "0.6.2"); !installed) {
            ++faults;
            EXPECT_TRUE(installed.error().describe(Lang::en).startsWith("The installation failed: injected ")) << step;
            EXPECT_EQ(snapshot(prefix.root()), before) << "step " << step;
            EXPECT_FALSE(prefix.bash.script) << "step " << step;
            ASSERT_LT(step, 100);
            continue;
        }
        ASSERT_LT(steps.calls, step); // every step passed
        break;
    }
    // Four files (two programs, two documents), each with its folder, its
    // new file and two renames (old aside, new in); and the Romanian manual,
    // which the package no longer has, set aside.
    EXPECT_EQ(faults, 4 * 4 + 1);
    prefix.bash.script->kill();
    prefix.bash.script->waitForFinished();

    const struct {
        const char* name;
        bool corrupt;
        QString error;
    } cases[] = {
        {"a copy that differs", true, "/bin/ZUVO: the copy differs from the signed package"},
        {"bash cannot be started", false, "The installation failed: /bin/bash: Permission denied"},
    };
    for (const auto& c : cases) {
        Prefix clean;
        const auto original = snapshot(clean.root());
        CorruptingSteps corrupting;
        clean.bash.refuse = !c.corrupt;
        const DownloadedUpdate again = verified(PackageSpec{}, clean.updates() + "/zuvo-update-C");
        const auto installed = runInstaller(clean.setup(c.corrupt ? &corrupting : nullptr), again, "0.6.2");
        if (installed) {
            ADD_FAILURE() << c.name << ": installed";
        } else {
            const QString text = installed.error().describe(Lang::en);
            EXPECT_TRUE(text.endsWith(c.error)) << c.name << ": " << text.toStdString();
        }
        EXPECT_EQ(snapshot(clean.root()), original) << c.name;
    }
}

// Every refusal, through the self-updater: its alert, the install as it
// was, no update folder (nor its expansion) left, no script started.
TEST_F(UpdateInstallTest, EachRefusalInstallsNothingAndLeavesNoFolder) {
    struct Row {
        const char* name;
        std::function<void(PackageSpec&)> change;
        QString version = "0.7.0";
        std::optional<QString> sha{}; // the package's own unless set
        QString text{};               // the alert's reason, in English
        bool badSignature = false;    // its last byte changed
    };
    const QString content = "The package content is not ZUVO at the announced version.";
    const QString appSignature = "The app signature inside the package is not valid.";
    const Row rows[] = {
        {"not newer",
         [](PackageSpec& p) { p.version = "0.6.2"; },
         "0.6.2",
         {},
         "The package (0.6.2) is not newer than the installed version (0.6.2)."},
        {"checksum missing", {}, "0.7.0", QString(), "The package checksum is missing; the update was refused."},
        {"checksum wrong", {}, "0.7.0", QString(64, 'c'), "The downloaded package does not match its checksum."},
        {"unsigned", [](PackageSpec& p) { p.packageKey.clear(); }, "0.7.0", {}, "The package is not signed."},
        {"bad signature", {}, "0.7.0", {}, "The package is not signed.", true},
        {"a key the keyring lacks",
         [](PackageSpec& p) { p.packageKey = installKeys().other; },
         "0.7.0",
         {},
         "The package is not signed."},
        {"wrong bundle id", [](PackageSpec& p) { p.bundleId = "com.example.other"; }, "0.7.0", {}, content},
        {"version mismatch", [](PackageSpec& p) { p.plistVersion = "0.7"; }, "0.7.0", {}, content},
        {"wrong ELF machine",
         [](PackageSpec& p) { p.files["Contents/MacOS/ZUVO"] = elfHeader(183); },
         "0.7.0",
         {},
         content},
        {"a file changed after signing",
         [](PackageSpec& p) { p.afterSigning = [](auto& f) { f["Contents/MacOS/zuvo-cli"] += "!"; }; },
         "0.7.0",
         {},
         appSignature},
        {"a file added after signing",
         [](PackageSpec& p) { p.afterSigning = [](auto& f) { f["Contents/Resources/extra"] = "x"; }; },
         "0.7.0",
         {},
         appSignature},
        {"../x",
         [](PackageSpec& p) {
             p.extra = {{"../x", "escaped"}};
         },
         "0.7.0",
         {},
         "The package has an entry outside its folder: ../x"},
        {"a link to /etc",
         [](PackageSpec& p) {
             p.extra = {{"ZUVO.app/etc", {}, AE_IFLNK, "/etc"}};
         },
         "0.7.0",
         {},
         "The package has an entry outside its folder: ZUVO.app/etc"},
    };
    Prefix prefix;
    const auto before = snapshot(prefix.root());
    LoopbackServer server;
    ScriptedDialogs dialogs;
    int failures = 0;
    SelfUpdater updater(Settings::standard(), dialogs, prefix.setup(), [] { ADD_FAILURE() << "quit"; });
    QObject::connect(&updater, &SelfUpdater::failed, [&] { ++failures; });
    for (const Row& r : rows) {
        PackageSpec spec;
        if (r.change) r.change(spec);
        const QString pub = prefix.temp.filePath(QString("pub/") + r.name);
        QDir().mkpath(pub);
        const QString package = spec.writeInto(pub);
        server.answers["/p.tar.xz"] = {200, fileBytes(package)};
        QByteArray signature = fileBytes(package + ".sig");
        if (r.badSignature) signature.back() = char(signature.back() ^ 1);
        server.answers["/p.tar.xz.sig"] = QFileInfo::exists(package + ".sig") ? LoopbackServer::Answer{200, signature}
                                                                              : LoopbackServer::Answer{404, ""};
        const std::optional<QString> sha =
            r.sha ? (r.sha->isEmpty() ? std::nullopt : r.sha) : std::optional(sha256Hex(fileBytes(package)));
        const int seen = failures;
        dialogs.alertAnswers = {0};
        updater.downloadAndInstall(QUrl(server.url("/p.tar.xz")), r.version, sha);
        ASSERT_TRUE(spinUntil([&] { return failures > seen; }, 60000)) << r.name;
        EXPECT_EQ(dialogs.alerts.back().informative,
                  r.text + "\n\nThe installed version is unchanged. Details are in the log (Help › Show log).")
            << r.name;
        EXPECT_EQ(snapshot(prefix.root()), before) << r.name;
        EXPECT_TRUE(QDir(prefix.updates()).isEmpty()) << r.name;
        EXPECT_FALSE(prefix.bash.script) << r.name;
    }
}

// From "Update now" to the new version running from the prefix: this build's
// ZUVO and zuvo-cli with its documents, packed by the package target's
// script with the test's key.
TEST_F(UpdateInstallTest, UpdateNowEndsInTheNewVersionRunningAndTheOldOneGone) {
    Prefix prefix;
    QCoreApplication::setApplicationVersion("0.6.1");
    LoopbackServer server;
    const QString package = packThisBuild(prefix.temp.filePath("pub"), ZUVO_PACKAGE_VERSION);
    ASSERT_FALSE(package.isEmpty());
    server.answers["/ZUVO.tar.xz"] = {200, fileBytes(package)};
    server.answers["/ZUVO.tar.xz.sig"] = {200, fileBytes(package + ".sig")};
    server.answers["/feed.json"] = {200, "{\"app_version\":\"" ZUVO_PACKAGE_VERSION "\",\"download_url\":{\"mac\":\"" +
                                             server.url("/ZUVO.tar.xz").toUtf8() + "\"},\"sha256\":{\"mac\":\"" +
                                             sha256Hex(fileBytes(package)).toUtf8() + "\"}}"};

    const QString home = prefix.temp.filePath("home");
    QProcessEnvironment& run = prefix.bash.environment;
    runOffscreenIn(run, home);
    run.insert("ZUVO_UPDATE_URL", server.url("/feed.json"));

    ScriptedDialogs dialogs;
    std::map<QString, QByteArray> whenQuitting;
    SelfUpdater updater(Settings::standard(), dialogs, prefix.setup(), [&] {
        whenQuitting = snapshot(prefix.root());
        prefix.quit();
    });
    UpdateChecker checker(Settings::standard(), dialogs,
                          [&](const QUrl& url, const QString& version, const std::optional<QString>& sha) {
                              updater.downloadAndInstall(url, version, sha);
                          });
    qputenv("ZUVO_UPDATE_URL", server.url("/feed.json").toUtf8());
    dialogs.alertAnswers = {0}; // "Update now"
    checker.checkManually();
    const bool quit = spinUntil([&] { return !whenQuitting.empty(); }, 60000);
    qunsetenv("ZUVO_UPDATE_URL");
    ASSERT_TRUE(quit) << installLogText().toStdString();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "New ZUVO version: " ZUVO_PACKAGE_VERSION);

    // While the application ends, the new files are in place and the old
    // ones wait beside them.
    const QByteArray newProgram = fileBytes(ZUVO_BIN_DIR "/ZUVO");
    EXPECT_EQ(whenQuitting.at("bin/ZUVO"), newProgram);
    int kept = 0;
    for (const auto& [path, bytes] : whenQuitting)
        kept += path.startsWith("bin/.ZUVO.old-") && bytes.contains("restarted");
    EXPECT_EQ(kept, 1);

    EXPECT_EQ(prefix.bash.finish(), 0);
    EXPECT_FALSE(processesOf(prefix.root() + "/bin/ZUVO").isEmpty()) << "the new version does not run";
    EXPECT_TRUE(
        fileBytes(home + "/ZUVO.log").contains("Actualizare instalată: versiunea " ZUVO_PACKAGE_VERSION " a pornit"));
    // The installed files are the package's, the editor's session is kept,
    // nothing is left aside, the update's folder is gone.
    std::map<QString, QByteArray> expected{{"bin/ZUVO", newProgram},
                                           {"bin/zuvo-cli", fileBytes(ZUVO_BIN_DIR "/zuvo-cli")},
                                           {"share/ZUVO/session.zuvo", "the editor's session"}};
    for (const QString& document : InstallTree::documents()) {
        if (QFileInfo::exists(ZUVO_DOCS_DIR "/" + document))
            expected["share/ZUVO/" + document] = fileBytes(ZUVO_DOCS_DIR "/" + document);
    }
    EXPECT_EQ(snapshot(prefix.root()), expected);
    EXPECT_TRUE(QDir(prefix.updates()).isEmpty()) << QDir(prefix.updates()).entryList().join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(prefix.restartMark()));
}

// A new version that ends as soon as it starts: the previous one is put
// back and started again, and says that the update was not installed.
TEST_F(UpdateInstallTest, ANewVersionThatEndsAtOnceIsRolledBack) {
    Prefix prefix;
    const auto before = snapshot(prefix.root());
    LoopbackServer server;
    PackageSpec spec;
    spec.files["Contents/MacOS/ZUVO"] = fileBytes(QStandardPaths::findExecutable("false"));
    spec.files["Contents/MacOS/zuvo-cli"] = fileBytes(QStandardPaths::findExecutable("true"));
    QDir().mkpath(prefix.temp.filePath("pub"));
    const QString package = spec.writeInto(prefix.temp.filePath("pub"));
    server.answers["/p.tar.xz"] = {200, fileBytes(package)};
    server.answers["/p.tar.xz.sig"] = {200, fileBytes(package + ".sig")};

    ScriptedDialogs dialogs;
    int quits = 0;
    SelfUpdater updater(Settings::standard(), dialogs, prefix.setup(), [&] {
        ++quits;
        prefix.quit();
    });
    updater.downloadAndInstall(QUrl(server.url("/p.tar.xz")), "0.7.0", sha256Hex(fileBytes(package)));
    ASSERT_TRUE(spinUntil([&] { return quits > 0; }, 60000)) << installLogText().toStdString();
    EXPECT_EQ(prefix.bash.finish(), InstallScript::kNotStarted);

    EXPECT_EQ(snapshot(prefix.root()), before);
    EXPECT_TRUE(spinUntil([&] { return QFileInfo::exists(prefix.restartMark()); }, 10000)) << "not restarted";
    // The restarted version finds the update's folder and says so.
    const auto pending = Settings::standard().text(SelfUpdater::kPendingKey);
    ASSERT_TRUE(pending);
    EXPECT_TRUE(QFileInfo::exists(*pending + "/zuvo_update.log"));
    SelfUpdater restarted(Settings::standard(), dialogs, prefix.setup(), {});
    dialogs.alertAnswers = {0};
    restarted.reportUnfinished();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "The update was not installed");
    EXPECT_TRUE(dialogs.alerts[0].informative.startsWith(
        "Version 0.7.0 ended as soon as it started; version 0.6.2 was put back.\n\nThe installed version is "
        "unchanged."))
        << dialogs.alerts[0].informative.toStdString();
}

// A package that announces a version its program does not report (this
// build's program, packed as 9.9.9): the new program answers with its own
// version and ends without counting the update as installed; the script
// puts the previous files back and starts the previous version, which tells
// the editor, in the editor's language, that the update was not installed
// and why. The two programs share their settings, as they do in a real
// update.
TEST_F(UpdateInstallTest, ANewProgramOfAnotherVersionIsRolledBackAndThePreviousOneSaysWhy) {
    const QString announced = "9.9.9";
    ASSERT_NE(QString(ZUVO_PACKAGE_VERSION), announced);
    Prefix prefix;
    const auto before = snapshot(prefix.root());
    LoopbackServer server;
    const QString package = packThisBuild(prefix.temp.filePath("pub"), announced);
    ASSERT_FALSE(package.isEmpty());
    server.answers["/ZUVO.tar.xz"] = {200, fileBytes(package)};
    server.answers["/ZUVO.tar.xz.sig"] = {200, fileBytes(package + ".sig")};

    const QString home = prefix.temp.filePath("home");
    runOffscreenIn(prefix.bash.environment, home);
    const QString shared = home + "/XDG_CONFIG_HOME/ZUVO/ZUVO.json";
    Settings settings(shared);
    settings.setText("lang", "es");
    settings.remove(SelfUpdater::kPendingKey);

    ScriptedDialogs dialogs;
    int quits = 0;
    SelfUpdater updater(settings, dialogs, prefix.setup(), [&] {
        ++quits;
        prefix.quit();
    });
    updater.downloadAndInstall(QUrl(server.url("/ZUVO.tar.xz")), announced, sha256Hex(fileBytes(package)));
    ASSERT_TRUE(spinUntil([&] { return quits > 0; }, 60000)) << installLogText().toStdString();
    EXPECT_EQ(prefix.bash.finish(), InstallScript::kNotStarted);

    // The previous files are back and the previous version runs again.
    EXPECT_EQ(snapshot(prefix.root()), before);
    EXPECT_TRUE(spinUntil([&] { return QFileInfo::exists(prefix.restartMark()); }, 10000)) << "not restarted";
    // The new program never counted the update as installed.
    const QString newLog = QString::fromUtf8(fileBytes(home + "/ZUVO.log"));
    EXPECT_FALSE(newLog.contains("Actualizare instalată")) << newLog.toStdString();
    EXPECT_TRUE(newLog.contains("EROARE: Actualizare respinsă: a pornit versiunea " ZUVO_PACKAGE_VERSION
                                ", pachetul anunța 9.9.9"))
        << newLog.toStdString();

    // The previous version's next start, reading the settings anew.
    Settings restartedSettings(shared);
    ScriptedDialogs restartedDialogs;
    SelfUpdater restarted(restartedSettings, restartedDialogs, prefix.setup(), {});
    restartedDialogs.alertAnswers = {0};
    restarted.reportUnfinished();
    ASSERT_EQ(restartedDialogs.alerts.size(), 1u);
    EXPECT_EQ(restartedDialogs.alerts[0].message, "La actualización no se instaló");
    EXPECT_EQ(restartedDialogs.alerts[0].informative,
              "El programa nuevo indicó la versión " ZUVO_PACKAGE_VERSION
              " en lugar de la 9.9.9; se restauró la versión 0.6.2.\n\n"
              "La versión instalada no cambió. Los detalles están en el registro (Ayuda › Mostrar registro).");
    EXPECT_FALSE(restartedSettings.contains(SelfUpdater::kPendingKey));
}
