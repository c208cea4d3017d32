// Runs a program to its end for a benchmark: its status, wall seconds and
// resource use (peak memory, CPU time), its output discarded.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
    double user_seconds() const { return seconds_of(usage.ru_utime); }
    double cpu_seconds() const { return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime); }

    static double seconds_of(const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    }
};

// What posix_spawn takes to run `args` in this process's environment with
// `variables` added; held in place while the child is spawned.
struct SpawnVectors {
    SpawnVectors(const std::vector<std::string>& args, const std::vector<std::string>& variables)
        : env_text(variables) {
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
        for (auto& e : env_text) env.push_back(e.data());
        env.push_back(nullptr);
    }
    SpawnVectors(const SpawnVectors&) = delete;
    SpawnVectors& operator=(const SpawnVectors&) = delete;

    std::vector<char*> argv;
    std::vector<std::string> env_text;
    std::vector<char*> env;
};

struct ChildOptions {
    bool search_path = false;           // args[0] is a name found on PATH
    bool quiet = false;                 // its error output discarded too
    std::vector<std::string> variables; // added to this process's environment
};

inline Child run_child(const std::vector<std::string>& args, const ChildOptions& options = {}) {
    SpawnVectors with(args, options.variables);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (options.quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Child child;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = options.search_path
                            ? posix_spawnp(&pid, with.argv[0], &actions, nullptr, with.argv.data(), with.env.data())
                            : posix_spawn(&pid, with.argv[0], &actions, nullptr, with.argv.data(), with.env.data());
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
// the one named, else `built`, and the other when there is one ("-": none).
inline std::vector<std::string> engines_from(int argc, char** argv, const char* built) {
    std::vector<std::string> engines{argc > 2 ? argv[2] : built};
    if (argc > 3 && std::string(argv[3]) != "-") engines.push_back(argv[3]);
    return engines;
}

// The middle of `values` (the mean of the two middle ones for an even
// count).
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Runs a case `runs` times with each engine in turn, every engine once a
// round (`command` gives its arguments for engine k), and prints a row per
// engine: the status of its last run and the medians of its wall seconds,
// user CPU seconds and peak memory; after a second engine, its medians over
// the first's. The number of runs that failed.
template <typename Command>
int run_engines(const char* name, const std::vector<std::string>& engines, Command command, int runs = 1) {
    int failed = 0;
    std::vector<std::vector<Child>> by_engine(engines.size());
    for (int round = 0; round < std::max(runs, 1); ++round)
        for (std::size_t k = 0; k < engines.size(); ++k) {
            by_engine[k].push_back(run_child(command(k)));
            failed += by_engine[k].back().status != 0;
        }
    struct Medians {
        double seconds, user, peak;
    };
    std::vector<Medians> medians;
    for (std::size_t k = 0; k < engines.size(); ++k) {
        std::vector<double> seconds, user, peak;
        for (const Child& o : by_engine[k]) {
            seconds.push_back(o.seconds);
            user.push_back(o.user_seconds());
            peak.push_back(o.peak_mb());
        }
        medians.push_back({median(seconds), median(user), median(peak)});
        const Medians& m = medians.back();
        std::printf("%-44s %c  status %d  %8.3f s  user %8.3f s  peak %8.1f MB\n", k == 0 ? name : "",
                    static_cast<char>('A' + k), by_engine[k].back().status, m.seconds, m.user, m.peak);
    }
    if (medians.size() == 2)
        std::printf("%-44s B/A      time %.3g   user %.3g   peak %.3g\n", "", medians[1].seconds / medians[0].seconds,
                    medians[1].user / medians[0].user, medians[1].peak / medians[0].peak);
    std::fflush(stdout);
    return failed;
}

} // namespace zuvo::bench
