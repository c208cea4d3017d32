// The file operations: moves that never replace, whole-folder removal, free
// names and the trash.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "shell/core/file_ops.h"
#include "shell/core/tests/test_files.h"

using namespace zuvo::app;

TEST(FileOps, MoveNeverReplacesAndRemoveTakesWholeFolders) {
    QTemporaryDir dir;
    FileOps& ops = FileOps::system();
    writeFile(dir.filePath("a"), "a");
    writeFile(dir.filePath("b"), "b");
    EXPECT_FALSE(ops.move(dir.filePath("a"), dir.filePath("b")).ok());
    EXPECT_EQ(readAll(dir.filePath("b")), "b");
    ASSERT_TRUE(ops.makeDir(dir.filePath("f")).ok());
    ASSERT_TRUE(ops.makeDir(dir.filePath("f/g")).ok());
    writeFile(dir.filePath("f/g/x"), "x");
    EXPECT_FALSE(ops.makeDir(dir.filePath("f")).ok());
    ASSERT_TRUE(ops.move(dir.filePath("f"), dir.filePath("h")).ok());
    ASSERT_TRUE(ops.removeAll(dir.filePath("h")).ok());
    EXPECT_FALSE(ops.exists(dir.filePath("h")));
    EXPECT_FALSE(ops.removeAll(dir.filePath("h")).ok());
    EXPECT_FALSE(ops.writeNew(dir.filePath("a"), "again").ok());
}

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
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("blocker/data")));
    const QString cwd = QDir::currentPath();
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
