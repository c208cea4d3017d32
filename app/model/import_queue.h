#pragma once
// The audio import of the project model: WAV files probed by the engine,
// AIFF files (and sources of lost working copies) converted into float WAV
// working copies in "Imported/", each file turned into tracks. Two QCoro
// tasks on the main thread, one for WAV files and one for conversions; each
// compares the import epoch after every await, so that results of a project
// that was cleared or replaced meanwhile are dropped.

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "media/import/aiff_header.h"
#include "model/bridge/engine_error.h"
#include "model/project_model.h"
#include "model/records/engine_answers.h"
#include "model/records/track.h"
#include "video/extract/extract_audio.h"

namespace zuvo::app {

// Why a conversion failed.
using ConvertFailure = std::variant<ImportProblem, ExtractError>;
QString describe(const ConvertFailure& failure);

class ImportQueue final : public QObject {
    Q_OBJECT
public:
    explicit ImportQueue(ProjectModel& model);

    // "Imported" in the support folder, made on every call (failures ignored).
    static QString importDir();

    // Classifies the files, refuses what the import cannot take (setting the
    // model's issue, which is cleared first), queues the rest and starts the
    // tasks; returns at once.
    void add(const QStringList& paths);
    void startWavQueue();
    void startAiffQueue();
    // Empties the conversion queues and stops the running conversion.
    void cancel();

    // The project was cleared: later results are dropped, queued WAV files
    // and rebuilds forgotten; queued AIFF files are still imported.
    void projectCleared();
    // A project was opened or restored: `regen` are its tracks whose working
    // copies will be rebuilt, `order` its track ids in file order.
    void projectReplaced(std::vector<Track> regen, QStringList order);

    // Turns one probed file into tracks appended to the project: one track
    // for 1 or 2 channels, else one per channel or detected stereo pair.
    void appendTracks(const QString& wav, const std::optional<QString>& source, const WavProbe& info,
                      const QString& name, const QString& defaultRole);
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
    using ConvertResult = std::variant<Converted, ConvertFailure>;

    QCoro::Task<> wavTask();
    QCoro::Task<> aiffTask();
    QCoro::Task<> importWav(QString path);
    QCoro::Task<> importAiff(QString path);
    QCoro::Task<> regenerate(std::vector<Track> group);
    QCoro::Task<ConvertResult> convertAiff(QString source, QString copy, QString name);
    void reportProbeFailure(const QString& name, const EngineError& error);
    // Puts tracks back into the project in their restored order.
    void reinsert(std::vector<Track> tracks);
    QString uniqueId(const QString& wanted) const;

    ProjectModel& model_;
    std::deque<QString> wavQueue_;
    std::deque<QString> aiffQueue_;
    std::vector<Track> regenQueue_;
    std::vector<Track> regenCurrent_;
    QStringList restoreOrder_;
    int epoch_ = 0;
    std::shared_ptr<ExtractFlag> flag_ = std::make_shared<ExtractFlag>();
    std::optional<ImportProgress> importing_;
    std::optional<QString> probing_;
    bool wavRunning_ = false;
    bool aiffRunning_ = false;
};

} // namespace zuvo::app
