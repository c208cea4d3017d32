// The home mask, the diagnostics archive read back with libarchive, the menu
// path with scripted dialogs, and the command-line mode of the real program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <nlohmann/json.hpp>

#include <map>
#include <vector>

#include "Update/diagnostics.h"
#include "Update/home_mask.h"
#include "base/app_version.h"
#include "model/files/tests/scripted_dialogs.h"
#include "shell/core/log.h"

using namespace zuvo::app;

namespace {

// Member names in archive order with their contents.
using Members = std::vector<std::pair<std::string, std::string>>;

// Returns the members as a list so that their order can be checked too. When the archive cannot be
// opened it records a test failure and returns an empty list, and the caller's comparison of names
// then fails as well.
Members readZip(const QString& path) {
    Members members;
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, QFile::encodeName(path).constData(), 16384) != ARCHIVE_OK) {
        ADD_FAILURE() << "cannot open " << path.toStdString() << ": " << archive_error_string(a);
        archive_read_free(a);
        return members;
    }
    archive_entry* entry = nullptr;
    // The loop ends at the end of the archive and on a damaged header alike, so damage shows up as
    // missing members in the caller's check.
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        std::string data;
        char buffer[4096];
        la_ssize_t n = 0;
        while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0) data.append(buffer, size_t(n));
        // archive_read_data returns the number of bytes read, 0 at the end of the member and a
        // negative value on an error. Anything but 0 here means that the contents were cut short.
        EXPECT_EQ(n, 0) << archive_error_string(a);
        members.emplace_back(archive_entry_pathname(entry), data);
    }
    archive_read_free(a);
    return members;
}

std::vector<std::string> names(const Members& members) {
    std::vector<std::string> out;
    for (const auto& m : members) out.push_back(m.first);
    return out;
}

// Creates the missing parent folders and overwrites an existing file. A failed open ends this
// helper, not the test that called it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// HOME and ZUVO_LOG_FILE pointed into a temporary folder for one test.
class DiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        oldHome_ = qgetenv("HOME");
        oldLog_ = qgetenv("ZUVO_LOG_FILE");
        home_ = tmp_.filePath("ann");
        QDir().mkpath(home_);
        qputenv("HOME", QFile::encodeName(home_));
        // The path is set but neither the file nor its folder is created, so a test that writes no
        // log starts without one.
        logPath_ = tmp_.filePath("logs/custom.log");
        qputenv("ZUVO_LOG_FILE", QFile::encodeName(logPath_));
    }
    void TearDown() override {
        qputenv("HOME", oldHome_);
        qputenv("ZUVO_LOG_FILE", oldLog_);
    }

    QTemporaryDir tmp_;
    QByteArray oldHome_, oldLog_;
    QString home_, logPath_;
};

} // namespace

// The home is replaced when the character after it cannot continue a name: a slash, a quote, a
// colon or the end of the text. A letter, a dot, a hyphen or an underscore makes it another
// folder, which stays readable. An empty home or "/" masks nothing, since either would match in
// places that have nothing to do with a user's folder.
TEST(HomeMask, ReplacesTheHomeOnlyAsAWholeComponent) {
    const struct {
        const char* name;
        const char* home;
        const char* text;
        const char* expected;
    } cases[] = {
        {"followed by a slash", "/home/ann", "open /home/ann/p.zuvo", "open ~/p.zuvo"},
        {"at the end", "/home/ann", "cd /home/ann", "cd ~"},
        {"twice on a line", "/home/ann", "/home/ann/a -> /home/ann/b", "~/a -> ~/b"},
        {"before a quote", "/home/ann", "\"/home/ann\" ok", "\"~\" ok"},
        {"before a colon", "/home/ann", "/home/ann: gone", "~: gone"},
        {"a longer user name", "/home/ann", "/home/anna/x", "/home/anna/x"},
        {"name continued by a dot", "/home/ann", "/home/ann.old/x", "/home/ann.old/x"},
        {"continued by - or _", "/home/ann", "/home/ann-b /home/ann_c", "/home/ann-b /home/ann_c"},
        {"longer then exact", "/home/ann", "/home/anna /home/ann/", "/home/anna ~/"},
        {"empty home", "", "/home/ann/x", "/home/ann/x"},
        {"root home", "/", "/home/ann/x", "/home/ann/x"},
        {"non-ASCII letter continues", "/home/ann", "/home/annă/x", "/home/annă/x"},
    };
    for (const auto& c : cases) {
        // Text and home are decoded from UTF-8 first, so that ă reaches the mask as one letter and
        // not as two separate bytes.
        EXPECT_EQ(maskHome(QString::fromUtf8(c.text), QString::fromUtf8(c.home)), QString::fromUtf8(c.expected))
            << c.name;
    }
}

TEST_F(DiagnosticsTest, ArchiveHoldsTheMaskedLogsAndTheManifestAtTopLevel) {
    // The name begins with that of the home folder, ann. A plain text replacement would turn this
    // path into ~a/c.wav, which the check on the first member would catch.
    const QString other = tmp_.filePath("anna");
    writeFile(logPath_, (home_ + "/a.wav and " + home_ + "/b.wav; " + other + "/c.wav\n").toUtf8());
    // The log with .1 at its end is packed too, under its own name and after the current one, and
    // it is masked in the same way.
    writeFile(logPath_ + ".1", ("old " + home_ + "\n").toUtf8());
    const QString out = tmp_.filePath("out/diag.zip");
    // The target exists already and is not a zip file, so reading the members back also shows that
    // it was replaced.
    writeFile(out, "an older archive");

    ASSERT_TRUE(Diagnostics::write(out).ok());

    const Members members = readZip(out);
    ASSERT_EQ(names(members), (std::vector<std::string>{"custom.log", "custom.log.1", "manifest.json"}));
    EXPECT_EQ(members[0].second, "~/a.wav and ~/b.wav; " + other.toStdString() + "/c.wav\n");
    EXPECT_EQ(members[1].second, "old ~\n");

    const auto manifest = nlohmann::json::parse(members[2].second);
    std::vector<std::string> keys;
    // nlohmann::json keeps object keys sorted when it parses, so this list comes out alphabetical
    // whatever the order in the file. The order of the written text is therefore checked
    // separately below.
    for (const auto& [key, value] : manifest.items()) {
        keys.push_back(key);
        EXPECT_TRUE(value.is_string()) << key;
    }
    // The comparison is exact: a key added to or dropped from the manifest has to be changed here
    // as well.
    EXPECT_EQ(keys, (std::vector<std::string>{"app", "build", "bundle", "content", "created", "macos", "session",
                                              "version"}));
    EXPECT_EQ(manifest["app"], "ZUVO");
    EXPECT_EQ(manifest["version"], kZuvoVersion);
    EXPECT_EQ(manifest["build"], kZuvoBuild);
    EXPECT_EQ(manifest["bundle"], "ro.qrv.zuvo");
    EXPECT_EQ(manifest["session"], Log::session().toStdString());
    // The time differs from run to run, so the test checks its form: 20 characters, ending in the
    // Z that marks UTC.
    EXPECT_EQ(manifest["created"].get<std::string>().size(), std::string("2026-12-14T03:04:04Z").size());
    EXPECT_EQ(manifest["created"].get<std::string>().back(), 'Z');
    // Keys sorted in the text as well.
    EXPECT_LT(members[2].second.find("\"build\""), members[2].second.find("\"version\""));

    // Only the archive is left in its folder.
    EXPECT_EQ(QDir(tmp_.filePath("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"diag.zip"});
}

TEST_F(DiagnosticsTest, WithoutLogsOnlyTheManifest_BadUtf8CountsAsEmpty) {
    const QString out = tmp_.filePath("a.zip");
    ASSERT_TRUE(Diagnostics::write(out).ok());
    EXPECT_EQ(names(readZip(out)), std::vector<std::string>{"manifest.json"});

    // The bytes 0xff and 0xfe never occur in valid UTF-8. The whole log then counts as empty, its
    // readable beginning included, but its member stays in the archive.
    writeFile(logPath_, QByteArray("ok \xff\xfe bytes"));
    ASSERT_TRUE(Diagnostics::write(out).ok());
    const Members members = readZip(out);
    ASSERT_EQ(names(members), (std::vector<std::string>{"custom.log", "manifest.json"}));
    EXPECT_EQ(members[0].second, "");
}

TEST_F(DiagnosticsTest, AFailedWriteKeepsTheOldArchiveAndLeavesNothing) {
    const auto missing = Diagnostics::write(tmp_.filePath("no/such/folder/x.zip"));
    ASSERT_FALSE(missing.ok());
    EXPECT_FALSE(missing.error().isEmpty());
    // A missing folder is an error, not something to create: not even the first level of the path
    // may appear.
    EXPECT_FALSE(QFileInfo::exists(tmp_.filePath("no")));

    // A folder that cannot be written: the archive already there stays.
    const QString dir = tmp_.filePath("locked");
    writeFile(dir + "/diag.zip", "an older archive");
    // Without write permission on the folder no file can be created or renamed in it, while the
    // old archive itself remains writable. Writing straight into that file would succeed and
    // destroy it.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
    // Root is not held back by the permission bits, so for root the folder still counts as
    // writable and the checks below are left out.
    const bool asRoot = QFileInfo(dir).isWritable();
    const auto refused = Diagnostics::write(dir + "/diag.zip");
    // Given back before any check, because an assertion that ends the test early would otherwise
    // leave a folder that QTemporaryDir cannot empty.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!asRoot) {
        EXPECT_FALSE(refused.ok());
        QFile old(dir + "/diag.zip");
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), "an older archive");
        EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"diag.zip"});
    }
}

TEST_F(DiagnosticsTest, MenuPathOffersTheNameWritesLogsRevealsAndTellsWhere) {
    ScriptedDialogs dialogs;
    QStringList revealed, told;
    const auto reveal = [&revealed](const QString& path) { revealed << path; };
    const auto written = [&told](const QString& path) { told << path; };

    // No path stands for a cancelled dialog: nothing is written, and neither callback may run.
    dialogs.saveAnswers.push_back(std::nullopt);
    Diagnostics::exportArchive(dialogs, Lang::en, reveal, written);
    ASSERT_EQ(dialogs.saves.size(), 1u);
    // The proposed name carries version, build and session, the same values that the manifest
    // holds.
    EXPECT_EQ(dialogs.saves[0].proposedName,
              QStringLiteral("ZUVO-diagnostic-%1-b%2-").arg(kZuvoVersion, kZuvoBuild) + Log::session() + ".zip");
    EXPECT_EQ(dialogs.saves[0].type.defaultSuffix, "zip");
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_TRUE(told.isEmpty());

    const QString out = tmp_.filePath("chosen.zip");
    dialogs.saveAnswers.push_back(SaveAnswer{out});
    Diagnostics::exportArchive(dialogs, Lang::en, reveal, written);
    EXPECT_EQ(revealed, QStringList{out});
    EXPECT_EQ(told, QStringList{out}) << "where it went";
    EXPECT_TRUE(QFileInfo::exists(out));
    // A successful export reports through the two callbacks alone, without an alert.
    EXPECT_TRUE(dialogs.alerts.empty());

    // The folder does not exist, so the write fails after a path was chosen; the answer below
    // closes the alert that follows.
    const QString missing = tmp_.filePath("missing/x.zip");
    dialogs.saveAnswers.push_back(SaveAnswer{missing});
    dialogs.alertAnswers = {0};
    Diagnostics::exportArchive(dialogs, Lang::es, reveal, written);
    // Both counts stay at 1 from the export before, so the failed one neither revealed a file nor
    // told of one.
    EXPECT_EQ(revealed.size(), 1);
    EXPECT_EQ(told.size(), 1);
    ASSERT_EQ(dialogs.alerts.size(), 1u) << "a failure is told";
    // This export ran with Lang::es, so the alert must follow the language passed in.
    EXPECT_EQ(dialogs.alerts[0].message, QString::fromUtf8("No se pudo escribir el archivo de diagnóstico"));
    EXPECT_TRUE(dialogs.alerts[0].informative.contains(missing)) << dialogs.alerts[0].informative.toStdString();

    // The test never created this file or its folder; the exports did so by logging. It is read at
    // the end, when it holds the lines of both the success and the failure.
    QFile log(logPath_);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // The file name follows "export: " directly, so the log line does not give the folder that was
    // chosen.
    EXPECT_TRUE(text.contains("export: chosen.zip")) << text.toStdString();
    EXPECT_TRUE(text.contains("ERROR [diagnostic]")) << text.toStdString();
}

TEST(DiagExportProcess, PrintsItsLineAndStatusAndLeavesNothingInTheTemporaryFolder) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString home = tmp.filePath("ann");
    // An empty folder of its own as TMPDIR, so that whatever the program leaves behind shows up in
    // the listing further down.
    const QString runTmp = tmp.filePath("tmp");
    QDir().mkpath(home);
    QDir().mkpath(runTmp);
    const QString log = tmp.filePath("ZUVO.log");
    writeFile(log, (home + "/x.wav " + tmp.filePath("anna") + "/y.wav\n").toUtf8());

    // Starts from the real environment and then redirects home, log, configuration and runtime
    // folder into the temporary one, which keeps the run off the user's own files. The offscreen
    // platform lets Qt start without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("TMPDIR", runTmp);
    env.insert("ZUVO_LOG_FILE", log);
    env.insert("XDG_CONFIG_HOME", tmp.filePath("config"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", tmp.filePath("runtime"));
    const auto run = [&](const QString& out) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(tmp.path());
        p.start(ZUVO_BINARY, {"--diag-export", out});
        // Allows up to 60 seconds; a program that hangs fails here instead of blocking the test
        // run.
        EXPECT_TRUE(p.waitForFinished(60000));
        return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
    };

    // The relative name is resolved against the working directory set in run, so the archive is
    // expected directly in tmp.
    const auto [okStatus, okLine] = run("out.zip");
    EXPECT_EQ(okStatus, 0);
    EXPECT_EQ(okLine, "DIAG-EXPORT OK\n");
    const Members members = readZip(tmp.filePath("out.zip"));
    ASSERT_EQ(names(members), (std::vector<std::string>{"ZUVO.log", "manifest.json"}));
    // The contents equal the masked log and nothing more, so the program may not add lines of its
    // own to the log before packing it.
    EXPECT_EQ(members[0].second, "~/x.wav " + tmp.filePath("anna").toStdString() + "/y.wav\n");
    EXPECT_EQ(QDir(runTmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

    // The missing folder makes the write fail, which must show both in the exit status and in the
    // printed line.
    const auto [failStatus, failLine] = run(tmp.filePath("missing/out.zip"));
    EXPECT_EQ(failStatus, 1);
    EXPECT_TRUE(failLine.startsWith("DIAG-EXPORT FAIL ")) << failLine.toStdString();
    EXPECT_TRUE(failLine.endsWith("\n"));
    // One line break in all: the reason for the failure must stay on the same line as the word
    // FAIL.
    EXPECT_EQ(failLine.count('\n'), 1);
}
