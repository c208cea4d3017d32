// The install script: its text for one update, and the script itself run by
// bash over a temporary install whose new program is a small script that
// starts well, ends at once, answers with another version or never answers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "Update/install_result.h"
#include "Update/install_script.h"
#include "Update/shell_quote.h"
#include "Update/tests/update_package.h"

using namespace zuvo::app;
using zuvo::app::testing::fileBytes;
using zuvo::app::testing::writeBytes;

TEST(InstallScript, QuotingRules) {
    EXPECT_EQ(shellQuote("/tmp/a b"), "'/tmp/a b'");
    // The quote is closed, an escaped quote added and the quoting opened again, because bash
    // allows no escape inside single quotes.
    EXPECT_EQ(shellQuote("it's"), "'it'\\''s'");
    EXPECT_EQ(shellQuote(""), "''");
}

TEST(InstallScript, TextForOneUpdate) {
    // The three files cover the three shapes of restore() and discard(): a replaced file is moved
    // back, a new one without an old copy is deleted, and a removed one returns from its copy.
    // startSeconds is left out, so the text also pins its default: 600 polls of 0.1 s, printed as
    // 60 seconds.
    const InstallScriptValues v{
        .logPath = "/tmp/zuvo-update-X/zuvo_update.log",
        .resultPath = "/tmp/zuvo-update-X/zuvo_update.result",
        .tempDir = "/tmp/zuvo-update-X",
        .runningPid = 4321,
        .program = "/home/ed/.local/bin/ZUVO",
        .startedPath = "/tmp/zuvo-update-X/started",
        .version = "0.7.0",
        .previousVersion = "0.6.2",
        .files = {{"/home/ed/.local/bin/ZUVO", "/home/ed/.local/bin/.ZUVO.old-1a2b3c4d", true, {}},
                  {"/home/ed/.local/share/ZUVO/Manual/new's.pdf", {}, true, {}},
                  {"/home/ed/.local/share/ZUVO/Manual/gone.pdf",
                   "/home/ed/.local/share/ZUVO/Manual/.gone.pdf.old-5",
                   false,
                   {}}},
    };
    // In alive(), the cut runs to the last ") " because a process name may itself hold spaces and
    // brackets: "4321 (my (x) app) S 1" leaves "S 1", then "S". States Z and X count as gone, so
    // an unreaped process does not hold the script up. The result is written under another name
    // and then renamed, so a reader never meets half a file.
    const QString expected = QString::fromUtf8(R"GOLD(#!/bin/bash
LOG='/tmp/zuvo-update-X/zuvo_update.log'
if [ -e "$LOG" ] || [ -L "$LOG" ]; then exit 1; fi
set -o noclobber
exec > "$LOG" 2>&1 < /dev/null || exit 1
set +o noclobber
PROGRAM='/home/ed/.local/bin/ZUVO'
STARTED='/tmp/zuvo-update-X/started'
RESULT='/tmp/zuvo-update-X/zuvo_update.result'
VERSION='0.7.0'
PREVIOUS='0.6.2'
alive() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ] && [ "${stat%% *}" != X ]
}
plain() { printf %s "$1" | tr -d '\000-\037\177'; }
restore() {
    mv -f -T -- '/home/ed/.local/bin/.ZUVO.old-1a2b3c4d' '/home/ed/.local/bin/ZUVO'
    rm -f -- '/home/ed/.local/share/ZUVO/Manual/new'\''s.pdf'
    mv -f -T -- '/home/ed/.local/share/ZUVO/Manual/.gone.pdf.old-5' '/home/ed/.local/share/ZUVO/Manual/gone.pdf'
}
discard() {
    rm -f -- '/home/ed/.local/bin/.ZUVO.old-1a2b3c4d'
    rm -f -- '/home/ed/.local/share/ZUVO/Manual/.gone.pdf.old-5'
}
echo "Aștept închiderea versiunii $PREVIOUS (proces 4321)..."
while alive 4321; do sleep 0.2; done
echo "Pornesc versiunea $VERSION..."
ZUVO_UPDATE_STARTED="$STARTED" ZUVO_UPDATE_VERSION="$VERSION" "$PROGRAM" &
pid=$!
for ((i = 0; i < 600; i++)); do
    [ -s "$STARTED" ] && break
    alive $pid || break
    sleep 0.1
done
started=$(head -c 64 "$STARTED" 2>/dev/null)
if [ "$started" != "$VERSION" ]; then
    if [ -n "$started" ]; then reason=other-version
    elif alive $pid; then reason=silent
    else reason=ended; fi
    if alive $pid; then
        kill $pid
        for ((i = 0; i < 50; i++)); do alive $pid || break; sleep 0.1; done
        kill -9 $pid 2>/dev/null
    fi
    restore
    printf 'reason=%s\nversion=%s\nprevious=%s\nanswered=%s\nseconds=%s\n' "$reason" "$(plain "$VERSION")" "$(plain "$PREVIOUS")" "$(plain "$started")" 60 \
        > "$RESULT.new" && mv -f -- "$RESULT.new" "$RESULT"
    echo "Versiunea $VERSION nu a pornit${started:+ (a răspuns $started)}; am pus înapoi versiunea $PREVIOUS."
    "$PROGRAM" > /dev/null 2>&1 &
    exit 70
fi
echo "Versiunea $VERSION a pornit (proces $pid); șterg versiunea $PREVIOUS."
discard
rm -rf -- '/tmp/zuvo-update-X'
)GOLD");
    // Compared byte for byte, messages and last newline included, so a change to the generator
    // needs the same change in the text above.
    EXPECT_EQ(InstallScript::text(v), expected);
}

namespace {

// A temporary install, in a folder whose name a shell would misread, where
// the update has put its files already: the new program and version, a new
// document, and a document the new version no longer has, set aside.
struct Install {
    // Deleted with all its contents when the Install goes out of scope.
    QTemporaryDir dir;
    // Quotes, spaces and a command substitution in one name: a path that reaches the script
    // without quoting breaks the run.
    QString root() const { return dir.filePath("it's \"here\" $(x)"); }
    QString bin() const { return root() + "/bin"; }
    QString docs() const { return root() + "/share/ZUVO"; }
    // Holds the script, its log, the answer file and the result. The script deletes this folder on
    // success and leaves it after a rollback.
    QString temp() const { return root() + "/tmp/zuvo-update-T"; }
    QString log() const { return temp() + "/zuvo_update.log"; }
    std::vector<FileSwap::Swapped> files;

    // `program` is the body of the new version's program.
    explicit Install(const QByteArray& program) {
        // The script opens its log in this folder and does not create the folder itself.
        QDir().mkpath(temp());
        // Each new program starts by setting R to the quoted root, so the bodies in the tests can
        // write to "$R/..." without quoting the odd path themselves.
        const QByteArray marks = zuvo::app::shellQuote(root()).toUtf8();
        writeProgram(bin() + "/ZUVO", "R=" + marks + "\n" + program);
        // The set-aside program. Once restored and started it leaves old-started, the proof that
        // the previous version ran again.
        writeProgram(bin() + "/.ZUVO.old-1",
                     "echo restarted >> " + zuvo::app::shellQuote(root() + "/old-started").toUtf8());
        writeBytes(docs() + "/version", "0.7.0\n");
        writeBytes(docs() + "/.version.old-2", "0.6.2\n");
        writeBytes(docs() + "/Manual/ZUVO_Manual_ES.pdf", "new manual");
        writeBytes(docs() + "/Manual/.ZUVO_Manual_RO.pdf.old-3", "old manual");
        // Each entry gives the live path, the old copy if there is one, and whether a new file now
        // stands at the live path. The flags must match the files written above: only the RO
        // manual has no live file, hence false.
        files = {{bin() + "/ZUVO", bin() + "/.ZUVO.old-1", true, {}},
                 {docs() + "/version", docs() + "/.version.old-2", true, {}},
                 {docs() + "/Manual/ZUVO_Manual_ES.pdf", {}, true, {}},
                 {docs() + "/Manual/ZUVO_Manual_RO.pdf", docs() + "/Manual/.ZUVO_Manual_RO.pdf.old-3", false, {}}};
    }

    static void writeProgram(const QString& path, const QByteArray& body) {
        writeBytes(path, "#!/bin/bash\n" + body + "\n");
        // Without the execute bit bash could not start the program, and every case would end in a
        // rollback.
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    }

    // Writes the script and runs it while `running` (a process standing for
    // the application) lives; `quit` ends that process once the script ran
    // for a while. The script's exit status.
    int run(int startSeconds = 10) {
        QProcess running;
        // Long enough to outlast the 600 ms check below, yet it ends by itself if the test stops
        // early.
        running.start("sleep", {"30"});
        EXPECT_TRUE(running.waitForStarted());
        // The script lies in the folder that its own last line deletes; bash keeps it open, and an
        // open file survives unlinking on Linux.
        const QString script = temp() + "/zuvo_update.sh";
        writeBytes(script, InstallScript::text({
                                                   .logPath = log(),
                                                   .resultPath = temp() + "/zuvo_update.result",
                                                   .tempDir = temp(),
                                                   .runningPid = running.processId(),
                                                   .program = bin() + "/ZUVO",
                                                   .startedPath = temp() + "/started",
                                                   .version = "0.7.0",
                                                   .previousVersion = "0.6.2",
                                                   .files = files,
                                                   .startSeconds = startSeconds,
                                               })
                               .toUtf8());
        QProcess p;
        p.start("bash", {script});
        EXPECT_TRUE(p.waitForStarted());
        // Nothing starts while the application runs.
        p.waitForFinished(600);
        // Sampled before the kill: the script must still be in its waiting loop and no new-started
        // marker may exist. It stays false when the script leaves early, as it does for an
        // existing log.
        waitedForTheApplication = p.state() == QProcess::Running && !QFileInfo::exists(root() + "/new-started");
        // Lets the script's waiting loop end; the wait that follows also reaps the process.
        running.kill();
        running.waitForFinished();
        // The state is tested first because waitForFinished() returns false for a process that has
        // already ended. The 30 s cover 10 s of waiting for an answer and up to 5 s for a stubborn
        // program to end.
        EXPECT_TRUE(p.state() == QProcess::NotRunning || p.waitForFinished(30000));
        // Exit codes are not negative, so -1 can only mean that bash was ended by a signal.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Set-aside or half-placed files still present. The names start with a dot, so QDir::Hidden is
    // needed to see them. Both endings must leave none: success deletes the copies, a rollback
    // moves them back.
    QStringList strays() const {
        QStringList found;
        for (const QString& d : {bin(), docs(), docs() + "/Manual"})
            found += QDir(d).entryList({".*.old-*", ".*.new-*"}, QDir::Files | QDir::Hidden);
        return found;
    }
    // Trimming drops the final newline, which would otherwise make the last piece empty.
    QString lastLogLine() const { return QString::fromUtf8(fileBytes(log())).trimmed().split('\n').last(); }

    bool waitedForTheApplication = false;
};

// Waits for a file a detached program writes.
bool appears(const QString& path) {
    // Up to 100 waits of 50 ms, 5 s in all, since the script does not wait for the program it
    // restarts.
    for (int i = 0; i < 100 && !QFileInfo::exists(path); ++i) QThread::msleep(50);
    return QFileInfo::exists(path);
}

} // namespace

TEST(InstallScript, ANewVersionThatStartsIsKeptAndTheOldFilesGo) {
    // This program ends right after answering. The script judges by the text in the answer file,
    // so that still counts as a start.
    Install install("echo \"$ZUVO_UPDATE_STARTED $ZUVO_UPDATE_VERSION\" > \"$R/new-started\"\n"
                    "printf %s 0.7.0 > \"$ZUVO_UPDATE_STARTED\"");
    EXPECT_EQ(install.run(), 0);
    EXPECT_TRUE(install.waitedForTheApplication);
    // The new version learns where to answer and which version it must be.
    EXPECT_EQ(fileBytes(install.root() + "/new-started").trimmed(),
              QFile::encodeName(install.temp() + "/started") + " 0.7.0");
    EXPECT_EQ(fileBytes(install.docs() + "/version"), "0.7.0\n");
    EXPECT_EQ(fileBytes(install.docs() + "/Manual/ZUVO_Manual_ES.pdf"), "new manual");
    EXPECT_FALSE(QFileInfo::exists(install.docs() + "/Manual/ZUVO_Manual_RO.pdf"));
    EXPECT_TRUE(install.strays().isEmpty()) << install.strays().join(' ').toStdString();
    // The log goes too, as it lies in this folder.
    EXPECT_FALSE(QFileInfo::exists(install.temp()));
    EXPECT_FALSE(QFileInfo::exists(install.root() + "/old-started"));
}

TEST(InstallScript, ANewVersionThatDoesNotStartIsReplacedByThePreviousOne) {
    using Reason = InstallResult::Reason;
    // A non-empty answer is looked at before the process state, so a program that answers wrongly
    // and then ends is still otherVersion.
    const struct {
        const char* name;
        QByteArray program;
        int startSeconds;
        // The log keeps an answer's line breaks, so for the two-line answer only the tail, from
        // "reason=ended)", is the last line.
        QString lastLine;
        // Control characters are stripped from the answer here: "0.6.9", newline, "reason=ended"
        // becomes "0.6.9reason=ended" and cannot add a line to the key=value file. The last number
        // is the case's startSeconds.
        InstallResult result; // what the previous version reads
    } cases[] = {
        {"ends at once",
         "exit 1",
         10,
         "Versiunea 0.7.0 nu a pornit; am pus înapoi versiunea 0.6.2.",
         {Reason::ended, "0.7.0", "0.6.2", "", 10}},
        {"answers with another version",
         "printf %s 0.6.9 > \"$ZUVO_UPDATE_STARTED\"\nsleep 30",
         10,
         "Versiunea 0.7.0 nu a pornit (a răspuns 0.6.9); am pus înapoi versiunea 0.6.2.",
         {Reason::otherVersion, "0.7.0", "0.6.2", "0.6.9", 10}},
        {"answers another version over two lines, then ends",
         "printf '0.6.9\\nreason=ended' > \"$ZUVO_UPDATE_STARTED\"",
         10,
         "reason=ended); am pus înapoi versiunea 0.6.2.",
         {Reason::otherVersion, "0.7.0", "0.6.2", "0.6.9reason=ended", 10}},
        {"never answers",
         "sleep 30",
         1,
         "Versiunea 0.7.0 nu a pornit; am pus înapoi versiunea 0.6.2.",
         {Reason::silent, "0.7.0", "0.6.2", "", 1}},
    };
    // A fresh install for each case, because the rollback uses up the set-aside copies.
    for (const auto& c : cases) {
        Install install(c.program);
        EXPECT_EQ(install.run(c.startSeconds), InstallScript::kNotStarted) << c.name;
        EXPECT_EQ(fileBytes(install.docs() + "/version"), "0.6.2\n") << c.name;
        EXPECT_EQ(fileBytes(install.docs() + "/Manual/ZUVO_Manual_RO.pdf"), "old manual") << c.name;
        EXPECT_FALSE(QFileInfo::exists(install.docs() + "/Manual/ZUVO_Manual_ES.pdf")) << c.name;
        // Only the set-aside program contains this word, so finding it shows that the old bytes
        // are back under the live name.
        EXPECT_TRUE(fileBytes(install.bin() + "/ZUVO").contains("restarted")) << c.name;
        EXPECT_TRUE(install.strays().isEmpty()) << c.name << ": " << install.strays().join(' ').toStdString();
        EXPECT_EQ(install.lastLogLine(), c.lastLine) << c.name;
        const std::optional<InstallResult> result = InstallResult::read(install.temp() + "/zuvo_update.result");
        // Stops the whole test here, since the next line dereferences the result.
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(*result, c.result) << c.name;
        // The previous version runs again, and finds the update's folder.
        EXPECT_TRUE(appears(install.root() + "/old-started")) << c.name;
        EXPECT_TRUE(QFileInfo::exists(install.log())) << c.name;
    }
}

TEST(InstallScript, RefusesALogThatExists) {
    Install install("printf %s 0.7.0 > \"$ZUVO_UPDATE_STARTED\"");
    // Never created, so the link dangles: "-e" follows it and says no, and only the script's "-L"
    // test notices it.
    const QString target = install.dir.filePath("elsewhere");
    ASSERT_TRUE(QFile::link(target, install.log()));
    // The script leaves before its waiting loop, so this is its own early exit and not the 70 of a
    // rollback.
    EXPECT_EQ(install.run(), 1);
    EXPECT_FALSE(QFileInfo::exists(target));
    // Nothing was started or removed.
    EXPECT_FALSE(QFileInfo::exists(install.root() + "/new-started"));
    // The old program, the old version file and the old RO manual are all still set aside.
    EXPECT_EQ(install.strays().size(), 3);
}
