/*
 * Checks the program's usage errors, probe and fixtures by starting the built binary through
 * run_cli() and comparing its exit status, standard output and standard error. The last three
 * tests start no process: they call the error-to-text functions directly, so a wrong member order,
 * escape or exit status shows there without the command line in between. Expected texts are
 * written out in full, including the Romanian messages, so a change of wording or member order in
 * the program has to be made here too.
 */
#include "cli/cli.h"
#include "cli/tests/run_cli.h"
#include "core/tests/temp_dir.h"
#include "core/tests/wav_bytes.h"

#include <gtest/gtest.h>

namespace zuvo {
namespace {

using test::run_cli;

// The line break stands in an ordinary literal of its own because a raw literal would keep the
// backslash and the n as two characters.
const std::string kUsage =
    R"({"code":"E_SPEC","contract":"zuvo.contract/0","event":"error","message":"comenzi: probe | peaks | wave | render | fixtures"})"
    "\n";

TEST(CliRun, UsageErrors) {
    struct Case {
        const char* why;
        std::vector<std::string> args;
        std::string err;
    };
    // With no arguments the program gets only its own path in argv; with {""} it gets a real but
    // empty first argument. Both must end in the usage line, as must "Probe", since sub-command
    // names are matched with their case.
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
        // Each case starts a fresh process, so no case can lean on what an earlier one left
        // behind.
        const auto r = run_cli(c.args);
        EXPECT_EQ(r.status, 2) << c.why;
        EXPECT_EQ(r.out, "") << c.why;
        EXPECT_EQ(r.err, c.err) << c.why;
    }
}

TEST(CliRun, Probe) {
    test::TempDir dir;
    // One 16-bit sample of 16384 is 16384 / 32768 = 0.5 of full scale, and 20 * log10(0.5) gives
    // the -6.0206 dB expected in a_line.
    const auto a = dir.file("a.wav", test::riff(test::fmt_plain(1, 1, 48000, 16) + test::chunk("data", test::i16({16384}))));
    // Format tag 3 is IEEE float in WAV; at 64 bits it must be refused for its format, although
    // the data chunk is empty.
    const auto b = dir.file("b.wav", test::riff(test::fmt_plain(3, 1, 48000, 64) + test::chunk("data", "")));
    const std::string a_line =
        R"({"rate":48000,"channels":1,"frames":1,"bits":16,"sample_format":"int","names":[null],)"
        R"("names_source":null,"channel_mask":null,"functions":[null],"peak_db":[-6.020599913279624]})"
        "\n";
    struct Case {
        const char* why;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    // The second case passes b, which fails when probed alone, so status 0 there shows that a
    // further path has no effect on the result. The missing-file text needs the R"j( delimiter
    // because its message holds a parenthesis followed by a quote, which would end a plain raw
    // literal.
    const Case cases[] = {
        {"one line on stdout", {"probe", a}, 0, a_line, ""},
        {"only the first path", {"probe", a, b}, 0, a_line, ""},
        {"unsupported format", {"probe", b}, 2, "",
         R"({"code":"E_UNSUPPORTED","contract":"zuvo.contract/0","event":"error","message":"format WAV neacceptat: Float 64 biți"})"
         "\n"},
        {"missing file", {"probe", (dir.path() / "none.wav").string()}, 2, "",
         R"j({"code":"E_IO","contract":"zuvo.contract/0","event":"error","message":"No such file or directory (os error 2)"})j"
         "\n"},
    };
    for (const auto& c : cases) {
        const auto r = run_cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.why;
        EXPECT_EQ(r.out, c.out) << c.why;
        EXPECT_EQ(r.err, c.err) << c.why;
    }
}

TEST(CliRun, Fixtures) {
    test::TempDir dir;
    // The folder does not exist yet; the program has to create it.
    const std::string out = (dir.path() / "fx").string();
    const auto r = run_cli({"fixtures", "--dir", out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "fixture-uri scrise în " + out + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "fx" / "len_1.wav"));

    // An option standing last has no value to take, which is an E_SPEC error and not a fall back
    // to some default folder.
    const auto missing = run_cli({"fixtures", "--dir"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              R"({"code":"E_SPEC","contract":"zuvo.contract/0","event":"error","message":"--dir lipsește"})"
              "\n");
}

TEST(CliRun, ErrorLine) {
    EXPECT_EQ(error_line(EngineError::cancelled()),
              R"({"code":"E_CANCELLED","contract":"zuvo.contract/0","event":"error","message":"anulat"})");
    // 130 is the shell convention of 128 plus SIGINT's number 2; the codes listed below all share
    // status 2.
    EXPECT_EQ(exit_status(ErrorCode::E_CANCELLED), 130);
    for (auto code : {ErrorCode::E_IO, ErrorCode::E_WAV_FORMAT, ErrorCode::E_SPEC, ErrorCode::E_INTERVAL})
        EXPECT_EQ(exit_status(code), 2);
    // A quote and a line break stay inside one line; Romanian letters stay UTF-8.
    EXPECT_EQ(error_line(EngineError::make(ErrorCode::E_IO, "nu \"pot\"\nș ț ă")),
              R"({"code":"E_IO","contract":"zuvo.contract/0","event":"error","message":"nu \"pot\"\nș ț ă"})");
}

// What an error says beside code and message stands beside them, every
// member in ascending order of its name; a path that is not UTF-8 is made
// readable.
TEST(CliRun, ErrorLineWithWhatItConcerns) {
    // The byte 0xff can't occur in UTF-8, so the line must carry U+FFFD in its place, the bytes EF
    // BF BD. The three figures differ so that swapped members would show.
    EngineError space = EngineError::make(ErrorCode::E_IO, "spațiu insuficient")
                            .about(ErrorReason::NoSpace, std::string("/d/\xff"))
                            .of_track("dlg");
    space.needed_bytes = 5;
    space.free_bytes = 4;
    space.max_samples = 3;
    EXPECT_EQ(error_line(space),
              R"({"code":"E_IO","contract":"zuvo.contract/0","event":"error","free_bytes":4,"max_samples":3,)"
              R"("message":"spațiu insuficient","needed_bytes":5,"path":"/d/)"
              "\xEF\xBF\xBD"
              R"(","reason":"no_space","track":"dlg"})");
    // A track is named once, by the first to say so; never by a cancellation.
    EXPECT_EQ(EngineError::make(ErrorCode::E_IO, "x").of_track("a").of_track("b").track, "a");
    EXPECT_EQ(EngineError::cancelled().of_track("a").track, std::nullopt);
    const std::pair<ErrorReason, const char*> names[] = {
        {ErrorReason::Read, "read"},           {ErrorReason::Write, "write"},
        {ErrorReason::NoSpace, "no_space"},     {ErrorReason::NameTooLong, "name_too_long"},
        {ErrorReason::TooLarge, "too_large"},   {ErrorReason::TooLong, "too_long"},
        {ErrorReason::OutOfRange, "out_of_range"},
    };
    for (const auto& [reason, name] : names)
        EXPECT_EQ(error_reason_name(reason), name);
}

TEST(CliRun, SystemErrorText) {
    // ENOENT is 2 and permission_denied is errno 13, and both ways of building the error must end
    // in the same "(os error N)" form.
    const auto e = EngineError::from_errno(ENOENT);
    EXPECT_EQ(e.code, ErrorCode::E_IO);
    EXPECT_EQ(e.message, "No such file or directory (os error 2)");
    EXPECT_EQ(EngineError::from_system(std::make_error_code(std::errc::permission_denied)).message,
              "Permission denied (os error 13)");
}

} // namespace
} // namespace zuvo
