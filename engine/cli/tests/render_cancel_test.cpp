// A cancel ends a render at every stage of the master bus and of its
// outputs until the first file is written: held there by the engine's seam,
// the cancel ends it with status 130 and the error line as its only further
// line, the previous outputs as they were and no file of its own.

#include "cli/tests/cli_fixture.h"
#include "cli/tests/held_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace zuvo {
namespace {

namespace fs = std::filesystem;

class CliRenderCancel : public test::CliTest {
protected:
    fs::path out;
    std::vector<std::string> args;
    const std::map<std::string, std::string> previous{{"mix.wav", "previous"}, {"rep.json", "previous"}};

    void SetUp() override {
        // Twelve seconds of music, effects and dialogue in phrases under
        // the whole master bus, every output.
        constexpr std::size_t kFrames = 576000;
        std::vector<float> music(kFrames), effects(kFrames), dialogue(kFrames);
        for (std::size_t k = 0; k < kFrames; ++k) {
            const double t = static_cast<double>(k) / 48000.0;
            music[k] = static_cast<float>(0.2 * std::sin(2 * M_PI * 220.0 * t));
            effects[k] = static_cast<float>((std::fmod(t, 2.5) < 0.3 ? 0.4 : 0.02) * std::sin(2 * M_PI * 3100.0 * t));
            dialogue[k] = static_cast<float>((std::fmod(t, 1.0) < 0.6 ? 0.3 : 0.003) * std::sin(2 * M_PI * 180.0 * t));
        }
        const std::string m = wav("music.wav", {music, music}), e = wav("effects.wav", {effects, effects}),
                          d = wav("dialogue.wav", {dialogue});
        const std::string spec = request_file(
            "r.json",
            R"({"id":"m","path":")" + m + R"(","role":"music","gain_db":-6},)"
                R"({"id":"e","path":")" + e + R"(","role":"sfx"},)"
                R"({"id":"d","path":")" + d + R"(","role":"dialogue"})",
            R"(,"master":{"enabled":true,"target_lufs":-16,"true_peak_ceiling_db":-1,)"
            R"("balance":{"music_vs_dialogue_lu":-8,"sfx_vs_dialogue_lu":-4},"ducking":{"depth_db":-10}})");
        out = dir.path() / "out";
        args = {"render",           "--spec",
                spec,               "--out",
                (out / "mix.wav").string(),
                "--stems",          (out / "stems").string(),
                "--peaks",          (out / "peaks.json").string(),
                "--wave-dir",       (out / "wave").string(),
                "--report",         (out / "rep.json").string(),
                "--progress",       "--cancel-on-stdin"};
    }

    void write_previous() {
        fs::remove_all(out);
        fs::create_directories(out);
        for (const auto& [name, bytes] : previous)
            std::ofstream(out / name) << bytes;
    }
};

TEST_F(CliRenderCancel, ACancelEndsTheRenderAtEveryStageUntilTheFirstFile) {
    // The mix and the report alone where the mix is being written: with
    // more outputs the stems would be made meanwhile, their lines racing
    // the cancel.
    std::vector<std::string> mix_only(args.begin(), args.begin() + 5);
    mix_only.insert(mix_only.end(), {"--report", (out / "rep.json").string(), "--progress", "--cancel-on-stdin"});
    struct Row {
        std::string stage;
        const std::vector<std::string>& args;
    };
    const Row rows[] = {
        {"place", args},    // a track placed in the mix
        {"measure", args},  // the levels before the bus
        {"bus", args},      // a role's bus made from the kept tracks
        {"speech", args},   // the dialogue's speech found
        {"loudness", args}, // a bus measured for the balance
        {"ducking", args},  // the music's gain under the speech
        {"limiter", args},  // the first limiter pass
        {"outputs", args},  // the outputs begun
        {"write", mix_only}, // the mix being written
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stage);
        write_previous();
        const test::HeldRun r = test::run_held_at(row.args, row.stage);
        ASSERT_TRUE(r.held) << r.before;
        EXPECT_EQ(r.status, 130);
        EXPECT_EQ(r.before.find(R"("id":"master","phase":"master"})") != std::string::npos, row.stage != "place");
        EXPECT_EQ(r.after, test::error_line("E_CANCELLED", "anulat")) << "no percent after the cancel";
        EXPECT_EQ(test::files_under(out), previous) << "no output, no temporary file";
    }
}

// Once a file has replaced its target the cancel is no longer seen: every
// output is written, as a render not cancelled writes them, and the render
// ends with 100 and "finished".
TEST_F(CliRenderCancel, ACancelAfterTheFirstFileWritesThemAll) {
    write_previous();
    const test::CliRun whole = test::run_cli(args);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::map<std::string, std::string> written = test::files_under(out);
    ASSERT_EQ(written.size(), 10u); // the mix, 3 stems, the peaks, 3 waveforms, their index, the report

    write_previous();
    const test::HeldRun r = test::run_held_at(args, "report");
    ASSERT_TRUE(r.held) << r.before;
    EXPECT_EQ(r.status, 0) << r.after;
    EXPECT_NE(r.after.find(R"({"event":"progress","percent":100})"), std::string::npos) << r.after;
    EXPECT_NE(r.after.find(R"({"event":"finished","samples":576000})"), std::string::npos) << r.after;
    const std::map<std::string, std::string> files = test::files_under(out);
    ASSERT_EQ(files.size(), written.size());
    for (const auto& [name, bytes] : files) {
        const auto same = written.find(name);
        ASSERT_NE(same, written.end()) << name;
        EXPECT_TRUE(bytes == same->second) << name;
    }
}

} // namespace
} // namespace zuvo
