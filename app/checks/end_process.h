// Ends a check mode's process: its own child processes (engine jobs still
// running) are stopped, output flushed, and nothing waits on other threads.
#pragma once

namespace zuvo::app::checks {

// Sends SIGTERM to every child process of this process.
void stopChildProcesses();
[[noreturn]] void endProcess(int status);

} // namespace zuvo::app::checks
