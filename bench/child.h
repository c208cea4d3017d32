// Runs a program to its end for a benchmark: its status, wall seconds and
// resource use (peak memory, CPU time), its output discarded.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace zuvo::bench {

struct Child {
    int status = -1; // the exit status; -1 when it did not start or did not exit
    double seconds = 0.0;
    rusage usage{};

    double peak_mb() const { return static_cast<double>(usage.ru_maxrss) / 1024.0; }
    double cpu_seconds() const { return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime); }

    static double seconds_of(const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    }
};

struct ChildOptions {
    bool search_path = false;           // args[0] is a name found on PATH
    bool quiet = false;                 // its error output discarded too
    std::vector<std::string> variables; // added to this process's environment
};

inline Child run_child(const std::vector<std::string>& args, const ChildOptions& options = {}) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_text(options.variables);
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (options.quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Child child;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = options.search_path ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data())
                                            : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        int status = 0;
        wait4(pid, &status, 0, &child.usage);
        if (WIFEXITED(status)) child.status = WEXITSTATUS(status);
    }
    child.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return child;
}

// The engines of a bench given as [folder] [zuvo-cli] [another zuvo-cli]:
// the one named, else `built`, and the other when there is one.
inline std::vector<std::string> engines_from(int argc, char** argv, const char* built) {
    std::vector<std::string> engines{argc > 2 ? argv[2] : built};
    if (argc > 3) engines.push_back(argv[3]);
    return engines;
}

// Runs a case with each engine in turn (`command` gives its arguments for
// engine k) and prints a row per engine: its status, wall seconds and peak
// memory; after a second engine, its figures over the first's. The number
// of runs that failed.
template <typename Command>
int run_engines(const char* name, const std::vector<std::string>& engines, Command command) {
    int failed = 0;
    std::vector<Child> runs;
    for (std::size_t k = 0; k < engines.size(); ++k) {
        runs.push_back(run_child(command(k)));
        const Child& o = runs.back();
        std::printf("%-44s %c  status %d  %8.3f s  peak %8.1f MB\n", k == 0 ? name : "", static_cast<char>('A' + k),
                    o.status, o.seconds, o.peak_mb());
        failed += o.status != 0;
    }
    if (runs.size() == 2)
        std::printf("%-44s B/A      time %.3g   peak %.3g\n", "", runs[1].seconds / runs[0].seconds,
                    runs[1].peak_mb() / runs[0].peak_mb());
    std::fflush(stdout);
    return failed;
}

} // namespace zuvo::bench
