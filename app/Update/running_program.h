// The files of the running program itself, known by what the process runs
// rather than by their names: its own executable and the engine it starts.
#pragma once

#include <QString>

#include <optional>

namespace zuvo::app {

// The path of this process's executable (/proc/self/exe), as long as that
// path still holds the very file that runs; nothing once it was deleted or
// replaced.
std::optional<QString> runningProgramFile();

// The engine this program starts (ZUVO_ENGINE_PATH, else zuvo-cli beside
// the program), when it is a file.
std::optional<QString> runningEngineFile();

} // namespace zuvo::app
