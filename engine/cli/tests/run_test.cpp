#include "cli/cli.h"
#include "cli/tests/run_cli.h"

#include <gtest/gtest.h>

namespace zuvo {
namespace {

using test::run_cli;

const std::string kUsage =
    R"({"code":"E_SPEC","contract":"zuvo.contract/0","event":"error","message":"comenzi: probe | peaks | wave | render | fixtures"})"
    "\n";

TEST(CliRun, UsageErrors) {
    struct Case {
        const char* why;
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {"no arguments", {}, kUsage},
        {"unknown sub-command", {"mix"}, kUsage},
        {"capitalised sub-command", {"Probe", "x.wav"}, kUsage},
        {"empty sub-command", {""}, kUsage},
        {"probe without a file", {"probe"},
         R"({"code":"E_SPEC","contract":"zuvo.contract/0","event":"error","message":"lipsește fișierul"})"
         "\n"},
    };
    for (const auto& c : cases) {
        const auto r = run_cli(c.args);
        EXPECT_EQ(r.status, 2) << c.why;
        EXPECT_EQ(r.out, "") << c.why;
        EXPECT_EQ(r.err, c.err) << c.why;
    }
}

TEST(CliRun, ErrorLine) {
    EXPECT_EQ(error_line(EngineError::cancelled()),
              R"({"code":"E_CANCELLED","contract":"zuvo.contract/0","event":"error","message":"anulat"})");
    EXPECT_EQ(exit_status(ErrorCode::E_CANCELLED), 130);
    for (auto code : {ErrorCode::E_IO, ErrorCode::E_WAV_FORMAT, ErrorCode::E_SPEC, ErrorCode::E_INTERVAL})
        EXPECT_EQ(exit_status(code), 2);
    // A quote and a line break stay inside one line; Romanian letters stay UTF-8.
    EXPECT_EQ(error_line(EngineError::make(ErrorCode::E_IO, "nu \"pot\"\nș ț ă")),
              R"({"code":"E_IO","contract":"zuvo.contract/0","event":"error","message":"nu \"pot\"\nș ț ă"})");
}

TEST(CliRun, SystemErrorText) {
    const auto e = EngineError::from_errno(ENOENT);
    EXPECT_EQ(e.code, ErrorCode::E_IO);
    EXPECT_EQ(e.message, "No such file or directory (os error 2)");
    EXPECT_EQ(EngineError::from_system(std::make_error_code(std::errc::permission_denied)).message,
              "Permission denied (os error 13)");
}

} // namespace
} // namespace zuvo
