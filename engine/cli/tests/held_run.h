#pragma once
// Runs the engine held at a stage by its seam (ZUVO_HOLD_AT): once it says
// "held <stage>" on standard output, "cancel" is sent on standard input and
// the engine let go. Its standard error is split where the cancel was sent.

#include "cli/tests/run_cli.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace zuvo::test {

struct HeldRun {
    bool held = false;   // the engine said it was held at the stage
    int status = -1;
    std::string before;  // standard error until the cancel was sent
    std::string after;   // and after it
};

// With ZUVO_RENDER_WORKERS=1, so that only the outputs' writers run beside
// the render's own thread.
inline HeldRun run_held_at(const std::vector<std::string>& args, const std::string& stage) {
    namespace fs = std::filesystem;
    const TempDir place;
    const fs::path err = place.path() / "err";
    int in[2], out[2];
    HeldRun run;
    ::signal(SIGPIPE, SIG_IGN); // an engine that was never held may be gone before the cancel
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        return run;
    const std::string program = cli_path();
    std::vector<char*> argv = exec_args(program, args);
    std::vector<std::string> variables{"ZUVO_HOLD_AT=" + stage, "ZUVO_RENDER_WORKERS=1"};
    for (char** e = environ; *e; ++e)
        variables.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& v : variables)
        env.push_back(v.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const bool spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    // The first line on standard output, or its end.
    std::string said;
    char c;
    while (said.find('\n') == std::string::npos && read(out[0], &c, 1) == 1)
        said += c;
    run.held = said == "held " + stage + "\n";
    run.before = read_bytes(err);
    if (write(in[1], "cancel\n", 7) != 7)
        run.held = false;
    close(in[1]);
    while (read(out[0], &c, 1) == 1) {
    }
    close(out[0]);
    if (spawned)
        run.status = wait_status(pid);
    run.after = read_bytes(err).substr(run.before.size());
    return run;
}

} // namespace zuvo::test
