#pragma once
// The audio import of the project model: WAV files probed by the engine,
// AIFF files (and sources of lost working copies) converted into float WAV
// working copies in "Imported/", each file turned into tracks committed to
// its sink. Two QCoro tasks on the main thread, one for WAV files and one
// for conversions; each compares the import epoch after every await, so
// that results of a project that was cleared or replaced meanwhile are
// dropped.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "base/result.h"
#include "media/import/aiff_header.h"
#include "model/bridge/engine_error.h"
#include "model/bridge/engine_job.h"
#include "model/import_sink.h"
#include "model/model_field.h"
#include "model/records/engine_answers.h"
#include "model/records/notice.h"
#include "model/records/record_kinds.h"
#include "model/records/track.h"
#include "shell/core/text_keys.h"
#include "video/extract/extract_audio.h"

namespace zuvo::app {

// A running audio conversion: the current file and its progress 0…1.
struct ImportProgress {
    QString name;
    double progress = 0;
    bool operator==(const ImportProgress&) const = default;
};

// The files a cancel took from the queue before they started: the first
// few by name, the count of the rest.
Notice notStartedNotice(const QStringList& names);

// Why a conversion failed: the AIFF header or the decoding. Its default,
// ImportProblem's, is the "no answer yet" of an awaited result.
using ConvertFailure = std::variant<ImportProblem, ExtractError>;
// For logs.
QString describe(const ConvertFailure& failure);
// The issue an editor sees: truncated, not AIFF, no audio, or failed.
K noticeKey(const ConvertFailure& failure);
// What an editor reads when the engine could not probe the WAV `name`:
// missing engine, unsupported format, too many channels, not a WAV, or
// the file could not be read.
Notice probeFailureNotice(const QString& name, const EngineError& error);

class ImportQueue final : public QObject {
    Q_OBJECT
public:
    // `sink` must outlive the queue.
    ImportQueue(ImportSink& sink, QObject* parent);

    // "Imported" in the support folder, made on every call (failures ignored).
    static QString importDir();

    // Classifies the files, refuses what the import cannot take (setting the
    // model's issue), queues the rest and starts the tasks; returns at once.
    // Every file refused until the issue is closed or replaced is named in
    // it once, after its reason, over any number of imports.
    void add(const QStringList& paths);
    void startWavQueue();
    void startAiffQueue();
    // Empties the conversion queues, raises the flag the running
    // conversion tests and ends the probe of its copy; nothing while none
    // runs. The running file is not imported, however far it came, unless it
    // is a rebuild already made; the notice that ends it names the files
    // that never started.
    void cancel();

    // Where a conversion stands, for a test that acts there: its AIFF header
    // read, before the decoding starts (on this thread), and its copy's bytes
    // all written, before the copy takes its name (on the decoding's thread).
    enum class ConvertStage { HeaderRead, CopyWritten };
    void setConvertSeam(std::function<void(ConvertStage)> seam) { seam_ = std::move(seam); }

    // The project was cleared: later results are dropped, queued WAV files
    // and rebuilds forgotten; queued AIFF files are still imported.
    void projectCleared();
    // A project was opened or restored: `regen` are its tracks whose working
    // copies will be rebuilt, `order` its track ids in file order.
    void projectReplaced(std::vector<Track> regen, QStringList order);

    // Turns one probed file into tracks appended to the project at `start`:
    // one track for 1 or 2 channels, else one per channel or detected stereo
    // pair. The append is saved, and rendered unless `render` is off (a caller
    // appending several renders once after the last).
    void appendTracks(const QString& wav, const std::optional<QString>& source, const WavProbe& info,
                      const QString& name, Role defaultRole, std::int64_t start = 0, bool render = true);
    // Roles of a remembered map for this structure, set on `tracks`; or, when
    // only a map of the same stem exists, "<old count> → <new count>".
    struct RoleMapOutcome {
        int applied = 0;
        std::optional<QString> changed;
    };
    static RoleMapOutcome applyRoleMap(std::vector<Track>& tracks, const QString& sig, const QString& stem);

    int epoch() const { return epoch_; }
    const std::vector<Track>& regenQueue() const { return regenQueue_; }
    const std::vector<Track>& regenCurrent() const { return regenCurrent_; }
    const QStringList& restoreOrder() const { return restoreOrder_; }
    const std::deque<QString>& aiffQueue() const { return aiffQueue_; }
    const std::deque<QString>& wavQueue() const { return wavQueue_; }
    const std::optional<ImportProgress>& importing() const { return importing_; }
    const std::optional<QString>& probing() const { return probing_; }
    const std::shared_ptr<ExtractFlag>& flag() const { return flag_; }
    // Whether `path`, as added, is still queued or being imported.
    bool holds(const QString& path) const;
    // Neither task runs.
    bool idle() const { return !wavRunning_ && !aiffRunning_; }
    void setImporting(std::optional<ImportProgress> value);
    void setProbing(std::optional<QString> value);

signals:
    void changed(zuvo::app::ModelField field);

private:
    struct Converted {
        AiffHeader header;
        ExtractedAudio audio;
    };
    using ConvertResult = Result<Converted, ConvertFailure>;

    QCoro::Task<> wavTask();
    QCoro::Task<> aiffTask();
    QCoro::Task<> importWav(QString path);
    QCoro::Task<> importAiff(QString path);
    QCoro::Task<> regenerate(std::vector<Track> group);
    QCoro::Task<ConvertResult> convertAiff(QString source, QString copy, QString name);
    void reportProbeFailure(const QString& name, const EngineError& error);
    // Adds `part` to the issue the queue shows; with `named`, its detail (a
    // file name) joins the part of the same reason.
    void raise(Notice part, bool named);
    // The file `name` was not imported, for the reason `why`.
    void refuse(K why, const QString& name);
    // Puts tracks back into the project in their restored order.
    void reinsert(std::vector<Track> tracks, bool render);
    // Shows `notice` (or keeps the one shown), with the files a cancel
    // left unstarted as its last part.
    void tell(std::optional<Notice> notice);

    ImportSink& sink_;
    std::deque<QString> wavQueue_;
    std::deque<QString> aiffQueue_;
    std::vector<Track> regenQueue_;
    std::vector<Track> regenCurrent_;
    QStringList restoreOrder_;
    int epoch_ = 0;
    std::shared_ptr<ExtractFlag> flag_ = std::make_shared<ExtractFlag>();
    std::shared_ptr<EngineJob> probeJob_; // the running AIFF copy's probe
    std::optional<ImportProgress> importing_;
    std::optional<QString> probing_;
    std::optional<Notice> raised_;      // the issue the queue showed last
    QStringList notStarted_;            // emptied from the queue by a cancel, not told yet
    std::optional<QString> currentWav_; // the file each task works on
    std::optional<QString> currentAiff_;
    bool wavRunning_ = false;
    bool aiffRunning_ = false;
    std::function<void(ConvertStage)> seam_;
};

} // namespace zuvo::app
