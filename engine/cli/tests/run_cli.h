#pragma once
// Runs the built zuvo-cli with an argument list (no shell) and collects its
// standard output, standard error and exit status. The program's path comes
// from ZUVO_TEST_CLI, else from the build.

#include "core/tests/temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace zuvo::test {

struct CliRun {
    int status = -1; // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

// The error line the program writes on standard error.
inline std::string error_line(const std::string& code, const std::string& message) {
    return R"({"code":")" + code + R"(","contract":"zuvo.contract/0","event":"error","message":")" + message +
           "\"}\n";
}

// The error line with members beside code and message, each given by its
// name and JSON text (R"("write")", "42"); every member stands in ascending
// order of its name.
inline std::string error_line(const std::string& code, const std::string& message,
                              std::map<std::string, std::string> more) {
    more["code"] = '"' + code + '"';
    more["contract"] = R"("zuvo.contract/0")";
    more["event"] = R"("error")";
    more["message"] = '"' + message + '"';
    std::string line = "{";
    for (const auto& [name, json] : more)
        line += (line.size() > 1 ? ",\"" : "\"") + name + "\":" + json;
    return line + "}\n";
}

// Standard error without the lines of the work planned and done, whose
// figures depend on the machine and whose place among the other progress
// lines depends on how the workers run.
inline std::string without_work(const std::string& err) {
    std::string kept;
    for (std::size_t at = 0; at < err.size();) {
        const std::size_t end = std::min(err.find('\n', at), err.size() - 1) + 1;
        const std::string line = err.substr(at, end - at);
        if (line.rfind(R"({"event":"progress",)", 0) != 0 && line.rfind(R"({"event":"planned",)", 0) != 0)
            kept += line;
        at = end;
    }
    return kept;
}

// A JSON string of plain text.
inline std::string quoted(const std::string& text) { return '"' + text + '"'; }

// The argument vector that runs `program` with `args`; it points into both.
inline std::vector<char*> exec_args(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Waits for the process; its exit status, -1 when it did not exit normally.
inline int wait_status(pid_t pid) {
    int ws = 0;
    waitpid(pid, &ws, 0);
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

inline std::string cli_path() {
    if (const char* env = std::getenv("ZUVO_TEST_CLI"); env && *env) return env;
#ifdef ZUVO_CLI
    return ZUVO_CLI;
#else
    return "zuvo-cli";
#endif
}

// `stdin_text` is what the program reads on standard input.
inline CliRun run_cli(const std::vector<std::string>& args, const std::string& stdin_text = {}) {
    namespace fs = std::filesystem;
    const TempDir dir;
    const fs::path in = dir.path() / "in", out = dir.path() / "out", err = dir.path() / "err";
    std::ofstream(in, std::ios::binary) << stdin_text;

    const std::string program = cli_path();
    std::vector<char*> argv = exec_args(program, args);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    CliRun result;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
        result.status = wait_status(pid);
    posix_spawn_file_actions_destroy(&actions);
    result.out = read_bytes(out);
    result.err = read_bytes(err);
    return result;
}

// Runs the program as run_cli() does, with no input, one resource limited
// (RLIMIT_FSIZE: a write past it fails as on a full disk; RLIMIT_AS: its
// address space) and `seconds` to live.
inline CliRun run_limited(const std::vector<std::string>& args, int resource, rlim_t limit, unsigned seconds = 60) {
    const TempDir dir;
    const std::filesystem::path out = dir.path() / "out", err = dir.path() / "err";
    const std::string program = cli_path();
    std::vector<char*> argv = exec_args(program, args);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in_fd = open("/dev/null", O_RDONLY);
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        signal(SIGXFSZ, SIG_IGN);
        const rlimit bound{limit, limit};
        setrlimit(resource, &bound);
        alarm(seconds);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    CliRun run;
    run.status = wait_status(pid);
    run.out = read_bytes(out);
    run.err = read_bytes(err);
    return run;
}

} // namespace zuvo::test
