#include "core/fileio.h"
#include "core/tests/temp_dir.h"

#include <gtest/gtest.h>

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

TEST(FileIo, FailuresAreIoWithTheSystemText) {
    test::TempDir dir;
    const auto file = dir.file("plain", "x");
    auto status_of = [](Result<std::string> r) -> Status {
        if (r.ok()) return {};
        return std::move(r).error();
    };
    struct Case {
        const char* why;
        Status status;
        const char* message;
    };
    const Case cases[] = {
        {"read a missing file", status_of(read_text_file(dir.path() / "none")),
         "No such file or directory (os error 2)"},
        {"write into a missing folder", write_text_file(dir.path() / "no" / "a", "x"),
         "No such file or directory (os error 2)"},
        {"folder over a file", create_folders(file / "sub"), nullptr},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.status.ok()) << c.why;
        EXPECT_EQ(c.status.error().code, ErrorCode::E_IO) << c.why;
        if (c.message) {
            EXPECT_EQ(c.status.error().message, c.message) << c.why;
        }
    }
}

TEST(FileIo, CreateFolders) {
    test::TempDir dir;
    EXPECT_TRUE(create_folders(dir.path() / "a" / "b").ok());
    EXPECT_TRUE(create_folders(dir.path() / "a" / "b").ok()); // existing is fine
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a" / "b"));
}

} // namespace
} // namespace zuvo
