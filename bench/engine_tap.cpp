// Stands in for the engine in model_render_bench: runs $ZUVO_BENCH_ENGINE
// with its own arguments, standard input and output, and copies each line
// of the engine's standard error to its own and, with the time it came (the
// monotonic clock, in seconds), to the file $ZUVO_BENCH_TAP; "start ARGS"
// and "exit STATUS" lines frame each run. Kept small, so that it starts as
// fast as the engine does.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

int main(int, char** argv) {
    const char* engine = std::getenv("ZUVO_BENCH_ENGINE");
    const char* logPath = std::getenv("ZUVO_BENCH_TAP");
    if (!engine || !logPath) return 2;
    FILE* log = std::fopen(logPath, "a");
    int pipeFds[2];
    if (!log || pipe(pipeFds) != 0) return 2;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> args{const_cast<char*>(engine)};
    std::string line = "start";
    for (char** a = argv + 1; *a; ++a) {
        args.push_back(*a);
        line += std::string(" ") + *a;
    }
    args.push_back(nullptr);
    std::fprintf(log, "%.6f %s\n", now(), line.c_str());
    pid_t child = 0;
    if (posix_spawn(&child, engine, &actions, nullptr, args.data(), environ) != 0) return 2;
    close(pipeFds[1]);
    FILE* err = fdopen(pipeFds[0], "r");
    char buf[4096];
    while (std::fgets(buf, sizeof buf, err)) {
        std::fputs(buf, stderr);
        std::fprintf(log, "%.6f %s", now(), buf);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::fprintf(log, "%.6f exit %d\n", now(), code);
    std::fclose(log);
    return code;
}
