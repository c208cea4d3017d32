// Atomic and safe replacement: the hidden temporary beside the target, its name,
// and what a failing step or a full disk leaves.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "shell/core/atomic_file.h"
#include "shell/core/tests/faulty_file_ops.h"
#include "shell/core/tests/small_disk.h"
#include "shell/core/tests/test_files.h"

using namespace zuvo::app;

// The first call makes the file and the second takes the place of an existing one, so both ways
// through the writer are run on one path.
TEST(AtomicFile, WritesAndReplacesLeavingNoTemporaryFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("session.zuvo");
    ASSERT_TRUE(writeFileAtomically(FileOps::system(), path, "first").ok());
    ASSERT_TRUE(writeFileAtomically(FileOps::system(), path, "second").ok());
    EXPECT_EQ(readAll(path), "second");
    EXPECT_EQ(entries(dir.path()), QStringList{"session.zuvo"});
}

// FaultyFileOps refuses every call of the named kind before touching the disk. Its message holds
// that kind, so finding "writeNew" or "replace" in the error shows that the injected step was what
// stopped the write. Each kind gets a folder of its own, so one round's remains cannot hide in the
// next.
TEST(AtomicFile, EveryFailingStepLeavesTheOldFileAndNoTemporary) {
    for (const char* kind : {"writeNew", "replace"}) {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.zuvo");
        writeFile(path, "old");
        FaultyFileOps ops;
        ops.failKind = kind;
        const FileStatus done = writeFileAtomically(ops, path, "new");
        ASSERT_FALSE(done.ok()) << kind;
        EXPECT_TRUE(done.error().message.contains(kind)) << done.error().message.toStdString();
        EXPECT_EQ(readAll(path), "old") << kind;
        EXPECT_EQ(entries(dir.path()), QStringList{"p.zuvo"}) << kind;
    }
}

TEST(AtomicFile, TemporaryNameIsHiddenBesideTheTarget) {
    // The number is the length of the random-looking tag at the end, which is why only the prefix
    // and the total size are compared.
    const QString temp = hiddenTempPath("/a/b/mix.wav", 6);
    EXPECT_TRUE(temp.startsWith("/a/b/.mix.wav.zuvo-tmp-")) << temp.toStdString();
    EXPECT_EQ(temp.size(), QString("/a/b/.mix.wav.zuvo-tmp-").size() + 6);
    // hiddenTempTarget() undoes the naming: it takes a bare file name, without folder, and gives
    // back the target's name, or nothing when the shape does not fit.
    EXPECT_EQ(hiddenTempTarget(fileName(temp)), "mix.wav");
    EXPECT_EQ(hiddenTempTarget(".a.zuvo-tmp-0a1b2c"), "a");
    // Only the writer's own shape: hidden, the infix, six lowercase hexadecimal
    // digits (ASCII: not a digit of another script).
    for (const char* other :
         {"mix.wav.zuvo-tmp-0a1b2c", ".mix.wav.zuvo-tmp-0A1B2C", ".mix.wav.zuvo-tmp-0a1b2", ".mix.wav.zuvo-tmp-0a1b2c3",
          "..zuvo-tmp-0a1b2c", ".mix.wav.zuvo-tmp-notes", ".mix.wav.partial.wav", ".mix.wav.zuvo-tmp-0a1b2\u0663"})
        EXPECT_FALSE(hiddenTempTarget(other)) << other;
    // Twelve digits make a valid path but not one that hiddenTempTarget() recognises: it wants
    // exactly six.
    EXPECT_FALSE(hiddenTempTarget(fileName(hiddenTempPath("/a/mix.wav", 12)))) << "a longer tag is not the writer's";
}

// The old file stays in place while the new bytes are written beside it, so the disk would need
// room for 20'000 and 60'000 bytes at once. The second write runs out of space before anything is
// replaced.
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
    // successful replacement the old bytes could no longer be checked.
    EXPECT_FALSE(safeReplace(FileOps::system(), dst, dir.filePath("gone.wav")).ok());
    EXPECT_EQ(readAll(dst), "stale");
    ASSERT_TRUE(safeReplace(FileOps::system(), dst, dir.filePath("src.wav")).ok());
    EXPECT_EQ(readAll(dst), "fresh");
    // The source is still listed: safeReplace() copies it and does not move it.
    EXPECT_EQ(entries(dir.path()), (QStringList{"mix.wav", "src.wav"}));
}
