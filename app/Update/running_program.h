// The files of the running program itself, known by what the process runs
// rather than by their names: its own executable and the engine installed
// beside it.
#pragma once

#include <QString>

#include <optional>

namespace zuvo::app {

// The path of this process's executable (/proc/self/exe), as long as that
// path still holds the very file that runs; nothing once it was deleted or
// replaced.
std::optional<QString> runningProgramFile();

// The engine of the install that `program` belongs to: "zuvo-cli" in the
// same folder, when it is a file. An engine named by ZUVO_ENGINE_PATH is not
// the install's and is never counted.
std::optional<QString> installedEngineFile(const QString& program);

} // namespace zuvo::app
