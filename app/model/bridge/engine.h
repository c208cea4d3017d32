#pragma once
// The application's one door to the engine program zuvo-cli.
//
// Awaiting: the application uses QCoro coroutines on the Qt event loop
// everywhere it waits for work (QCoro::Task, co_await). A job runs as a child
// process; its caller suspends, never blocks, until the child has ended.
// Results come back as EngineResult values; nothing is thrown.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "model/bridge/engine_error.h"
#include "model/bridge/engine_job.h"
#include "model/records/engine_answers.h"
#include "model/records/json_fields.h"
#include "model/records/master_settings.h"
#include "model/records/report.h"
#include "model/records/track.h"

namespace zuvo::app {

struct EngineFailure {
    QString code;
    QString message;
    ErrorCause cause; // the line's "reason", "path", "track" and figures
    bool operator==(const EngineFailure&) const = default;
};

// The seconds the engine plans a render to take, and, when asked, those of
// the original's render of the same tracks.
struct PlannedWork {
    double seconds = 0;
    std::optional<double> original;
    bool operator==(const PlannedWork&) const = default;
};

struct RenderInterval {
    std::int64_t start = 0;  // samples
    std::int64_t length = 0; // samples
};

class Settings;

// The clean-up cache limit in MiB: the user default "cacheMaxMB", else 2048.
int cacheMaxMB(const Settings& settings);

struct RenderOptions {
    QString outDir;        // created when missing
    int cacheMaxMB = 2048; // clean-up cache limit, MiB
    std::optional<RenderInterval> interval;
    bool original = false; // the untouched mix: no chain, master or cache
    std::optional<QString> stemsDir;
    std::optional<QString> waveDir;
    std::map<QString, ProcSpec> overrides;  // by track id
    std::function<void(double)> onProgress; // 0 to 1, never decreasing
    // The render's own plan of its work, in seconds, as its first events
    // tell it; with `planOriginal`, that of the original's render too.
    bool planOriginal = false;
    std::function<void(const PlannedWork&)> onPlanned;
};

struct RenderOutput {
    QString mix; // "mix.wav" in the render folder
    Report report;
    Peaks peaks;
};

struct SourceWave {
    QString key; // names the waveform file
    Track track;
};

class Engine {
public:
    using Job = EngineJob;

    // $ZUVO_ENGINE_PATH as it is, else an executable "zuvo-cli" beside the
    // application's own executable, else nothing.
    static std::optional<QString> path();
    // $ZUVO_WORK_DIR, else ~/.cache/ZUVO; created on every call.
    static QString workDir();

    // Renders the tracks in `options.outDir` as the given job.
    static QCoro::Task<EngineResult<RenderOutput>> run(std::shared_ptr<Job> job, std::vector<Track> tracks,
                                                       MasterSettings master, RenderOptions options);
    // Describes one WAV file, as `job` when given: a cancel of it ends the
    // child at once and the probe as cancelled.
    static QCoro::Task<EngineResult<WavProbe>> probe(QString wavPath, std::shared_ptr<Job> job = {});
    // Writes one source waveform file per pair into `dir`. A failure keeps
    // the engine's code and cause, whose track is the pair's track id.
    static QCoro::Task<EngineStatus> sourceWaves(std::vector<SourceWave> pairs, QString dir);

    // The request and the arguments of a render.
    static Json renderRequest(const std::vector<Track>& tracks, const MasterSettings& master,
                              const RenderOptions& options, const QString& cacheDir);
    static std::optional<Json> masterObject(const MasterSettings& master);
    // The kernels' times are kept in `cacheDir` for every render, the
    // original's too.
    static QStringList renderArguments(const RenderOptions& options, const QString& cacheDir);
    static Json sourceWaveRequest(const std::vector<SourceWave>& pairs);

    // The job's fraction for one event of a render of `tracks` tracks.
    static std::optional<double> fraction(const Json& event, long long tracks);
    // The first error event of a job's error text, or ("E_UNKNOWN", the text).
    // Keys beside code and message that are missing or of another type
    // leave their field of the cause empty.
    static EngineFailure parseFailure(const QString& errorText);
};

} // namespace zuvo::app
