// The file operations: moves that never replace, whole-folder removal, free
// names and the trash.

#include <gtest/gtest.h>

#include <optional>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "shell/core/file_ops.h"
#include "shell/core/tests/small_disk.h"
#include "shell/core/tests/test_files.h"

using namespace zuvo::app;

// Failure is part of the contract here: a move onto an existing file, a folder made where one
// exists, the removal of a missing path and a new file written over an old one all report an
// error.
TEST(FileOps, MoveNeverReplacesAndRemoveTakesWholeFolders) {
    QTemporaryDir dir;
    FileOps& ops = FileOps::system();
    writeFile(dir.filePath("a"), "a");
    writeFile(dir.filePath("b"), "b");
    EXPECT_FALSE(ops.move(dir.filePath("a"), dir.filePath("b")).ok());
    EXPECT_EQ(readAll(dir.filePath("b")), "b");
    ASSERT_TRUE(ops.makeDir(dir.filePath("f")).ok());
    // The parent is made by its own call first, then the folder in it; the file below makes the
    // tree two levels deep for the move and the removal.
    ASSERT_TRUE(ops.makeDir(dir.filePath("f/g")).ok());
    writeFile(dir.filePath("f/g/x"), "x");
    EXPECT_FALSE(ops.makeDir(dir.filePath("f")).ok());
    ASSERT_TRUE(ops.move(dir.filePath("f"), dir.filePath("h")).ok());
    ASSERT_TRUE(ops.removeAll(dir.filePath("h")).ok());
    EXPECT_FALSE(ops.exists(dir.filePath("h")));
    // The folder went with the call before, so a second removal finds nothing and must say so.
    EXPECT_FALSE(ops.removeAll(dir.filePath("h")).ok());
    EXPECT_FALSE(ops.writeNew(dir.filePath("a"), "again").ok());
}

// A folder removed whole where the editor has mounted a folder of the same
// disk, or linked one: the editor's folder is never entered, and what is
// the folder's own goes; the removal fails when a mounted folder stays.
TEST(FileOps, RemoveAllNeverEntersAMountPointNorFollowsALink) {
    // Where the editor's folder meets the folder being removed: bound or linked at "f/g/m", deep
    // inside it, or bound or linked at "f" itself.
    enum class Put { mountedInside, mountedAtIt, linkedInside, itALink };
    const struct {
        const char* name;
        Put put;
        // The result expected of removeAll(): true only where nothing of the folder has to stay
        // behind.
        bool removed;
        QStringList left; // in the test's folder, besides the editor's
    } cases[] = {
        {"a folder mounted inside", Put::mountedInside, false, {"f", "f/g", "f/g/m"}},
        {"a folder mounted at it", Put::mountedAtIt, false, {"f"}},
        {"a link inside", Put::linkedInside, true, {}},
        {"it a link", Put::itALink, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString editors = dir.filePath("editor's");
        writeFile(editors + "/mix.wav", "the editor's");
        writeFile(editors + "/notes/todo.txt", "the editor's");
        // Taken before the removal and compared after it, so a file lost, added or changed in the
        // editor's folder shows.
        const Tree theirs = treeOf(editors);
        const QString f = dir.filePath("f");
        // Only the two inside cases get files of the folder's own. In the other two, "f" is an
        // empty mount point or the link itself.
        if (c.put == Put::mountedInside || c.put == Put::linkedInside) {
            writeFile(f + "/mix.wav", "ours");
            writeFile(f + "/g/report.json", "ours");
        }
        // Declared outside the branch so that it lasts until the checks are done, and after the
        // temporary folder so that it is destroyed first, before that folder's destructor deletes
        // what is left in it.
        std::optional<BoundFolder> bound;
        if (c.put == Put::mountedInside || c.put == Put::mountedAtIt) {
            const QString at = c.put == Put::mountedAtIt ? f : f + "/g/m";
            ASSERT_TRUE(QDir().mkpath(at));
            bound.emplace(editors, at);
            // The skip returns from the test function, so it ends the whole test and not just this
            // case.
            if (!bound->mounted()) GTEST_SKIP() << "no folder can be mounted here";
        } else if (c.put == Put::linkedInside) {
            // The first argument is what the link points to, the second where the link is made;
            // "f/g" is there already because report.json was written in it.
            ASSERT_TRUE(QFile::link(editors, f + "/g/m"));
        } else {
            ASSERT_TRUE(QFile::link(editors, f));
        }
        EXPECT_EQ(FileOps::system().removeAll(f).ok(), c.removed);
        EXPECT_EQ(treeOf(editors), theirs);
        // What is left besides the editor's folder, seen there or where it
        // is mounted.
        const QString mountedAt = c.put == Put::mountedAtIt ? "f/" : "f/g/m/";
        // The prefix ends in a slash, so the mount point itself is kept and only what is seen
        // through it is dropped. With the folder mounted inside, "f/g/m/mix.wav" is passed over
        // while "f", "f/g" and "f/g/m" remain; "f/mix.wav" and "f/g/report.json" must be gone.
        QStringList left;
        for (const auto& [path, bytes] : treeOf(dir.path()))
            if (!path.startsWith("editor's") && !path.startsWith(mountedAt)) left << path;
        EXPECT_EQ(left, c.left);
    }
}

// A free path comes back as it is. Otherwise numbering starts at 2: with "x.wav" and "x 2.wav"
// taken the answer is "x 3.wav". A folder's dot starts no extension, so "mix_stems.old" becomes
// "mix_stems.old 2".
TEST(FileOps, FreePathNumbersFilesBeforeTheirExtensionAndFoldersAtTheEnd) {
    QTemporaryDir dir;
    FileOps& ops = FileOps::system();
    EXPECT_EQ(freePath(ops, dir.filePath("x.wav")), dir.filePath("x.wav"));
    writeFile(dir.filePath("x.wav"), "");
    writeFile(dir.filePath("x 2.wav"), "");
    EXPECT_EQ(freePath(ops, dir.filePath("x.wav")), dir.filePath("x 3.wav"));
    ASSERT_TRUE(ops.makeDir(dir.filePath("mix_stems.old")).ok());
    EXPECT_EQ(freePath(ops, dir.filePath("mix_stems.old")), dir.filePath("mix_stems.old 2"));
}

TEST(FileOps, TrashThatCannotBeSetUpLeavesTheItemInPlace) {
    QTemporaryDir dir;
    writeFile(dir.filePath("blocker"), "a file where the data folder should be");
    ASSERT_TRUE(FileOps::system().makeDir(dir.filePath("stems")).ok());
    writeFile(dir.filePath("stems/d.wav"), "stem");
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    // The data folder would have to lie below "blocker", which is a regular file, so it cannot be
    // made.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("blocker/data")));
    const QString cwd = QDir::currentPath();
    // With the test's folder as the working folder, anything made by a relative path would turn up
    // in the listing at the end. The working folder and the variable belong to the whole process,
    // so both are put back before the first check.
    QDir::setCurrent(dir.path());
    const FileStatus done = FileOps::system().moveToTrash(dir.filePath("stems"));
    QDir::setCurrent(cwd);
    qputenv("XDG_DATA_HOME", before);
    EXPECT_FALSE(done.ok());
    EXPECT_EQ(readAll(dir.filePath("stems/d.wav")), "stem");
    // Nothing made in the working folder either.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"blocker", "stems"}));
}
