// The project model's benchmarks run the engine under engine_tap, which
// notes when each of its lines comes.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace zuvo::app {

// Runs the model's engine (the built zuvo-cli, or the one ZUVO_ENGINE_PATH
// names) under the tap, whose notes go to `tapFile`.
inline void runEngineUnderTap(const QString& tapFile) {
    qputenv("ZUVO_BENCH_ENGINE",
            qEnvironmentVariableIsEmpty("ZUVO_ENGINE_PATH") ? QByteArray(ZUVO_CLI_PATH) : qgetenv("ZUVO_ENGINE_PATH"));
    qputenv("ZUVO_ENGINE_PATH", ENGINE_TAP_PATH);
    qputenv("ZUVO_BENCH_TAP", QFile::encodeName(tapFile));
}

} // namespace zuvo::app
