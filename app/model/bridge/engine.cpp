/*
 * Runs the command-line engine as a child process and turns what it leaves behind into typed
 * results. The calls share one path: find the program, prepare its input, wait in a coroutine for
 * its end, then map the exit status to a value or an EngineError. run() and sourceWaves() pass a
 * request file and follow standard error line by line, while probe() passes a path and decodes the
 * answer from standard output. A render's results come from the files in its output folder, which
 * are read after a successful exit. Cancelling goes through the Job that the caller shares.
 */
#include "model/bridge/engine.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include "model/bridge/engine_events.h"
#include "shell/core/file_ops.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"

namespace zuvo::app {

int cacheMaxMB(const Settings& settings) {
    const auto mb = settings.integer(QStringLiteral("cacheMaxMB"));
    // A missing, negative or too large setting gives the default of RenderOptions; 0 is accepted
    // as a value.
    return mb && *mb >= 0 && *mb <= INT32_MAX ? static_cast<int>(*mb) : RenderOptions{}.cacheMaxMB;
}

namespace {

// The file error of a folder the job's files go into that cannot be made:
// which one on its way and the system's reason.
EngineError folderNotMade(const QString& dir, const FileError& why) {
    return EngineError::file(dir + ": the folder cannot be made (" + why.message + ")");
}

// Writes a whole file; a file error with the reason when it fails.
EngineResult<void> writeFile(const QString& path, const QByteArray& bytes) {
    // QSaveFile writes to a temporary file and renames it in commit(), so a failed write leaves no
    // half-written request under this path.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        return EngineError::file(path + ": " + f.errorString());
    return {};
}

// The request as compact JSON; text that is not UTF-8 makes the dump throw.
EngineResult<void> writeJson(const QString& path, const Json& j) {
    QByteArray bytes;
    try {
        bytes = QByteArray::fromStdString(j.dump());
    } catch (const Json::exception& e) {
        return EngineError::file(QString::fromUtf8(e.what()));
    }
    return writeFile(path, bytes);
}

// A file that cannot be opened and one that cannot be decoded both become file errors; the text
// after the path tells them apart.
template <typename T>
EngineResult<T> readRecord(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return EngineError::file(path + ": " + f.errorString());
    Decoded<T> record = decodeJson<T>(f.readAll());
    if (!record) return EngineError::file(path + ": " + QString::fromStdString(record.error().message));
    return std::move(record).value();
}

// The work of one line of a render's standard error: progress, the cache
// sweep summary, or text kept for the failure report.
class RenderErrorReader {
public:
    RenderErrorReader(long long tracks, std::function<void(double)> onProgress,
                      std::function<void(const PlannedWork&)> onPlanned)
        : progress_(tracks), onProgress_(std::move(onProgress)), onPlanned_(std::move(onPlanned)) {}

    void read(const QByteArrayList& lines) {
        for (const QByteArray& line : lines) readLine(line);
    }
    const QString& errorText() const { return errors_.text(); }

private:
    void readLine(const QByteArray& line) {
        // Parsing runs with exceptions off, because a line of plain text is normal here: it comes
        // back as a discarded value and goes to the error text.
        const Json j = Json::parse(line.begin(), line.end(), nullptr, false);
        if (!j.is_discarded() && j.is_object()) {
            // Each line is used once, by the first reader that knows it. A JSON object that none
            // of them knows is kept as error text too, so that a failure the engine reports as
            // JSON reaches parseFailure().
            if (const std::optional<double> f = progress_.read(j)) {
                if (onProgress_) onProgress_(*f);
                return;
            }
            if (const std::optional<PlannedWork> planned = plannedWork(j)) {
                if (onPlanned_) onPlanned_(*planned);
                return;
            }
            const auto sweep = j.find("cache_sweep");
            if (sweep != j.end() && sweep->is_object()) {
                Log::write("cache", "curățare: " + QString::fromStdString(sweep->dump()));
                return;
            }
        }
        errors_.append(QString::fromUtf8(line));
    }

    RenderProgress progress_;
    std::function<void(double)> onProgress_;
    std::function<void(const PlannedWork&)> onPlanned_;
    ErrorText errors_;
};

} // namespace

// The environment variable wins and is taken as it is, without a check that the file exists.
// Otherwise the engine must lie beside the application as an executable file, and that folder is
// known only once there is an application object.
std::optional<QString> Engine::path() {
    if (qEnvironmentVariableIsSet("ZUVO_ENGINE_PATH")) return qEnvironmentVariable("ZUVO_ENGINE_PATH");
    if (!QCoreApplication::instance()) return std::nullopt;
    const QFileInfo beside(QDir(QCoreApplication::applicationDirPath()).filePath("zuvo-cli"));
    if (beside.isFile() && beside.isExecutable()) return beside.filePath();
    return std::nullopt;
}

// The folder is made on each call, so callers can build paths in it straight away. A failure to
// make it shows up later, when something is written there.
QString Engine::workDir() {
    QString dir = qEnvironmentVariable("ZUVO_WORK_DIR");
    if (!qEnvironmentVariableIsSet("ZUVO_WORK_DIR"))
        dir = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).filePath("ZUVO");
    QDir().mkpath(dir);
    return dir;
}

// The arguments are taken by value because the coroutine goes on after the caller's expression has
// ended, when references could dangle. The output folder must exist before spec.json is written
// into it, and both must succeed before a process is started.
QCoro::Task<EngineResult<RenderOutput>> Engine::run(std::shared_ptr<Job> job, std::vector<Track> tracks,
                                                    MasterSettings master, RenderOptions options) {
    const std::optional<QString> program = path();
    if (!program) co_return EngineError::missing();
    const QString cacheDir = QDir(workDir()).filePath("cache");
    const Json request = renderRequest(tracks, master, options, cacheDir);
    if (FileStatus made = makePath(options.outDir); !made.ok()) co_return folderNotMade(options.outDir, made.error());
    const QDir out(options.outDir);
    if (EngineResult<void> written = writeJson(out.filePath("spec.json"), request); !written)
        co_return std::move(written).error();

    QProcess& process = job->process();
    // Progress and errors arrive on standard error; standard output is discarded, so it can never
    // fill a pipe that nobody reads.
    process.setStandardOutputFile(QProcess::nullDevice());
    LineSplitter splitter;
    RenderErrorReader reader(static_cast<long long>(tracks.size()), options.onProgress, options.onPlanned);
    qint64 pid = 0;
    const QString kind = options.original ? "original" : "procesat";
    const QString tail = options.outDir.right(14);
    // The pid is noted at the start because QProcess reports 0 once the process has ended, and the
    // closing log line still needs it.
    const auto started = QObject::connect(&process, &QProcess::started, job.get(), [&] {
        pid = process.processId();
        Log::write("engine", QString("pornit pid %1 %2 → %3").arg(pid).arg(kind, tail));
    });
    const auto readable = QObject::connect(&process, &QProcess::readyReadStandardError, job.get(),
                                           [&] { reader.read(splitter.feed(process.readAllStandardError())); });

    const int status = co_await job->runToEnd(*program, renderArguments(options, cacheDir));

    // The handlers hold references to locals of this coroutine, while the caller may keep the job
    // longer, so they are cut off as soon as the process has ended.
    QObject::disconnect(started);
    QObject::disconnect(readable);
    // Output can remain that no signal announced. It is fed in before finish(), which closes the
    // splitter's last line, and both come before errorText() is used.
    if (process.isOpen()) reader.read(splitter.feed(process.readAllStandardError()));
    reader.read(splitter.finish());
    Log::write("engine", QString("încheiat pid %1 stare %2").arg(pid).arg(status));

    // Asked before the status, since a process that was ended early may also exit with an error,
    // and a cancellation must not be shown as a failed render.
    if (job->isCancelled()) co_return EngineError::cancelled();
    if (status != 0) {
        const EngineFailure f = parseFailure(reader.errorText());
        Log::write("engine", QString("randare EȘUATĂ (ieșire %1) %2: %3")
                                 .arg(status)
                                 .arg(Log::shortName(f.code), Log::shortName(f.message)));
        co_return EngineError::failed(f.code, f.cause);
    }
    // The records are read after exit status 0 alone. If either cannot be read the whole render
    // fails, so a RenderOutput holds both; the mix is passed on as a path and is not opened here.
    EngineResult<Report> report = readRecord<Report>(out.filePath("report.json"));
    if (!report.ok()) co_return report.error();
    EngineResult<Peaks> peaks = readRecord<Peaks>(out.filePath("peaks.json"));
    if (!peaks.ok()) co_return peaks.error();
    co_return RenderOutput{out.filePath("mix.wav"), std::move(report).value(), std::move(peaks).value()};
}

QCoro::Task<EngineResult<WavProbe>> Engine::probe(QString wavPath, std::shared_ptr<Job> job) {
    const std::optional<QString> program = path();
    if (!program) co_return EngineError::missing();
    // A caller that does not need to cancel may pass no job; one is made here so that the rest has
    // a single path.
    if (!job) job = std::make_shared<EngineJob>();
    job->endAtOnce(); // a probe only reads: ending it loses nothing
    // Both output streams are read as they arrive, so a child that fills one
    // while the other is still open never stalls.
    job->process().setInputChannelMode(QProcess::ForwardedInputChannel);
    const QStringList args{QStringLiteral("probe"), wavPath};
    const int status = co_await job->runToEnd(*program, args);
    const QString name = QFileInfo(wavPath).fileName();
    if (job->isCancelled()) {
        Log::write("engine", QString("probe %1 anulat").arg(name));
        co_return EngineError::cancelled();
    }
    // QProcess has buffered both streams by now, so each is read whole in one go. A process that
    // is not open has nothing to read, and its texts stay empty.
    QProcess& process = job->process();
    const bool ran = process.isOpen();
    const QByteArray answer = ran ? process.readAllStandardOutput() : QByteArray();
    const QString errors = QString::fromUtf8(ran ? process.readAllStandardError() : QByteArray());
    if (status != 0) {
        const EngineFailure f = parseFailure(errors);
        Log::write("engine",
                   QString("probe %1 EȘUAT %2: %3").arg(name, Log::shortName(f.code), Log::shortName(f.message)));
        co_return EngineError::failed(f.code, f.cause);
    }
    // An exit status of 0 is not enough: an answer that does not decode is logged with its reason
    // and returned as a failure with the unknown code.
    Decoded<WavProbe> probe = decodeJson<WavProbe>(answer);
    if (probe) co_return std::move(probe).value();
    Log::write("engine", QString("probe %1: răspuns necitibil: %2")
                             .arg(name, Log::shortName(QString::fromStdString(probe.error().message))));
    co_return EngineError::failed(text(ErrorCode::Unknown));
}

QCoro::Task<EngineStatus> Engine::sourceWaves(std::vector<SourceWave> pairs, QString dir) {
    const std::optional<QString> program = path();
    if (!program) co_return EngineError::missing();
    if (FileStatus made = makePath(dir); !made.ok()) co_return folderNotMade(dir, made.error());
    // The random part of the name keeps calls that share a folder from overwriting each other's
    // request.
    const QString spec =
        QDir(dir).filePath("spec-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8) + ".json");
    if (EngineResult<void> written = writeJson(spec, sourceWaveRequest(pairs)); !written)
        co_return std::move(written).error();

    const auto job = std::make_shared<EngineJob>();
    QProcess& process = job->process();
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    // Its error line says why it failed; the text kept is capped.
    LineSplitter splitter;
    // Lines are collected without being interpreted, as this command's progress is not followed;
    // they matter when the exit status is not 0.
    ErrorText errors;
    const auto keep = [&](const QByteArrayList& lines) {
        for (const QByteArray& line : lines) errors.append(QString::fromUtf8(line));
    };
    const auto readable = QObject::connect(&process, &QProcess::readyReadStandardError, job.get(),
                                           [&] { keep(splitter.feed(process.readAllStandardError())); });
    const QStringList args{QStringLiteral("wave"), QStringLiteral("--spec"), spec, QStringLiteral("--out-dir"), dir};
    const int status = co_await job->runToEnd(*program, args);
    QObject::disconnect(readable);
    if (process.isOpen()) keep(splitter.feed(process.readAllStandardError()));
    keep(splitter.finish());
    // The request is removed before the status is looked at, so it goes after a failure as well.
    QFile::remove(spec);
    if (status != 0) {
        EngineFailure f = parseFailure(errors.text());
        Log::write(
            "wave",
            QString("sursă: ieșire %1 %2: %3").arg(status).arg(Log::shortName(f.code), Log::shortName(f.message)));
        // The request names each pair by its key; the cause names the track.
        const auto named =
            std::find_if(pairs.begin(), pairs.end(), [&](const SourceWave& p) { return p.key == f.cause.track; });
        // If the engine names key "k2" and that pair's track has the id "t7", the cause becomes
        // "t7". A key that matches no pair is cleared, so that it is not taken for a track id, and
        // a cause without a track stays as it is.
        if (!f.cause.track.isEmpty()) f.cause.track = named == pairs.end() ? QString() : named->track.id;
        co_return EngineError::failed(f.code, f.cause);
    }
    co_return Done{};
}

} // namespace zuvo::app
