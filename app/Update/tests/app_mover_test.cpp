// The move into the user's programs folder: where a program counts as
// installed, the skip rules, and the move into a temporary home with a
// failure at each file step, a newer installed copy and a version mismatch.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>

#include "Update/app_mover.h"
#include "Update/desktop_files.h"
#include "Update/place_files.h"
#include "Update/tests/placement_fixtures.h"
#include "model/files/tests/scripted_dialogs.h"
#include "shell/core/log.h"

using namespace zuvo::app;
using zuvo::app::testing::FailingSteps;
using zuvo::app::testing::snapshot;

namespace {

// Creates the missing parent folders and replaces what the file held. The assertion ends just this
// helper, so after a failed open the calling test still runs on.
void writeMoverFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that cannot be opened reads as "<missing>", so it never compares equal to an empty one.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString moverLogText() { return QString::fromUtf8(readFile(Log::url())); }

// Gives each test its own temporary home and a downloaded tree of version 0.6.2. Starts, tool runs
// and quits are recorded in the lists and the counter instead of being carried out, while file
// steps and the Trash work on real files below tmp.
struct AppMoverTest : ::testing::Test {
    QTemporaryDir tmp;
    QString home, source;
    QByteArray oldHome, oldData;
    ScriptedDialogs dialogs;
    FailingSteps steps;
    QList<QStringList> started;
    QList<QStringList> tools;
    int quits = 0;

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        home = tmp.filePath("home/ann");
        source = tmp.filePath("download/zuvo-0.6.2");
        oldHome = qgetenv("HOME");
        oldData = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", QFile::encodeName(home));
        // Qt looks for the Trash in XDG_DATA_HOME and, when that is unset, in ~/.local/share. With
        // HOME redirected as well, trashed files land in the temporary home, where the tests look
        // for them, and not in the real user's Trash.
        qunsetenv("XDG_DATA_HOME");

        writeMoverFile(source + "/bin/ZUVO", "new program");
        writeMoverFile(source + "/bin/zuvo-cli", "new engine");
        writeMoverFile(source + "/share/ZUVO/version", "0.6.2\n");
        writeMoverFile(source + "/share/ZUVO/THIRD_PARTY_NOTICES.txt", "new notices");
        writeMoverFile(source + "/share/ZUVO/Manual/ZUVO_Manual_RO.pdf", "new manual");
    }
    void TearDown() override {
        qputenv("HOME", oldHome);
        // qgetenv gives an empty array for an unset variable too, so an empty value is left unset.
        if (!oldData.isEmpty()) qputenv("XDG_DATA_HOME", oldData);
    }

    // An older install with the editor's session in the support folder.
    void oldInstall(const QByteArray& version = "0.6.1\n") {
        // Has an old form of each file the move writes except the icon; the number of steps
        // counted in the fault test rests on this difference.
        const QString local = home + "/.local";
        writeMoverFile(local + "/bin/ZUVO", "old program");
        writeMoverFile(local + "/bin/zuvo-cli", "old engine");
        writeMoverFile(local + "/share/ZUVO/version", version);
        writeMoverFile(local + "/share/ZUVO/THIRD_PARTY_NOTICES.txt", "old notices");
        writeMoverFile(local + "/share/ZUVO/Manual/ZUVO_Manual_RO.pdf", "old manual");
        // This file and the import below have no counterpart in the download, so a move that
        // replaced the support folder as a whole would lose them.
        writeMoverFile(local + "/share/ZUVO/session.zuvo", "the editor's session");
        writeMoverFile(local + "/share/ZUVO/Imports/a.wav", "a working copy");
        writeMoverFile(local + "/share/applications/zuvo.desktop", "old entry");
        writeMoverFile(local + "/share/mime/packages/zuvo.xml", "old types");
    }

    // Builds the surroundings handed to the mover. The skip argument stands for the value of the
    // skip variable, nullopt meaning that it is unset. The callbacks capture this fixture, so the
    // result must not be used after the test.
    AppMover::System system(const QString& program, std::optional<QString> skip = std::nullopt) {
        return AppMover::System{
            .dialogs = dialogs,
            .steps = steps,
            .program = program,
            .home = home,
            .skipVariable = std::move(skip),
            .startDetached = [this](const QString& p, const QStringList& a) { started << (QStringList{p} + a); },
            .runTool = [this](const QString& t, const QStringList& a) { tools << (QStringList{t} + a); },
            .moveToTrash = [](const QString& path) -> Result<void, QString> {
                // Unlike the recorded callbacks above, this one really moves the file, since the
                // tests read the trashed files back.
                QFile file(path);
                if (file.moveToTrash()) return {};
                return file.errorString();
            },
            .quit = [this] { ++quits; },
            .lang = Lang::en,
        };
    }
    // Runs the prompt as the downloaded program. A test that gets as far as a dialog must fill
    // dialogs.alertAnswers first.
    AppMover::Outcome run(std::optional<QString> skip = std::nullopt) {
        return AppMover::promptIfNeeded(system(source + "/bin/ZUVO", std::move(skip)));
    }
    QStringList strays() const {
        QStringList found;
        // The files searched for and the .local folder above them all begin with a dot. Without
        // QDir::Hidden the list would stay empty even with files left behind, and the checks on it
        // would prove nothing.
        QDirIterator it(tmp.path(), {".*.new-*", ".*.old-*"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) found << it.next();
        return found;
    }
};

} // namespace

// A place counts with its closing slash, so .local/binx and /usr/bin2 are outside, and from the
// start of the path, so /tmp/usr/bin is too. The home is matched the same way: the folder of anna
// is not that of ann.
TEST(AppMoverPlace, InstalledPlacesAreTextPrefixesWithTheirSlash) {
    const struct {
        const char* program;
        bool installed;
    } cases[] = {
        {"/home/ann/.local/bin/ZUVO", true},
        {"/usr/bin/ZUVO", true},
        {"/usr/local/bin/ZUVO", true},
        {"/opt/zuvo/bin/ZUVO", true},
        {"/home/ann/.local/binx/ZUVO", false},
        {"/home/anna/.local/bin/ZUVO", false},
        {"/home/ann/Downloads/ZUVO", false},
        {"/optional/ZUVO", false},
        {"/usr/bin2/ZUVO", false},
        {"/tmp/usr/bin/ZUVO", false},
    };
    for (const auto& c : cases) EXPECT_EQ(AppMover::isInstalledPlace(c.program, "/home/ann"), c.installed) << c.program;
}

// Two escapings add up. Inside the quoted Exec argument a backslash goes before a quote, a dollar
// sign, a backquote and a backslash; then the desktop file's string rule doubles each backslash.
// One backslash in the folder name therefore becomes four in the entry, written as eight in the
// C++ literal. A percent sign is doubled because it otherwise begins a field code such as %F.
TEST(AppMoverPlace, DesktopEntryQuotesTheProgramsFolder) {
    const struct {
        const char* program;
        const char* exec;
    } cases[] = {
        {"/home/ann/.local/bin/ZUVO", "Exec=\"/home/ann/.local/bin/ZUVO\" %F"},
        {"/home/a b/.local/bin/ZUVO", "Exec=\"/home/a b/.local/bin/ZUVO\" %F"},
        {"/home/a\"$`/bin/ZUVO", "Exec=\"/home/a\\\\\"\\\\$\\\\`/bin/ZUVO\" %F"},
        {"/home/a\\b/bin/ZUVO", "Exec=\"/home/a\\\\\\\\b/bin/ZUVO\" %F"},
        {"/home/100%/bin/ZUVO", "Exec=\"/home/100%%/bin/ZUVO\" %F"},
    };
    for (const auto& c : cases) {
        const auto entry = desktopEntryFor(QString::fromUtf8(c.program));
        ASSERT_TRUE(entry) << c.program;
        // The added line break makes the expected text match up to the end of its line, so nothing
        // may follow %F.
        EXPECT_TRUE(entry->contains(QByteArray(c.exec) + "\n")) << c.program << "\n" << entry->toStdString();
        EXPECT_TRUE(entry->startsWith("[Desktop Entry]\n"));
    }
    // A line break in the path would end the Exec line early, so such a path gets no entry at all.
    EXPECT_FALSE(desktopEntryFor("/home/a\nb/bin/ZUVO"));
    EXPECT_TRUE(mimePackage().contains("<glob pattern=\"*.zuvo\"/>"));
}

TEST_F(AppMoverTest, SkipRulesAndTheQuestion) {
    // A build folder: nothing at all.
    writeMoverFile(tmp.filePath("build/CMakeCache.txt"), "");
    // The cache file lies two folders above the program's own folder, so the search has to climb
    // from the program upwards. Its presence is enough: the file is empty.
    writeMoverFile(tmp.filePath("build/app/bin/ZUVO"), "");
    EXPECT_EQ(AppMover::promptIfNeeded(system(tmp.filePath("build/app/bin/ZUVO"))), AppMover::Outcome::nothing);
    EXPECT_TRUE(AppMover::isInBuildTree(tmp.filePath("build/app/bin/ZUVO")));
    EXPECT_FALSE(AppMover::isInBuildTree(source + "/bin/ZUVO"));
    // Installed already: nothing.
    EXPECT_EQ(AppMover::promptIfNeeded(system(home + "/.local/bin/ZUVO")), AppMover::Outcome::nothing);
    EXPECT_TRUE(dialogs.alerts.empty());

    // The exact text 1 skips the move without a question and leaves a line in the log. That line
    // is in Romanian although the dialogs are set to English here.
    EXPECT_EQ(run(QStringLiteral("1")), AppMover::Outcome::skipped);
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_TRUE(moverLogText().contains("Mutarea în ~/.local/bin sărită (ZUVO_SKIP_APPMOVER)"));

    // Any other value, or none, asks; "Not now" keeps everything.
    const std::optional<QString> others[] = {QStringLiteral("true"), QStringLiteral("0"), QStringLiteral(" 1"),
                                             std::nullopt};
    for (const auto& value : others) {
        // Answer 1 picks the second button, "Not now". The list is filled again for each run, as
        // each of them asks once.
        dialogs.alertAnswers = {1};
        EXPECT_EQ(run(value), AppMover::Outcome::declined) << value.value_or("(unset)").toStdString();
    }
    // Four values give four questions; the build folder, the installed place and the skip above
    // added none.
    ASSERT_EQ(dialogs.alerts.size(), 4u);
    EXPECT_EQ(dialogs.alerts[0].message, "Move to ~/.local/bin?");
    EXPECT_EQ(dialogs.alerts[0].buttons, (QStringList{"Move to ~/.local/bin", "Not now"}));
    EXPECT_TRUE(moverLogText().contains("Pornită din afara ~/.local/bin: " + source + "/bin/ZUVO"));
    EXPECT_TRUE(moverLogText().contains("Mutarea a fost refuzată"));
    // Declining must not leave even an empty .local folder in the home.
    EXPECT_FALSE(QFileInfo::exists(home + "/.local"));
    EXPECT_EQ(quits, 0);
}

TEST_F(AppMoverTest, MoveReplacesTheInstallKeepsTheSupportFolderAndTrashesTheOriginals) {
    oldInstall();
    // Answer 0 picks the first button, the one that moves. A move that succeeds shows no second
    // dialog, so one answer is enough.
    dialogs.alertAnswers = {0};
    ASSERT_EQ(run(), AppMover::Outcome::moved);
    EXPECT_EQ(quits, 1);

    const QString local = home + "/.local";
    EXPECT_EQ(readFile(local + "/bin/ZUVO"), "new program");
    EXPECT_EQ(readFile(local + "/bin/zuvo-cli"), "new engine");
    // writeMoverFile creates files without an execute bit, so the move itself must have set it on
    // the copy.
    EXPECT_TRUE(QFileInfo(local + "/bin/ZUVO").isExecutable());
    EXPECT_EQ(readFile(local + "/share/ZUVO/version"), "0.6.2\n");
    EXPECT_EQ(readFile(local + "/share/ZUVO/Manual/ZUVO_Manual_RO.pdf"), "new manual");
    EXPECT_EQ(readFile(local + "/share/ZUVO/session.zuvo"), "the editor's session");
    EXPECT_EQ(readFile(local + "/share/ZUVO/Imports/a.wav"), "a working copy");
    EXPECT_TRUE(readFile(local + "/share/applications/zuvo.desktop")
                    .contains("Exec=\"" + QFile::encodeName(local) + "/bin/ZUVO\" %F\n"));
    EXPECT_EQ(readFile(local + "/share/mime/packages/zuvo.xml"), mimePackage());
    EXPECT_TRUE(readFile(local + "/share/applications/zuvo.desktop").contains("\nIcon=zuvo\n"));
    EXPECT_EQ(readFile(local + "/share/icons/hicolor/scalable/apps/zuvo.svg"), iconImage());
    EXPECT_TRUE(iconImage().startsWith("<svg "));
    // The lists are compared in order: the desktop database comes first, and each tool gets the
    // folder it has to index, not the file that was written.
    EXPECT_EQ(tools, (QList<QStringList>{{"update-desktop-database", local + "/share/applications"},
                                         {"update-mime-database", local + "/share/mime"}}));

    // The copy starts once this process has ended.
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0].mid(0, 2), (QStringList{"/bin/sh", "-c"}));
    // kill -0 sends no signal and just tests whether the process still exists. The loop sleeps 0.2
    // seconds at a time until this process is gone, then exec replaces the shell with the program.
    EXPECT_EQ(started[0][2], QStringLiteral("while /bin/kill -0 %1 2>/dev/null; do /bin/sleep 0.2; done; exec \"$1\"")
                                 .arg(QCoreApplication::applicationPid()));
    // After sh -c, the first word behind the script becomes $0 and the next one $1. The program
    // path thus reaches the script as an argument, and spaces or quotes in it need no escaping.
    EXPECT_EQ(started[0].mid(3), (QStringList{"sh", local + "/bin/ZUVO"}));

    // The originals went to the Trash file by file; their folders stay.
    EXPECT_EQ(snapshot(source), (std::map<QString, QByteArray>{}));
    // The snapshot above is empty although this folder exists, so it cannot show that folders
    // stay; that needs its own check.
    EXPECT_TRUE(QFileInfo(source + "/share/ZUVO/Manual").isDir());
    const auto trashed = snapshot(local + "/share/Trash/files");
    // Five files: the two programs and the three documents of the download. The old install's
    // files are not in the Trash.
    EXPECT_EQ(trashed.size(), 5u);
    EXPECT_EQ(trashed.at("ZUVO"), "new program");
    EXPECT_TRUE(moverLogText().contains("Copiată în " + local + "/bin/ZUVO"));
    EXPECT_TRUE(moverLogText().contains("Originalul mutat la Coș: " + source + "/bin/zuvo-cli"));
    EXPECT_TRUE(strays().isEmpty()) << strays().join(", ").toStdString();
}

// A program renamed by the editor, with a file of theirs named ZUVO beside
// it: the running program is what is copied and trashed, their file stays.
TEST_F(AppMoverTest, ARenamedProgramIsMovedByItsOwnFileNeverByName) {
    ASSERT_TRUE(QFile::rename(source + "/bin/ZUVO", source + "/bin/ZUVO-0.6.2"));
    writeMoverFile(source + "/bin/ZUVO", "the editor's own file");
    dialogs.alertAnswers = {0};
    ASSERT_EQ(AppMover::promptIfNeeded(system(source + "/bin/ZUVO-0.6.2")), AppMover::Outcome::moved);
    // The copy is named ZUVO whatever the running file is called, while the Trash keeps the name
    // the original had.
    EXPECT_EQ(readFile(home + "/.local/bin/ZUVO"), "new program");
    EXPECT_EQ(readFile(source + "/bin/ZUVO"), "the editor's own file");
    EXPECT_FALSE(QFileInfo::exists(source + "/bin/ZUVO-0.6.2"));
    EXPECT_EQ(readFile(home + "/.local/share/Trash/files/ZUVO-0.6.2"), "new program");
}

// Repeats the whole move with the fault one file step later each time, until a run gets through
// without meeting it. A step added to the mover is thus tried without a change to the loop; only
// the count at the end has to follow.
TEST_F(AppMoverTest, AFailureAtAnyFileStepLeavesTheOldInstallWhole) {
    oldInstall();
    // Taken once, before the first run: each failed move must restore both trees exactly, so the
    // same two snapshots serve for all steps and also show damage that would add up over several
    // failures.
    const auto before = snapshot(home);
    const auto originals = snapshot(source);
    int faults = 0;
    for (int step = 1;; ++step) {
        steps.failAt = step;
        steps.calls = 0;
        // The first answer accepts the move, the second closes the failure alert. In the last run,
        // which succeeds, the second is not needed.
        dialogs.alertAnswers = {0, 0};
        const AppMover::Outcome outcome = run();
        // The injected fault falls on call number step. The move makes 31 such calls, so runs 1 to
        // 31 fail, and in run 32 the counter stops at 31, below 32, which means that no fault was
        // injected.
        if (steps.calls < step) { // every step passed: the move went through
            EXPECT_EQ(outcome, AppMover::Outcome::moved);
            break;
        }
        ++faults;
        ASSERT_EQ(outcome, AppMover::Outcome::failed) << "step " << step;
        EXPECT_EQ(snapshot(home), before) << "step " << step;
        EXPECT_EQ(snapshot(source), originals) << "step " << step;
        EXPECT_TRUE(strays().isEmpty()) << "step " << step << ": " << strays().join(", ").toStdString();
        EXPECT_EQ(dialogs.alerts.back().message, "Move failed");
        EXPECT_TRUE(dialogs.alerts.back().informative.startsWith("The app could not be moved automatically (injected "))
            << dialogs.alerts.back().informative.toStdString();
        EXPECT_TRUE(
            dialogs.alerts.back().informative.endsWith("Move it to ~/.local/bin manually in the file manager."));
        EXPECT_TRUE(started.isEmpty());
        EXPECT_EQ(quits, 0);
        // Ends the test instead of looping for ever should the move fail in every run.
        ASSERT_LT(step, 100);
    }
    // Seven files (two programs, three documents, the entry and the types),
    // each with its folder, its new file and two renames (old aside, new in);
    // the icon, which the old install lacks, without the rename aside.
    EXPECT_EQ(faults, 7 * 4 + 3);
    // The reason given by the failed step reaches the log as well as the alert.
    EXPECT_TRUE(moverLogText().contains("EROARE: Mutarea în ~/.local/bin a eșuat: injected rename fault"));
}

TEST_F(AppMoverTest, ANewerInstalledCopyIsNeverReplaced) {
    // The parts of a version must be compared as numbers: 10 is more than 6, while as text 0.10.0
    // would sort before 0.6.2 and the newer copy would be overwritten.
    oldInstall("0.10.0\n");
    const auto before = snapshot(home);
    EXPECT_EQ(run(), AppMover::Outcome::newerInstalled);
    // Without its version document the running copy is this build's 0.6.2.
    QFile::remove(source + "/share/ZUVO/version");
    EXPECT_EQ(run(), AppMover::Outcome::newerInstalled);
    // No answers were scripted, as the mover must give way to the newer copy without asking.
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_EQ(snapshot(home), before);
    // One line for each run, both naming 0.6.2: first as read from the version document, then as
    // built into the program.
    EXPECT_EQ(moverLogText().count("0.10.0, mai nouă decât 0.6.2"), 2);
}

TEST_F(AppMoverTest, ACopyWithAnotherVersionFailsTheCheck) {
    // The running tree lacks its version document: the copy keeps the
    // installed one's, and the check after copying fails.
    oldInstall("0.6.1\n");
    QFile::remove(source + "/share/ZUVO/version");
    // The move is accepted and the copying itself succeeds; the second answer closes the alert
    // raised by the version check.
    dialogs.alertAnswers = {0, 0};
    EXPECT_EQ(run(), AppMover::Outcome::failed);
    ASSERT_EQ(dialogs.alerts.size(), 2u);
    EXPECT_EQ(dialogs.alerts[1].informative,
              "The app could not be moved automatically (the copy in ~/.local/bin has version 0.6.1). Move it to "
              "~/.local/bin manually in the file manager.");
    EXPECT_TRUE(started.isEmpty());
    // The check has to come before the originals are trashed, the copy is started and the program
    // quits, so after a mismatch the downloaded program is still there and running.
    EXPECT_EQ(readFile(source + "/bin/ZUVO"), "new program");
    EXPECT_EQ(quits, 0);
}
