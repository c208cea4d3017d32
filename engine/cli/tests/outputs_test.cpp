// What the sub-commands do to the files around them: outputs never replace
// the job's own sources, and the standard descriptors are never taken by a
// file the job opens.

#include "cli/tests/cli_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zuvo {
namespace {

namespace fs = std::filesystem;
using test::run_cli;

std::string error_line(const std::string& code, const std::string& message) {
    return R"({"code":")" + code + R"(","contract":"zuvo.contract/0","event":"error","message":")" + message +
           "\"}\n";
}

class CliOutputs : public test::CliTest {
protected:
    std::string dialogue, music, spec;

    void SetUp() override {
        fs::create_directories(dir.path() / "src");
        dialogue = wav("src/dlg.wav", {ramp(4800, 0.5f)});
        music = wav("src/mus.wav", {ramp(9600, 0.25f), ramp(9600, -0.25f)});
        spec = request_file("r.json", R"({"id":"dlg","path":")" + dialogue + R"(","role":"dialogue"},)"
                                      R"({"id":"mus","path":")" + music + R"(","role":"music","start_sample":480})");
    }

    static std::vector<float> ramp(std::size_t n, float level) {
        std::vector<float> v(n);
        for (std::size_t k = 0; k < n; ++k)
            v[k] = level * static_cast<float>(k % 100) / 100.0f;
        return v;
    }
};

TEST_F(CliOutputs, AnOutputNamingASourceIsRefusedBeforeAnythingIsWritten) {
    fs::create_hard_link(music, p("second-name.wav"));
    fs::create_symlink(dialogue, p("link.wav"));
    const std::string dialogue_bytes = test::read_bytes(dialogue), music_bytes = test::read_bytes(music);
    struct Case {
        const char* why;
        std::vector<std::string> args;
        std::string path; // named by the error
        std::string track;
    };
    const Case cases[] = {
        {"the mix", {"render", "--spec", spec, "--out", music, "--report", p("rep.json")}, music, "mus"},
        {"a stem", {"render", "--spec", spec, "--out", p("mix.wav"), "--stems", p("src")}, p("src/dlg.wav"), "dlg"},
        {"a hard link", {"render", "--spec", spec, "--out", p("second-name.wav")}, p("second-name.wav"), "mus"},
        {"a symbolic link", {"render", "--spec", spec, "--out", p("mix.wav"), "--report", p("link.wav")},
         p("link.wav"), "dlg"},
        {"the peak table", {"render", "--spec", spec, "--out", p("mix.wav"), "--peaks", dialogue}, dialogue, "dlg"},
        {"the peaks sub-command", {"peaks", "--spec", spec, "--out", music}, music, "mus"},
    };
    for (const Case& c : cases) {
        auto r = run_cli(c.args);
        EXPECT_EQ(r.status, 2) << c.why;
        EXPECT_EQ(r.out, "") << c.why;
        EXPECT_EQ(r.err, error_line("E_SPEC", "ieșirea " + c.path + " ar înlocui sursa pistei " + c.track)) << c.why;
        EXPECT_EQ(test::read_bytes(dialogue), dialogue_bytes) << c.why;
        EXPECT_EQ(test::read_bytes(music), music_bytes) << c.why;
        EXPECT_FALSE(fs::exists(p("mix.wav"))) << c.why;
        EXPECT_FALSE(fs::exists(p("rep.json"))) << c.why;
    }

    // The waveform files of the wave sub-command are named by track id.
    const std::string waves = request_file("w.json", R"({"id":"dlg","path":")" + p("waves/dlg.zuwv") +
                                                         R"(","role":"dialogue"})");
    fs::create_directories(p("waves"));
    fs::copy_file(dialogue, p("waves/dlg.zuwv"));
    auto r = run_cli({"wave", "--spec", waves, "--out-dir", p("waves")});
    EXPECT_EQ(r.err, error_line("E_SPEC", "ieșirea " + p("waves/dlg.zuwv") + " ar înlocui sursa pistei dlg"));
    EXPECT_EQ(test::read_bytes(p("waves/dlg.zuwv")), dialogue_bytes);

    // A copy is another file: the render goes ahead.
    fs::copy_file(music, p("copy.wav"));
    EXPECT_EQ(run_cli({"render", "--spec", spec, "--out", p("copy.wav")}).status, 0);
}

// Runs the program with the given standard descriptors closed (the others
// on /dev/null) and returns its exit status.
int run_with_closed(const std::vector<std::string>& args, const std::vector<int>& closed) {
    const std::string program = test::cli_path();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd) {
        if (std::find(closed.begin(), closed.end(), fd) != closed.end())
            posix_spawn_file_actions_addclose(&actions, fd);
        else
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int ws = 0;
    waitpid(pid, &ws, 0);
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

TEST_F(CliOutputs, ClosedStandardDescriptorsAreNotTakenByFiles) {
    ASSERT_EQ(run_cli({"render", "--spec", spec, "--out", p("reference.wav")}).status, 0);
    const std::string reference = test::read_bytes(p("reference.wav"));
    const std::vector<int> closed_sets[] = {{0}, {2}, {1, 2}, {0, 1, 2}};
    for (const auto& closed : closed_sets) {
        std::string why = "closed:";
        for (int fd : closed)
            why += " " + std::to_string(fd);
        // The watcher races the first source for descriptor 0: several runs.
        for (int run = 0; run < 6; ++run) {
            fs::remove(p("mix.wav"));
            ASSERT_EQ(run_with_closed({"render", "--spec", spec, "--out", p("mix.wav"), "--cancel-on-stdin",
                                       "--progress", "--report", p("rep.json")},
                                      closed),
                      0)
                << why;
            ASSERT_EQ(test::read_bytes(p("mix.wav")), reference) << why;
        }
    }
}

} // namespace
} // namespace zuvo
