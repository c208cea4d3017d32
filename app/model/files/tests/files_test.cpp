// Atomic replacement and the file operations under it.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "model/files/atomic_file.h"
#include "model/files/tests/faulty_file_ops.h"
#include "model/files/tests/small_disk.h"
#include "model/files/tests/test_files.h"

using namespace zuvo::app;

namespace {} // namespace

TEST(AtomicFile, WritesAndReplacesLeavingNoTemporaryFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("session.zuvo");
    ASSERT_FALSE(writeFileAtomically(FileOps::system(), path, "first"));
    ASSERT_FALSE(writeFileAtomically(FileOps::system(), path, "second"));
    EXPECT_EQ(readAll(path), "second");
    EXPECT_EQ(entries(dir.path()), QStringList{"session.zuvo"});
}

TEST(AtomicFile, EveryFailingStepLeavesTheOldFileAndNoTemporary) {
    for (const char* kind : {"writeNew", "replace"}) {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.zuvo");
        writeFile(path, "old");
        FaultyFileOps ops;
        ops.failKind = kind;
        const FileStatus err = writeFileAtomically(ops, path, "new");
        ASSERT_TRUE(err) << kind;
        EXPECT_TRUE(err->message.contains(kind)) << err->message.toStdString();
        EXPECT_EQ(readAll(path), "old") << kind;
        EXPECT_EQ(entries(dir.path()), QStringList{"p.zuvo"}) << kind;
    }
}

TEST(AtomicFile, TemporaryNameIsHiddenBesideTheTarget) {
    const QString temp = hiddenTempPath("/a/b/mix.wav", 6);
    EXPECT_TRUE(temp.startsWith("/a/b/.mix.wav.zuvo-tmp-")) << temp.toStdString();
    EXPECT_EQ(temp.size(), QString("/a/b/.mix.wav.zuvo-tmp-").size() + 6);
}

TEST(AtomicFile, FullDiskKeepsTheOldFile) {
    SmallDisk disk(64);
    if (!disk.mounted()) GTEST_SKIP() << "no permission to mount a small file system";
    const QString path = disk.path("session.zuvo");
    ASSERT_FALSE(writeFileAtomically(FileOps::system(), path, QByteArray(20'000, 'a')));
    const FileStatus err = writeFileAtomically(FileOps::system(), path, QByteArray(60'000, 'b'));
    ASSERT_TRUE(err);
    EXPECT_EQ(readAll(path), QByteArray(20'000, 'a'));
    EXPECT_EQ(disk.entries(), QStringList{"session.zuvo"});
}

TEST(AtomicFile, SafeReplaceCopiesAndKeepsDestinationWhenTheSourceIsMissing) {
    QTemporaryDir dir;
    const QString dst = dir.filePath("mix.wav");
    writeFile(dir.filePath("src.wav"), "fresh");
    writeFile(dst, "stale");
    EXPECT_TRUE(safeReplace(FileOps::system(), dst, dir.filePath("gone.wav")));
    EXPECT_EQ(readAll(dst), "stale");
    ASSERT_FALSE(safeReplace(FileOps::system(), dst, dir.filePath("src.wav")));
    EXPECT_EQ(readAll(dst), "fresh");
    EXPECT_EQ(entries(dir.path()), (QStringList{"mix.wav", "src.wav"}));
}

TEST(FileOps, MoveNeverReplacesAndRemoveTakesWholeFolders) {
    QTemporaryDir dir;
    FileOps& ops = FileOps::system();
    writeFile(dir.filePath("a"), "a");
    writeFile(dir.filePath("b"), "b");
    EXPECT_TRUE(ops.move(dir.filePath("a"), dir.filePath("b")));
    EXPECT_EQ(readAll(dir.filePath("b")), "b");
    ASSERT_FALSE(ops.makeDir(dir.filePath("f")));
    ASSERT_FALSE(ops.makeDir(dir.filePath("f/g")));
    writeFile(dir.filePath("f/g/x"), "x");
    EXPECT_TRUE(ops.makeDir(dir.filePath("f")));
    ASSERT_FALSE(ops.move(dir.filePath("f"), dir.filePath("h")));
    ASSERT_FALSE(ops.removeAll(dir.filePath("h")));
    EXPECT_FALSE(ops.exists(dir.filePath("h")));
    EXPECT_TRUE(ops.removeAll(dir.filePath("h")));
    EXPECT_TRUE(ops.writeNew(dir.filePath("a"), "again"));
}

TEST(FileOps, FreePathNumbersFilesBeforeTheirExtensionAndFoldersAtTheEnd) {
    QTemporaryDir dir;
    FileOps& ops = FileOps::system();
    EXPECT_EQ(freePath(ops, dir.filePath("x.wav")), dir.filePath("x.wav"));
    writeFile(dir.filePath("x.wav"), "");
    writeFile(dir.filePath("x 2.wav"), "");
    EXPECT_EQ(freePath(ops, dir.filePath("x.wav")), dir.filePath("x 3.wav"));
    ASSERT_FALSE(ops.makeDir(dir.filePath("mix_stems.old")));
    EXPECT_EQ(freePath(ops, dir.filePath("mix_stems.old")), dir.filePath("mix_stems.old 2"));
}

TEST(FileOps, TrashThatCannotBeSetUpLeavesTheItemInPlace) {
    QTemporaryDir dir;
    writeFile(dir.filePath("blocker"), "a file where the data folder should be");
    ASSERT_FALSE(FileOps::system().makeDir(dir.filePath("stems")));
    writeFile(dir.filePath("stems/d.wav"), "stem");
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("blocker/data")));
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const FileStatus err = FileOps::system().moveToTrash(dir.filePath("stems"));
    QDir::setCurrent(cwd);
    qputenv("XDG_DATA_HOME", before);
    EXPECT_TRUE(err);
    EXPECT_EQ(readAll(dir.filePath("stems/d.wav")), "stem");
    // Nothing made in the working folder either.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"blocker", "stems"}));
}
