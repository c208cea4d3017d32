// Running a command-line mode of ZUVO: each prints its own lines on
// standard output and gives the process's exit status. No window opens.
#pragma once

#include <QString>

#include <chrono>
#include <functional>

#include "shell/start_dispatch.h"

namespace zuvo::app {

// Runs the mode, or prints the usage line of a misused one (status 2);
// returns the exit status.
int runStartMode(const StartCommand& command);

// The answer of an update dry run: success and message.
using DryRunDone = std::function<void(bool ok, const QString& message)>;
// Starts a dry run; called on a background thread, may hand work to the main
// thread's queue, calls `done` once from any thread.
using DryRunStart = std::function<void(DryRunDone done)>;

// The result line of an update dry run: starts it on a background thread
// and turns the main event loop while waiting, up to `timeout`
// ("UPDATE-DRY-RUN FAIL timeout" after that). Main thread only.
QString waitForDryRun(const DryRunStart& start, std::chrono::milliseconds timeout = std::chrono::seconds(120));

// Prints, logs under "updater" and gives the exit status of a dry-run line.
int reportDryRun(const QString& line);

} // namespace zuvo::app
