// Unpacking update packages: a sound archive comes out whole; every kind of
// hostile entry is refused before anything lands outside the folder. And
// the signed list of an application's files: its lines, and the check of
// the files against it.
#include <gtest/gtest.h>

#include <tuple>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include "Update/app_manifest.h"
#include "Update/package_expansion.h"
#include "Update/tests/update_package.h"

using namespace zuvo::app;
using namespace zuvo::app::testing;

namespace {

// Every file and link below `root`, relative, with links as "-> target".
QStringList listing(const QString& root) {
    QStringList found;
    // System entries are included because Qt counts broken links among them. Links to folders are
    // listed but not entered, as FollowSymlinks is not given.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = QDir(root).relativeFilePath(info.filePath());
        // The link test has to come first: isFile() follows links, so a link to a file would
        // otherwise be listed as a plain file. symLinkTarget() gives an absolute path, which is
        // why expected lists contain the output folder. Folders are not listed, so an empty one
        // leaves no trace here.
        if (info.isSymLink()) found << name + " -> " + info.symLinkTarget();
        else if (info.isFile()) found << name;
    }
    // The iterator promises no order; sorting makes the list comparable.
    found.sort();
    return found;
}

// Unpacks into <temp>/out/x; the refusal, or nothing.
std::optional<ExpansionError> expandRefusal(const QTemporaryDir& temp, const std::vector<Entry>& entries,
                                            ExpansionLimits limits = {}, bool xz = true) {
    const QString archive = temp.filePath("p.tar.xz");
    EXPECT_TRUE(writeArchive(archive, entries, xz));
    // Only the parent is created. The target `x` itself must not exist yet, because
    // expandPackage() refuses a folder that is already there.
    QDir().mkpath(temp.filePath("out"));
    const Expansion expanded = expandPackage(archive, temp.filePath("out/x"), limits);
    if (!expanded) return expanded.error();
    return std::nullopt;
}

// The refusal's text, or nothing.
std::optional<QString> expand(const QTemporaryDir& temp, const std::vector<Entry>& entries, ExpansionLimits limits = {},
                              bool xz = true) {
    const auto refused = expandRefusal(temp, entries, limits, xz);
    return refused ? std::optional(refused->text) : std::nullopt;
}

} // namespace

// Entry names are cleaned before use: "./ZUVO.app/" and "ZUVO.app//Contents/./Info.plist" end up
// at the plain paths. The two kinds of link are resolved differently: the symbolic link's
// "MacOS/ZUVO" starts from the folder holding the link, the hard link's target from the root of
// the archive.
TEST(PackageExpansion, UnpacksFilesFoldersAndLinksThatStayInside) {
    QTemporaryDir temp;
    const auto refused = expand(temp, {
                                          {"./ZUVO.app/", {}, AE_IFDIR},
                                          {"ZUVO.app/Contents/MacOS/ZUVO", "program", AE_IFREG, {}, {}, 0755},
                                          {"ZUVO.app//Contents/./Info.plist", "plist"},
                                          {"ZUVO.app/Contents/current", {}, AE_IFLNK, "MacOS/ZUVO"},
                                          {"ZUVO.app/Contents/same", {}, AE_IFREG, {}, "ZUVO.app/Contents/Info.plist"},
                                          {"ZUVO.app/empty", ""},
                                      });
    // Fatal, since the checks below describe a complete tree and would only add noise after a
    // refusal.
    ASSERT_FALSE(refused) << refused->toStdString();
    const QString out = temp.filePath("out/x");
    EXPECT_EQ(listing(out), (QStringList{"ZUVO.app/Contents/Info.plist", "ZUVO.app/Contents/MacOS/ZUVO",
                                         "ZUVO.app/Contents/current -> " + out + "/ZUVO.app/Contents/MacOS/ZUVO",
                                         "ZUVO.app/Contents/same", "ZUVO.app/empty"}));
    EXPECT_EQ(fileBytes(out + "/ZUVO.app/Contents/MacOS/ZUVO"), "program");
    // The hard link has the content of the earlier entry it names, though its own entry carries no
    // bytes.
    EXPECT_EQ(fileBytes(out + "/ZUVO.app/Contents/same"), "plist");
    // The folder that receives the package is closed to other users of the machine.
    EXPECT_EQ(QFileInfo(out).permissions() & QFile::ReadOther, 0);
    // The entry's mode 0755 survives unpacking; without the execute bit the program could not be
    // started.
    EXPECT_TRUE(QFileInfo(out + "/ZUVO.app/Contents/MacOS/ZUVO").isExecutable());
}

// A refusal of "*" accepts any text. `outsideEntry` stays empty unless the entry leads out of the
// folder; for hard links it names the link while the text names the target. In "s/..", the
// spelling suggests ZUVO.app itself, but `s` is a link to ".", so following it gives the folder
// above. The limits are bytes, then entries: 5 + 4 = 9 bytes exceed 8, and a third entry exceeds
// 2.
TEST(PackageExpansion, RefusesWhatCouldLandOutsideAndLeavesNothingThere) {
    const struct {
        const char* name;
        std::vector<Entry> entries;
        QString refusal;
        ExpansionLimits limits{};
        QString outsideEntry{}; // the entry named as leading out of the folder
    } cases[] = {
        {"a name with ..", {{"ZUVO.app/a", "a"}, {"../x", "escaped"}}, "../x: name leaves the folder", {}, "../x"},
        {"a deeper ..",
         {{"ZUVO.app/../../x", "escaped"}},
         "ZUVO.app/../../x: name leaves the folder",
         {},
         "ZUVO.app/../../x"},
        {"an absolute name", {{"/tmp/x", "escaped"}}, "/tmp/x: absolute name", {}, "/tmp/x"},
        {"a link to /etc",
         {{"ZUVO.app/etc", {}, AE_IFLNK, "/etc"}},
         "ZUVO.app/etc: link to /etc outside the folder",
         {},
         "ZUVO.app/etc"},
        {"a link upwards",
         {{"ZUVO.app/up", {}, AE_IFLNK, "../.."}},
         "ZUVO.app/up: link to ../.. outside the folder",
         {},
         "ZUVO.app/up"},
        {"a link through . and ..",
         {{"ZUVO.app/s", {}, AE_IFLNK, "."}, {"ZUVO.app/t", {}, AE_IFLNK, "s/.."}},
         "ZUVO.app/t: link to s/.. outside the folder",
         {},
         "ZUVO.app/t"},
        {"a write through a link",
         {{"ZUVO.app/s", {}, AE_IFLNK, "d"}, {"ZUVO.app/d/x", "x"}, {"ZUVO.app/s/y", "y"}},
         "*"},
        {"a hard link to /etc/passwd",
         {{"ZUVO.app/p", {}, AE_IFREG, {}, "/etc/passwd"}},
         "/etc/passwd: absolute name",
         {},
         "ZUVO.app/p"},
        {"a hard link upwards",
         {{"ZUVO.app/p", {}, AE_IFREG, {}, "../p"}},
         "../p: name leaves the folder",
         {},
         "ZUVO.app/p"},
        {"a hard link to nothing before",
         {{"ZUVO.app/p", {}, AE_IFREG, {}, "ZUVO.app/q"}},
         "ZUVO.app/p: hard link to no earlier file"},
        {"a device", {{"ZUVO.app/null", {}, AE_IFCHR}}, "ZUVO.app/null: device or other special file"},
        {"a pipe", {{"ZUVO.app/fifo", {}, AE_IFIFO}}, "ZUVO.app/fifo: device or other special file"},
        {"a file twice", {{"ZUVO.app/a", "1"}, {"ZUVO.app/./a", "2"}}, "ZUVO.app/a: more than once in the archive"},
        {"too many bytes", {{"ZUVO.app/a", "12345"}, {"ZUVO.app/b", "6789"}}, "more than 8 bytes unpacked", {8, 100}},
        {"too many entries",
         {{"ZUVO.app/a", "1"}, {"ZUVO.app/b", "2"}, {"ZUVO.app/c", "3"}},
         "more than 2 entries",
         {100, 2}},
    };
    // The absolute name aims at /tmp/x, which another program may own: the
    // expansion must leave it as it found it.
    const auto outsideState = [] {
        // A new QFileInfo on each call, because one object may keep cached values and hide a
        // change. When the file is absent, both snapshots are equal as well.
        const QFileInfo info("/tmp/x");
        return std::tuple{info.exists(), info.size(), info.lastModified()};
    };
    for (const auto& c : cases) {
        const auto outsideBefore = outsideState();
        // Each row gets its own folder, so a refused row cannot leave anything that the next one
        // would trip over.
        QTemporaryDir temp;
        const auto refused = expandRefusal(temp, c.entries, c.limits);
        // Fatal, because the refusal is dereferenced in the checks that follow.
        ASSERT_TRUE(refused) << c.name;
        if (c.refusal != "*") {
            EXPECT_EQ(refused->text, c.refusal) << c.name;
        }
        EXPECT_EQ(refused->outsideEntry, c.outsideEntry) << c.name;
        // Nothing beside the expansion folder, nothing of the archive above it.
        EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  (QStringList{"out", "p.tar.xz"}))
            << c.name;
        // The expansion folder itself remains after a refusal, so removing it falls to whoever
        // called expandPackage(). Anything beside it would have been written outside.
        EXPECT_EQ(QDir(temp.filePath("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{"x"})
            << c.name;
        EXPECT_EQ(outsideState(), outsideBefore) << c.name;
    }
}

TEST(PackageExpansion, RefusesWhatIsNotATarXzAndAFolderThatExists) {
    QTemporaryDir temp;
    // The entries are sound and only the compression is missing, so the refusal can come from
    // nothing else.
    EXPECT_EQ(expand(temp, {{"ZUVO.app/a", "a"}}, {}, false), "not compressed with xz");
    QTemporaryDir other;
    writeBytes(other.filePath("p.tar.xz"), "not an archive at all");
    EXPECT_FALSE(expandPackage(other.filePath("p.tar.xz"), other.filePath("x")).ok());
    // Uses another target than the line above, since a failed attempt may leave its folder behind
    // and the next would then be refused for that reason.
    EXPECT_FALSE(expandPackage(other.filePath("missing.tar.xz"), other.filePath("y")).ok());
    QDir().mkpath(other.filePath("there"));
    // The archive is still the unreadable one, yet the error is about the folder: the target is
    // created before the archive's content is judged.
    const Expansion there = expandPackage(other.filePath("p.tar.xz"), other.filePath("there"));
    ASSERT_FALSE(there.ok());
    EXPECT_EQ(there.error().text, other.filePath("there") + ": File exists");
}

// An accepted line is 64 lower-case hexadecimal digits, two spaces, a plain relative path and a
// line end.
TEST(AppManifest, ReadsSha256sumLinesOnly) {
    const QByteArray a = QByteArray(64, 'a');
    EXPECT_EQ(
        AppManifest::parse(a + "  Contents/Info.plist\n" + QByteArray(64, '0') + "  Contents/MacOS/ZUVO\n"),
        (AppManifest::Sums{{"Contents/Info.plist", QString(64, 'a')}, {"Contents/MacOS/ZUVO", QString(64, '0')}}));
    const QByteArray bad[] = {
        a + "  x",                     // no line end
        a + " *x\n",                   // binary mark
        QByteArray(64, 'A') + "  x\n", // upper case
        QByteArray(63, 'a') + "  x\n", // short sum
        "\\" + a + "  x\\ny\n",        // an escaped name
        a + "  /etc/passwd\n",         // absolute
        a + "  Contents/../x\n",       // ..
        a + "  Contents//x\n",         // empty part
        a + "  x\n" + a + "  x\n",     // twice
        a + "  x\n\n",                 // empty line
    };
    // One bad line voids the whole list instead of being skipped. That holds even for a name given
    // twice with the same sum.
    for (const QByteArray& text : bad) EXPECT_FALSE(AppManifest::parse(text)) << text.constData();
}

// The list and its signature lie inside the application but are not in `sums`, and the check still
// passes: a list cannot contain its own sum. The empty folder is not reported either, as only
// files are listed.
TEST(AppManifest, EveryFileListedWithItsSumAndNothingElse) {
    QTemporaryDir temp;
    const QString app = temp.filePath("ZUVO.app");
    writeBytes(app + "/Contents/Info.plist", "plist");
    writeBytes(app + "/Contents/MacOS/ZUVO", "program");
    writeBytes(app + "/" + AppManifest::kPath, "the list");
    writeBytes(app + "/" + AppManifest::kSignaturePath, "its signature");
    QDir().mkpath(app + "/Contents/Empty");
    const AppManifest::Sums sums{{"Contents/Info.plist", sha256Hex("plist")},
                                 {"Contents/MacOS/ZUVO", sha256Hex("program")}};
    EXPECT_TRUE(AppManifest::check(app, sums).ok());

    // Works on a copy, so that `sums` still describes the tree correctly for the later checks.
    AppManifest::Sums missing = sums;
    missing["Contents/Resources/version"] = sha256Hex("0.7.0\n");
    EXPECT_EQ(AppManifest::check(app, missing).error(), "Contents/Resources/version: lipsește din aplicație");
    writeBytes(app + "/Contents/MacOS/ZUVO", "changed");
    EXPECT_EQ(AppManifest::check(app, sums).error(), "Contents/MacOS/ZUVO: suma nu corespunde manifestului");
    // The right content is put back before the next change, so each error has exactly one cause.
    writeBytes(app + "/Contents/MacOS/ZUVO", "program");
    writeBytes(app + "/Contents/added", "x");
    EXPECT_EQ(AppManifest::check(app, sums).error(), "Contents/added: lipsește din manifest");
    QFile::remove(app + "/Contents/added");
    // The link points to a file that is listed and unchanged, but it is refused for being a link.
    // Its relative target starts from Contents, the folder of the link.
    QFile::link("MacOS/ZUVO", app + "/Contents/link");
    EXPECT_EQ(AppManifest::check(app, sums).error(), "Contents/link: nu e un fișier obișnuit");
}
