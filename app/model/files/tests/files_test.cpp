// Atomic replacement and the file operations under it.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "model/files/tests/small_disk.h"
#include "model/files/tests/test_files.h"
#include "shell/base/atomic_file.h"
#include "shell/base/tests/faulty_file_ops.h"

using namespace zuvo::app;

namespace {} // namespace

// The temporary's name starts with a dot, so the last check only means something because entries
// also lists hidden names. The second write covers the case where the target already exists.
TEST(AtomicFile, WritesAndReplacesLeavingNoTemporaryFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("session.zuvo");
    ASSERT_TRUE(writeFileAtomically(FileOps::system(), path, "first").ok());
    ASSERT_TRUE(writeFileAtomically(FileOps::system(), path, "second").ok());
    EXPECT_EQ(readAll(path), "second");
    EXPECT_EQ(entries(dir.path()), QStringList{"session.zuvo"});
}

// Each round makes one kind of operation fail on a fresh folder that already holds "old", so a
// failure while writing the temporary and one while swapping it in are checked apart.
TEST(AtomicFile, EveryFailingStepLeavesTheOldFileAndNoTemporary) {
    for (const char* kind : {"writeNew", "replace"}) {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.zuvo");
        writeFile(path, "old");
        FaultyFileOps ops;
        ops.failKind = kind;
        const FileStatus done = writeFileAtomically(ops, path, "new");
        ASSERT_FALSE(done.ok()) << kind;
        // The message must name the step that was made to fail; otherwise an unrelated error could
        // pass for the injected one.
        EXPECT_TRUE(done.error().message.contains(kind)) << done.error().message.toStdString();
        EXPECT_EQ(readAll(path), "old") << kind;
        EXPECT_EQ(entries(dir.path()), QStringList{"p.zuvo"}) << kind;
    }
}

TEST(AtomicFile, TemporaryNameIsHiddenBesideTheTarget) {
    const QString temp = hiddenTempPath("/a/b/mix.wav", 6);
    EXPECT_TRUE(temp.startsWith("/a/b/.mix.wav.zuvo-tmp-")) << temp.toStdString();
    // The tag differs between calls, so only the prefix and the length are compared: 23 characters
    // up to the last hyphen plus a tag of 6 make 29.
    EXPECT_EQ(temp.size(), QString("/a/b/.mix.wav.zuvo-tmp-").size() + 6);
    // hiddenTempTarget takes a bare file name, so the folder is stripped first. It gives back the
    // target's name, or nothing when the shape does not match.
    EXPECT_EQ(hiddenTempTarget(fileName(temp)), "mix.wav");
    EXPECT_EQ(hiddenTempTarget(".a.zuvo-tmp-0a1b2c"), "a");
    // Only the writer's own shape: hidden, the infix, six lowercase hexadecimal
    // digits (ASCII: not a digit of another script).
    for (const char* other :
         {"mix.wav.zuvo-tmp-0a1b2c", ".mix.wav.zuvo-tmp-0A1B2C", ".mix.wav.zuvo-tmp-0a1b2", ".mix.wav.zuvo-tmp-0a1b2c3",
          "..zuvo-tmp-0a1b2c", ".mix.wav.zuvo-tmp-notes", ".mix.wav.partial.wav", ".mix.wav.zuvo-tmp-0a1b2\u0663"})
        EXPECT_FALSE(hiddenTempTarget(other)) << other;
    EXPECT_FALSE(hiddenTempTarget(fileName(hiddenTempPath("/a/mix.wav", 12)))) << "a longer tag is not the writer's";
}

// The old 20,000 bytes still take up room while the new 60,000 are written beside them, so the
// second write runs out of space before anything is replaced.
TEST(AtomicFile, FullDiskKeepsTheOldFile) {
    SmallDisk disk(64);
    if (!disk.mounted()) GTEST_SKIP() << "no permission to mount a small file system";
    const QString path = disk.path("session.zuvo");
    ASSERT_TRUE(writeFileAtomically(FileOps::system(), path, QByteArray(20'000, 'a')).ok());
    const FileStatus done = writeFileAtomically(FileOps::system(), path, QByteArray(60'000, 'b'));
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(readAll(path), QByteArray(20'000, 'a'));
    EXPECT_EQ(disk.entries(), QStringList{"session.zuvo"});
}

TEST(AtomicFile, SafeReplaceCopiesAndKeepsDestinationWhenTheSourceIsMissing) {
    QTemporaryDir dir;
    const QString dst = dir.filePath("mix.wav");
    writeFile(dir.filePath("src.wav"), "fresh");
    writeFile(dst, "stale");
    // The missing source is tried first, while the destination still holds "stale"; after a
    // successful replacement this check would prove nothing about keeping the old bytes.
    EXPECT_FALSE(safeReplace(FileOps::system(), dst, dir.filePath("gone.wav")).ok());
    EXPECT_EQ(readAll(dst), "stale");
    ASSERT_TRUE(safeReplace(FileOps::system(), dst, dir.filePath("src.wav")).ok());
    EXPECT_EQ(readAll(dst), "fresh");
    // src.wav is still there because the replacement copies its source instead of moving it.
    EXPECT_EQ(entries(dir.path()), (QStringList{"mix.wav", "src.wav"}));
}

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
    // Making a folder that already exists is an error, so success means this call created it.
    EXPECT_FALSE(ops.makeDir(dir.filePath("f")).ok());
    ASSERT_TRUE(ops.move(dir.filePath("f"), dir.filePath("h")).ok());
    ASSERT_TRUE(ops.removeAll(dir.filePath("h")).ok());
    EXPECT_FALSE(ops.exists(dir.filePath("h")));
    // Removing a path that is not there is reported as a failure, not quietly accepted.
    EXPECT_FALSE(ops.removeAll(dir.filePath("h")).ok());
    // "a" still exists because the refused move above left its source alone, so writeNew has a
    // file to refuse.
    EXPECT_FALSE(ops.writeNew(dir.filePath("a"), "again").ok());
}

TEST(FileOps, FreePathNumbersFilesBeforeTheirExtensionAndFoldersAtTheEnd) {
    QTemporaryDir dir;
    FileOps& ops = FileOps::system();
    EXPECT_EQ(freePath(ops, dir.filePath("x.wav")), dir.filePath("x.wav"));
    writeFile(dir.filePath("x.wav"), "");
    writeFile(dir.filePath("x 2.wav"), "");
    // Numbering starts at 2: "x.wav" and "x 2.wav" are both taken, so the first free name is "x
    // 3.wav".
    EXPECT_EQ(freePath(ops, dir.filePath("x.wav")), dir.filePath("x 3.wav"));
    ASSERT_TRUE(ops.makeDir(dir.filePath("mix_stems.old")).ok());
    // The dot in the folder's name is not taken for an extension, so the number goes after ".old".
    EXPECT_EQ(freePath(ops, dir.filePath("mix_stems.old")), dir.filePath("mix_stems.old 2"));
}

TEST(FileOps, TrashThatCannotBeSetUpLeavesTheItemInPlace) {
    QTemporaryDir dir;
    writeFile(dir.filePath("blocker"), "a file where the data folder should be");
    ASSERT_TRUE(FileOps::system().makeDir(dir.filePath("stems")).ok());
    writeFile(dir.filePath("stems/d.wav"), "stem");
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    // "blocker" is a regular file, so no folder can be made below it and the trash has nowhere to
    // go.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("blocker/data")));
    const QString cwd = QDir::currentPath();
    // With the test's folder as the working folder, anything made by mistake under a relative path
    // shows up in the final listing.
    QDir::setCurrent(dir.path());
    const FileStatus done = FileOps::system().moveToTrash(dir.filePath("stems"));
    // The working folder belongs to the whole process, so it is put back before the checks and
    // before the temporary folder is deleted.
    QDir::setCurrent(cwd);
    qputenv("XDG_DATA_HOME", before);
    EXPECT_FALSE(done.ok());
    EXPECT_EQ(readAll(dir.filePath("stems/d.wav")), "stem");
    // Nothing made in the working folder either.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"blocker", "stems"}));
}
