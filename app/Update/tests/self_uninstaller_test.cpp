// The uninstaller on a fake home: the listed paths, the confirmation through
// scripted dialogs, removals that fail, a Trash refusal, the settings and
// the deferred removal of the settings file.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

#include "Update/desktop_files.h"
#include "Update/running_program.h"
#include "Update/self_uninstaller.h"
#include "model/files/tests/scripted_dialogs.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"

using namespace zuvo::app;

namespace {

// Runs the uninstaller against a home in a temporary folder and checks what it removes, asks,
// reports and starts. The fixture points HOME there, clears the XDG variables and supplies a
// System whose callbacks really delete files but refuse chosen paths, while tools, detached
// commands and quitting are only recorded. A test writes files, queues dialog answers, calls
// confirmAndUninstall() or perform(), then looks at the disk and the records. Two further tests
// check how the programs to remove are found.
void writeUninstallerFile(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QString uninstallerLogText() {
    QFile f(Log::url());
    // A log that cannot be opened reads as empty text, so the checks on its contents fail.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// XDG folders unset and HOME in a temporary folder for one test.
struct SelfUninstallerTest : ::testing::Test {
    // saved follows this order, and TearDown pairs the two by index. A test that sets any other
    // variable must unset it itself.
    static constexpr const char* kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME",
                                                 "XDG_STATE_HOME"};
    QTemporaryDir tmp;
    QString home;
    // An empty optional marks a variable that was not set, which is different from one set to
    // nothing.
    std::vector<std::optional<QByteArray>> saved;
    ScriptedDialogs dialogs;
    // A pointer because the path depends on home, which is known only in SetUp.
    std::unique_ptr<Settings> settings;
    // Compared with the whole path, so refusing a folder does not refuse the files in it.
    QStringList refuseRemoval, refuseTrash;
    // Each entry is a program followed by its arguments; none of them is run.
    QList<QStringList> started, tools;
    int quits = 0;

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        for (const char* v : kVariables)
            saved.push_back(qEnvironmentVariableIsSet(v) ? std::optional(qgetenv(v)) : std::nullopt);
        // Only after all values are saved. A leftover XDG variable would point the uninstaller at
        // the real user's folders.
        for (const char* v : kVariables) qunsetenv(v);
        home = tmp.filePath("home/ann");
        qputenv("HOME", QFile::encodeName(home));
        settings = std::make_unique<Settings>(home + "/.config/ZUVO/ZUVO.json");
    }
    void TearDown() override {
        // Goes first, while HOME still names the temporary folder.
        settings.reset();
        // Runs over saved rather than kVariables: GoogleTest calls TearDown even when SetUp stops
        // at its first check, and then nothing was saved or changed.
        for (size_t i = 0; i < saved.size(); ++i) {
            if (saved[i]) qputenv(kVariables[i], *saved[i]);
            else qunsetenv(kVariables[i]);
        }
    }

    // The callbacks capture the fixture, so the returned System must not outlive the test.
    SelfUninstaller::System system() {
        return SelfUninstaller::System{
            .dialogs = dialogs,
            .settings = *settings,
            .home = home,
            .programs = {tmp.filePath("apps/bin/ZUVO"), tmp.filePath("apps/bin/zuvo-cli")},
            .remove = [this](const QString& path) -> Result<void, QString> {
                // The returned text is the reason that the report shows after the path; an empty
                // Result means success.
                if (refuseRemoval.contains(path)) return QStringLiteral("Permission denied");
                return SelfUninstaller::removeTree(path);
            },
            .moveToTrash = [this](const QString& path) -> Result<void, QString> {
                if (refuseTrash.contains(path)) return QStringLiteral("Operation not permitted");
                QFile file(path);
                // A real move. With HOME redirected, the Trash lies in the temporary home.
                if (file.moveToTrash()) return {};
                return file.errorString();
            },
            .startDetached = [this](const QString& p, const QStringList& a) { started << (QStringList{p} + a); },
            .runTool = [this](const QString& t, const QStringList& a) { tools << (QStringList{t} + a); },
            .quit = [this] { ++quits; },
            .lang = Lang::en,
        };
    }
};

} // namespace

TEST_F(SelfUninstallerTest, PathsFollowTheXdgFoldersAndListOnlyWhatExists) {
    // The full list, whether the paths exist or not; existingPaths() below gives only those that
    // do.
    EXPECT_EQ(SelfUninstaller::dataPaths(home),
              (QStringList{home + "/.local/share/ZUVO", home + "/.cache/ZUVO", home + "/.config/ZUVO",
                           home + "/.local/state/ZUVO", home + "/.local/share/applications/zuvo.desktop",
                           home + "/.local/share/icons/hicolor/scalable/apps/zuvo.svg",
                           home + "/.local/share/mime/packages/zuvo.xml"}));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(tmp.filePath("cache")));
    qputenv("XDG_DATA_HOME", "relative/data"); // not absolute: ignored
    // Must have no effect: the first path expected below is still the one under the home.
    qputenv("ZUVO_SUPPORT_DIR", QFile::encodeName(tmp.filePath("override")));
    const QStringList paths = SelfUninstaller::dataPaths(home);
    qunsetenv("ZUVO_SUPPORT_DIR");
    EXPECT_EQ(paths[0], home + "/.local/share/ZUVO");
    EXPECT_EQ(paths[1], tmp.filePath("cache") + "/ZUVO");
    // The rest of this test needs the default folders again.
    qunsetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_DATA_HOME");

    // Nothing there: the confirmation lists only the programs; Cancel changes nothing.
    dialogs.alertAnswers = {1};
    SelfUninstaller::confirmAndUninstall(system());
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "Uninstall ZUVO?");
    EXPECT_EQ(dialogs.alerts[0].buttons, (QStringList{"Uninstall", "Cancel"}));
    // Matching the end of the text shows that no data path comes before the programs. The programs
    // are listed although neither file exists yet.
    EXPECT_TRUE(dialogs.alerts[0].informative.endsWith("not deleted.\n• " + tmp.filePath("apps/bin/ZUVO") + "\n• " +
                                                       tmp.filePath("apps/bin/zuvo-cli")))
        << dialogs.alerts[0].informative.toStdString();
    EXPECT_TRUE(dialogs.alerts[0].informative.contains("saved projects that use them will miss those tracks"));

    // A dangling link counts; the home shows as "~".
    writeUninstallerFile(home + "/.local/share/ZUVO/session.zuvo");
    QDir().mkpath(home + "/.local/state");
    // QFileInfo::exists() follows links and says no for this one, so the listing has to test for
    // the link itself.
    QFile::link(tmp.filePath("nowhere"), home + "/.local/state/ZUVO");
    writeUninstallerFile(home + "/.local/share/mime/packages/zuvo.xml");
    EXPECT_EQ(SelfUninstaller::existingPaths(home),
              (QStringList{home + "/.local/share/ZUVO", home + "/.local/state/ZUVO",
                           home + "/.local/share/mime/packages/zuvo.xml"}));
    // An answer that matches no button must also leave everything in place.
    dialogs.alertAnswers = {-1};
    SelfUninstaller::confirmAndUninstall(system());
    // Data paths come first in list order, then the programs, which lie outside the home and so
    // keep their absolute paths.
    EXPECT_TRUE(dialogs.alerts[1].informative.contains(
        "\n• ~/.local/share/ZUVO\n• ~/.local/state/ZUVO\n• ~/.local/share/mime/packages/zuvo.xml\n• /"));
    EXPECT_TRUE(QFileInfo::exists(home + "/.local/share/ZUVO/session.zuvo"));
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(SelfUninstallerTest, RemovesWhatExistsReportsFailuresAndQuits) {
    writeUninstallerFile(home + "/.local/share/ZUVO/session.zuvo");
    writeUninstallerFile(home + "/.local/share/ZUVO/Imports/a.wav");
    writeUninstallerFile(home + "/.cache/ZUVO/render/mix.wav");
    writeUninstallerFile(home + "/.local/share/applications/zuvo.desktop");
    writeUninstallerFile(home + "/.local/share/applications/other.desktop");
    writeUninstallerFile(home + "/.local/share/mime/packages/zuvo.xml");
    writeUninstallerFile(home + "/.local/share/icons/hicolor/scalable/apps/zuvo.svg");
    writeUninstallerFile(home + "/.local/share/icons/hicolor/scalable/apps/other.svg");
    // The log folder is a link to a folder that is not ZUVO's: only the link goes.
    writeUninstallerFile(tmp.filePath("elsewhere/keep.txt"));
    QDir().mkpath(home + "/.local/state");
    ASSERT_TRUE(QFile::link(tmp.filePath("elsewhere"), home + "/.local/state/ZUVO"));
    writeUninstallerFile(tmp.filePath("apps/bin/ZUVO"));
    writeUninstallerFile(tmp.filePath("apps/bin/zuvo-cli"));
    writeUninstallerFile(home + "/Projects/film.zuvo");
    // Changes the stored language only; the dialogs stay English because system() passes Lang::en.
    settings->setText("lang", "es");
    settings->setInteger("inspectorW", 300);
    // One refusal among the data and one among the programs, to show that the remaining removals
    // still take place.
    refuseRemoval = {home + "/.cache/ZUVO"};
    refuseTrash = {tmp.filePath("apps/bin/zuvo-cli")};

    // The first 0 confirms the uninstall, the second closes the report with "OK".
    dialogs.alertAnswers = {0, 0};
    SelfUninstaller::confirmAndUninstall(system());

    EXPECT_FALSE(QFileInfo::exists(home + "/.local/share/ZUVO"));
    EXPECT_TRUE(QFileInfo::exists(home + "/.cache/ZUVO/render/mix.wav"));
    EXPECT_FALSE(QFileInfo::exists(home + "/.local/share/applications/zuvo.desktop"));
    EXPECT_TRUE(QFileInfo::exists(home + "/.local/share/applications/other.desktop"));
    EXPECT_FALSE(QFileInfo::exists(home + "/.local/share/mime/packages/zuvo.xml"));
    EXPECT_FALSE(QFileInfo::exists(home + "/.local/share/icons/hicolor/scalable/apps/zuvo.svg"));
    EXPECT_TRUE(QFileInfo::exists(home + "/.local/share/icons/hicolor/scalable/apps/other.svg"));
    // Asks about the link itself, since exists() would look at its target.
    EXPECT_FALSE(QFileInfo(home + "/.local/state/ZUVO").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(tmp.filePath("elsewhere/keep.txt")));
    EXPECT_TRUE(QFileInfo::exists(home + "/Projects/film.zuvo"));
    EXPECT_FALSE(QFileInfo::exists(home + "/.config/ZUVO"));
    EXPECT_FALSE(settings->contains("lang"));
    EXPECT_FALSE(settings->contains("inspectorW"));
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("apps/bin/ZUVO")));
    // The program is moved and not deleted, so the user can still get it back.
    EXPECT_TRUE(QFileInfo::exists(home + "/.local/share/Trash/files/ZUVO"));
    EXPECT_TRUE(QFileInfo::exists(tmp.filePath("apps/bin/zuvo-cli")));
    // The MIME database is rebuilt once, for the folder above the removed packages/zuvo.xml.
    EXPECT_EQ(tools, (QList<QStringList>{{"update-mime-database", home + "/.local/share/mime"}}));

    ASSERT_EQ(dialogs.alerts.size(), 2u);
    EXPECT_EQ(dialogs.alerts[1].message, "The uninstall was not complete");
    EXPECT_EQ(dialogs.alerts[1].buttons, QStringList{"OK"});
    // One line per failure, data before programs, with the full path instead of "~".
    EXPECT_EQ(dialogs.alerts[1].informative, home + "/.cache/ZUVO: Permission denied\n" +
                                                 tmp.filePath("apps/bin/zuvo-cli") + ": Operation not permitted");
    EXPECT_TRUE(uninstallerLogText().contains("Dezinstalare pornită"));
    EXPECT_TRUE(uninstallerLogText().contains("EROARE: Aplicația nu a putut fi mutată la Coș: " +
                                              tmp.filePath("apps/bin/zuvo-cli") + ": Operation not permitted"));
    // The settings folder is already gone at this point; the delayed command catches a file
    // written again while the program quits. The path is passed as $1 and "sh" fills $0, so the
    // shell never parses the path as code.
    EXPECT_EQ(started, (QList<QStringList>{
                           {"/bin/sh", "-c", "sleep 2; rm -f -- \"$1\"", "sh", home + "/.config/ZUVO/ZUVO.json"}}));
    // Quits even though two removals failed.
    EXPECT_EQ(quits, 1);
}

TEST_F(SelfUninstallerTest, CleanRunShowsNoReport_TheDeferredRemovalTakesThePathAsAnArgument) {
    writeUninstallerFile(tmp.filePath("apps/bin/ZUVO"));
    writeUninstallerFile(tmp.filePath("apps/bin/zuvo-cli"));
    // A single answer is enough, because a run without failures shows no second dialog.
    dialogs.alertAnswers = {0};
    SelfUninstaller::confirmAndUninstall(system());
    EXPECT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(quits, 1);
    // Must stop the test on failure, as started[0] is used below.
    ASSERT_EQ(started.size(), 1);

    // The command as started, on a settings path that a shell would misread.
    const QString odd = tmp.filePath("a \"b\" $(touch pwned); c.json");
    writeUninstallerFile(odd);
    QProcess sh;
    // A "touch pwned" that got executed would create its file here, where the last check looks for
    // it.
    sh.setWorkingDirectory(tmp.path());
    // Takes "-c", the command and "sh" from the recorded call and replaces only the last argument,
    // the path.
    sh.start(started[0][0], started[0].mid(1, 3) + QStringList{odd});
    // The command itself sleeps for 2 s, so the limit must be well above that.
    ASSERT_TRUE(sh.waitForFinished(10000));
    EXPECT_EQ(sh.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(odd));
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("pwned")));
}

// The programs of the running uninstaller are its own executable, whatever
// its name, and the engine of its install folder; a file merely named ZUVO is
// not one, and neither is an engine that ZUVO_ENGINE_PATH names elsewhere.
TEST_F(SelfUninstallerTest, TheRunningProgramsAreThisProcesssOwnFiles) {
    const QString engine = tmp.filePath("engines/zuvo-cli-dev");
    writeUninstallerFile(engine);
    qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(engine));
    const auto running = SelfUninstaller::System::running(
        dialogs, *settings, [] {}, Lang::en);
    // Unset before the checks, since the fixture does not restore this variable.
    qunsetenv("ZUVO_ENGINE_PATH");
    const QString self = QCoreApplication::applicationFilePath();
    // Makes sure that this executable has another name, so the list below cannot come from looking
    // for "ZUVO".
    EXPECT_NE(QFileInfo(self).fileName(), "ZUVO");
    QStringList expected{self};
    // Whether an engine lies beside the test program depends on the build folder, so the expected
    // list asks the same function.
    if (const auto beside = installedEngineFile(self)) expected << *beside;
    EXPECT_EQ(running.programs, expected);
    EXPECT_FALSE(running.programs.contains(engine));
}

// The install's engine is "zuvo-cli" beside the program and nothing else.
TEST_F(SelfUninstallerTest, TheInstalledEngineIsTheFileBesideTheProgram) {
    struct Case {
        const char* name;
        std::function<void(const QString& bin)> make;
        bool listed;
    };
    const std::vector<Case> cases{
        {"a file beside", [](const QString& bin) { writeUninstallerFile(bin + "/zuvo-cli"); }, true},
        {"nothing beside", [](const QString&) {}, false},
        {"only another program beside", [](const QString& bin) { writeUninstallerFile(bin + "/ffmpeg"); }, false},
        {"a folder of that name", [](const QString& bin) { QDir().mkpath(bin + "/zuvo-cli"); }, false},
        {"a dangling link", [](const QString& bin) { QFile::link(bin + "/gone", bin + "/zuvo-cli"); }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A numbered folder for each case, so that no file of an earlier case is found.
        const QString bin = tmp.filePath(QString("install%1/bin").arg(n++));
        // Also creates the bin folder, which the links made by some cases need.
        writeUninstallerFile(bin + "/ZUVO");
        c.make(bin);
        // Names a file that exists in the third case, and must still not be taken for the
        // installed engine.
        qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(bin + "/ffmpeg"));
        const std::optional<QString> engine = installedEngineFile(bin + "/ZUVO");
        qunsetenv("ZUVO_ENGINE_PATH");
        EXPECT_EQ(engine, c.listed ? std::optional<QString>(bin + "/zuvo-cli") : std::nullopt) << c.name;
    }
}

// A home Trash that cannot be made: the programs stay where they are, the
// report says why, and nothing is left in the working folder.
TEST_F(SelfUninstallerTest, ATrashThatCannotBeMadeIsReportedAndTouchesNothingElse) {
    writeUninstallerFile(tmp.filePath("apps/bin/ZUVO"), "program");
    writeUninstallerFile(tmp.filePath("apps/bin/zuvo-cli"), "engine");
    // A plain file where the Trash needs a folder: nothing can be created under blocker/data.
    writeUninstallerFile(tmp.filePath("blocker"));
    ASSERT_TRUE(QDir().mkpath(tmp.filePath("cwd")));
    SelfUninstaller::System guarded = system();
    // The real function replaces the scripted one, so the refusal comes from the file system.
    guarded.moveToTrash = moveFileToTrash;
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.filePath("blocker/data")));
    const QString cwd = QDir::currentPath();
    // A Trash path that turned out relative would leave something in this folder, which is checked
    // to be empty. The old folder is set again before the checks.
    QDir::setCurrent(tmp.filePath("cwd"));
    dialogs.alertAnswers = {0};
    // perform() skips the confirmation, so the only dialog is the report.
    SelfUninstaller::perform(guarded);
    QDir::setCurrent(cwd);
    qunsetenv("XDG_DATA_HOME");

    EXPECT_TRUE(QFileInfo::exists(tmp.filePath("apps/bin/ZUVO")));
    EXPECT_TRUE(QFileInfo::exists(tmp.filePath("apps/bin/zuvo-cli")));
    EXPECT_TRUE(QDir(tmp.filePath("cwd")).isEmpty());
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "The uninstall was not complete");
    const QStringList lines = dialogs.alerts[0].informative.split('\n');
    // One line for each program; the check also guards the index used below.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(tmp.filePath("apps/bin/ZUVO") + ": ")) << lines[0].toStdString();
    // The reason comes from moveFileToTrash in Romanian, although the dialog is in English.
    EXPECT_TRUE(lines[0].contains("coșul nu poate fi folosit")) << lines[0].toStdString();
    EXPECT_EQ(quits, 1);
}
