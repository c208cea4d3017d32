// Runs the engine with its standard error piped back, each line timed as it
// arrives (the monotonic clock, in seconds).
#pragma once

#include "child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace zuvo::bench {

inline double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct EngineLine {
    double at = 0;
    std::string text;
};

struct EngineLines {
    double start = 0; // when it was started
    std::vector<EngineLine> lines;
    int status = -1; // its exit status; -1 when it did not start or did not exit

    // When the first line holding `part` came; none when none did.
    const EngineLine* first(const std::string& part) const {
        for (const EngineLine& line : lines)
            if (line.text.find(part) != std::string::npos) return &line;
        return nullptr;
    }
};

// `variables` are added to this process's environment; standard output is
// dropped.
inline EngineLines run_engine_lines(const std::vector<std::string>& args,
                                    const std::vector<std::string>& variables = {}) {
    EngineLines run;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    SpawnVectors with(args, variables);
    pid_t pid = 0;
    run.start = seconds_now();
    const int spawned = posix_spawn(&pid, with.argv[0], &actions, nullptr, with.argv.data(), with.env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (FILE* err = fdopen(pipe_fds[0], "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, err)) run.lines.push_back({seconds_now(), line});
        std::fclose(err);
    } else {
        close(pipe_fds[0]);
    }
    if (spawned == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    return run;
}

} // namespace zuvo::bench
