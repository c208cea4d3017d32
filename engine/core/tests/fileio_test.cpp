#include "core/fileio.h"
#include "core/tests/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

namespace zuvo {
namespace {

TEST(FileIo, WriteReadAndReplace) {
    test::TempDir dir;
    const auto p = dir.path() / "a.json";
    ASSERT_TRUE(write_text_file(p, "long first text").ok());
    ASSERT_TRUE(write_text_file(p, std::string("x\0y", 3)).ok()); // replaced, not appended
    auto text = read_text_file(p);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, std::string("x\0y", 3));
}

// A write that fails names its path and says why where the system's number
// tells more than a failure to write.
TEST(FileIo, FailuresAreIoWithTheSystemText) {
    test::TempDir dir;
    const auto file = dir.file("plain", "x");
    auto status_of = [](Result<std::string> r) -> Status {
        if (r.ok()) return {};
        return std::move(r).error();
    };
    const auto long_name = dir.path() / std::string(256, 'n');
    struct Case {
        const char* why;
        Status status;
        std::string message;
        std::optional<ErrorReason> reason;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"read a missing file", status_of(read_text_file(dir.path() / "none")),
         "No such file or directory (os error 2)", std::nullopt, std::nullopt},
        {"write into a missing folder", write_text_file(dir.path() / "no" / "a", "x"),
         "nu se poate scrie " + (dir.path() / "no" / "a").string() + ": No such file or directory (os error 2)",
         ErrorReason::Write, (dir.path() / "no" / "a").string()},
        {"a name too long", write_text_file(long_name, "x"),
         "nu se poate scrie " + long_name.string() + ": File name too long (os error 36)", ErrorReason::NameTooLong,
         long_name.string()},
        {"folder over a file", create_folders(file / "sub"),
         "nu se poate scrie " + (file / "sub").string() + ": Not a directory (os error 20)", ErrorReason::Write,
         (file / "sub").string()},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.status.ok()) << c.why;
        EXPECT_EQ(c.status.error().code, ErrorCode::E_IO) << c.why;
        EXPECT_EQ(c.status.error().message, c.message) << c.why;
        EXPECT_EQ(c.status.error().reason, c.reason) << c.why;
        EXPECT_EQ(c.status.error().path, c.path) << c.why;
    }
}

TEST(FileIo, CreateFolders) {
    test::TempDir dir;
    EXPECT_TRUE(create_folders(dir.path() / "a" / "b").ok());
    EXPECT_TRUE(create_folders(dir.path() / "a" / "b").ok()); // existing is fine
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a" / "b"));
}

TEST(FileIo, FilesThatAreNotRegularAreRefusedAtOnce) {
    alarm(60); // a pipe that blocked ends the test
    test::TempDir dir;
    const auto fifo = dir.path() / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path() / "folder");
    std::filesystem::create_symlink(fifo, dir.path() / "link-to-pipe");
    struct Case {
        const char* why;
        std::filesystem::path path;
        const char* message;
    };
    const Case cases[] = {
        {"named pipe", fifo, "Illegal seek (os error 29)"},
        {"link to a named pipe", dir.path() / "link-to-pipe", "Illegal seek (os error 29)"},
        {"folder", dir.path() / "folder", "Is a directory (os error 21)"},
        {"device", "/dev/zero", "No such device (os error 19)"},
    };
    for (const Case& c : cases) {
        auto read = read_text_file(c.path);
        ASSERT_FALSE(read.ok()) << c.why;
        EXPECT_EQ(read.error().code, ErrorCode::E_IO) << c.why;
        EXPECT_EQ(read.error().message, c.message) << c.why;
        if (c.path.string().starts_with("/dev/"))
            continue; // not written to, whoever runs the test
        auto write = write_text_file(c.path, "x");
        ASSERT_FALSE(write.ok()) << c.why;
        EXPECT_EQ(write.error().message, "nu se poate scrie " + c.path.string() + ": " + c.message) << c.why;
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link-to-pipe"));
    alarm(0);
}

TEST(FileIo, AReadOverItsLimitIsRefused) {
    test::TempDir dir;
    const auto file = dir.file("big", std::string(1001, 'x'));
    EXPECT_TRUE(read_text_file(file, 1001).ok());
    auto read = read_text_file(file, 1000);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, "File too large (os error 27)");
}

TEST(FileIo, AReplacedFileKeepsItsLinkAndPermissions) {
    test::TempDir dir;
    const auto file = dir.file("target", "old");
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    std::filesystem::create_symlink("target", dir.path() / "link");
    ASSERT_TRUE(write_text_file(dir.path() / "link", "new").ok());
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link"));
    EXPECT_EQ(test::read_bytes(file), "new");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A file the user may not write is not replaced (root may write anything).
    ASSERT_EQ(chmod(file.c_str(), 0440), 0);
    if (geteuid() != 0) {
        auto refused = write_text_file(file, "newer");
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message, "Permission denied (os error 13)");
        EXPECT_EQ(test::read_bytes(file), "new");
    }
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);

    // Abandoned before its commit: the target and the folder are as before.
    {
        ReplacingFile abandoned(file);
        ASSERT_TRUE(abandoned.open().ok());
        ASSERT_TRUE(abandoned.put("partial", 7).ok());
    }
    EXPECT_EQ(test::read_bytes(file), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// A writer killed before its commit leaves its temporary file, full size,
// beside the output; the next writer of that output removes it, but never
// one that a live writer holds or one of another name.
TEST(FileIo, AWriterRemovesWhatDeadWritersOfItsTargetLeft) {
    test::TempDir dir;
    const auto target = dir.path() / "mix.wav";
    const auto dead = dir.file("mix.wav.tmp-123", std::string(5000, 'x'));
    const auto live = dir.path() / "mix.wav.tmp-456";
    const int writer = create_locked(live);
    ASSERT_GE(writer, 0);
    const std::vector<std::filesystem::path> others = {dir.file("mix.wav.tmp-12a", "x"), dir.file("mix.wav.tmp-", "x"),
                                                       dir.file("mix.wave.tmp-1", "x"), dir.file("other.wav.tmp-1", "x")};
    {
        ReplacingFile file(target);
        ASSERT_TRUE(file.open().ok());
        EXPECT_FALSE(std::filesystem::exists(dead));
        EXPECT_TRUE(std::filesystem::exists(live));
        for (const auto& p : others)
            EXPECT_TRUE(std::filesystem::exists(p)) << p;
        // Its own temporary file is held while it writes.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("mix.wav.tmp-") && entry.path() != live &&
                std::find(others.begin(), others.end(), entry.path()) == others.end()) {
                EXPECT_FALSE(remove_if_abandoned(entry.path())) << name;
            }
        }
        ASSERT_TRUE(file.put("new", 3).ok());
        ASSERT_TRUE(file.commit().ok());
    }
    EXPECT_EQ(test::read_bytes(target), "new");
    EXPECT_TRUE(remove_if_abandoned(dead.parent_path() / "mix.wav.tmp-12a")) << "an unheld file of any name";
    EXPECT_FALSE(remove_if_abandoned(live)) << "held";
    EXPECT_FALSE(remove_if_abandoned(dir.path() / "none"));
    ::close(writer);
    EXPECT_TRUE(remove_if_abandoned(live));
    // The three other names left and the new target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4);
}

// The outputs' gate in each order of a cancel and the first file: a cancel
// before the first file stops every output, the one being committed
// included, which leaves its target as it was and no temporary file; after
// the first file it is not seen.
TEST(FileIo, TheOutputsGateStopsOutputsOnlyUntilTheFirstFile) {
    struct Case {
        const char* why;
        std::vector<char> steps; // 'x' cancels, 'f' writes a file, 'c' looks
        std::vector<bool> fails; // per look or file
    };
    const Case cases[] = {
        {"nothing cancelled", {'c', 'f', 'c', 'f'}, {false, false, false, false}},
        {"cancelled first", {'x', 'c', 'f'}, {true, true}},
        {"cancelled before the first file", {'c', 'x', 'f', 'c'}, {false, true, true}},
        {"cancelled after the first file", {'f', 'x', 'c', 'f'}, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        test::TempDir dir;
        CancelToken cancel;
        const OutputGate gate(cancel);
        std::size_t at = 0, files = 0;
        bool stopped = false;
        for (const char step : c.steps) {
            if (step == 'x') {
                cancel.cancel();
                continue;
            }
            const bool fails = c.fails[at++];
            if (step == 'c') {
                EXPECT_EQ(!gate.check("write").ok(), fails);
            } else {
                const std::filesystem::path target = dir.path() / ("f" + std::to_string(files++));
                write_text_file(target, "previous");
                const Status written = write_text_file(target, "new", &gate);
                EXPECT_EQ(!written.ok(), fails);
                if (!written.ok())
                    EXPECT_EQ(written.error().code, ErrorCode::E_CANCELLED);
                EXPECT_EQ(test::read_bytes(target), fails ? "previous" : "new");
            }
            stopped = stopped || fails;
        }
        EXPECT_EQ(gate.cancelled(), stopped);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), static_cast<long>(files))
            << "no temporary file";
    }
}

} // namespace
} // namespace zuvo
