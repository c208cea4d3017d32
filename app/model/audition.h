#pragma once
// The audition of one track's processing alternatives over a short excerpt:
// the track without processing ("orig"), with its current processing ("cur")
// and with each of its variants, rendered one after another by the engine,
// level-matched, and played one at a time. The candidates share one position,
// so switching continues at the same point of the excerpt, at the next sample.
// The project model owns one; main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "base/samples.h"
#include "media/playback/player_engine.h"
#include "model/bridge/engine.h"
#include "model/records/proc_spec.h"
#include "model/records/report.h"
#include "model/records/track.h"
#include "shell/core/error_token.h"

namespace zuvo::app {

class Player;
class ProjectModel;
class RenderFolders;

class Audition final : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kMinWindow = kProjectRateHz; // samples
    static constexpr std::int64_t kMaxWindow = 960000;         // samples
    static constexpr double kEndSlackSeconds = 0.05;
    static constexpr int kWatchMs = 100;

    struct Item {
        QString id;    // "orig", "cur" or a variant's id
        QString label; // the variant's name; empty for "orig" and "cur"
        std::optional<ProcSpec> proc;
        std::optional<QString> url; // the excerpt's mix file once rendered
        std::optional<Report::Levels> levels;
        QString sig; // "orig", or the text of `proc`
        bool operator==(const Item& o) const { return id == o.id && label == o.label && url == o.url && sig == o.sig; }
    };
    struct Busy {
        int done = 0;
        int total = 0;
        bool operator==(const Busy&) const = default;
    };
    enum class Field { TrackID, Items, Selected, Busy, Error, Playing, Matched, WindowSeconds, GainNote };
    Q_ENUM(Field)

    // The excerpt in timeline samples.
    struct Window {
        std::int64_t start = 0;
        std::int64_t length = 0;
        bool operator==(const Window&) const = default;
    };
    // At the playhead, kept inside the track, 1 to 20 seconds long; a track
    // missing from the report counts as 20 seconds from its start.
    static Window excerptWindow(const Track& track, const std::optional<Report>& report, std::int64_t playhead);
    // The text of a processing setting that `sig` and outdated() compare.
    static QString sigOf(const ProcSpec& proc);
    // `engine`, `settings` and `folders` must outlive the audition; the
    // excerpts are rendered into the folders' "audition/<id>".
    Audition(PlayerEngine& engine, const Settings& settings, RenderFolders& folders, QObject* parent = nullptr);
    ~Audition() override;

    void prepare(ProjectModel& model, const Track& track);
    void toggle(ProjectModel& model);
    void select(const QString& id, double listenDb);
    void applyGains(double listenDb);
    void stop();
    void close();
    bool outdated(const Track& track) const;
    // The folder of preparation `n`: "<n>" in the folders' "audition/<id>".
    QString folder(int n);

    const std::optional<QString>& trackID() const { return trackID_; }
    const std::vector<Item>& items() const { return items_; }
    const QString& selected() const { return selected_; }
    const std::optional<Busy>& busy() const { return busy_; }
    const std::optional<ErrorToken>& error() const { return error_; }
    bool playing() const { return playing_; }
    bool matched() const { return matched_; }
    double windowSeconds() const { return windowSeconds_; }
    double gainNote() const { return gainNote_; }
    // The player of a candidate, or nothing.
    Player* player(const QString& id) const;
    const std::map<QString, double>& gains() const { return gains_; }
    // The number of preparations started.
    int counter() const { return counter_; }
    // The engine job of the excerpt being rendered.
    const std::shared_ptr<EngineJob>& job() const { return job_; }

signals:
    void changed(zuvo::app::Audition::Field field);

private:
    struct Slot {
        std::unique_ptr<Player> player;
        int preparation = 0;
    };
    QCoro::Task<> run(ProjectModel* model, int n, Track track, RenderInterval window, std::vector<Item> items);
    void store(const Item& item, int n, const RenderOutput& out);
    void fail(const QString& id, int n, const EngineError& error);
    // After the last excerpt: matching and the log line.
    void finish(double listenDb);
    void sweep();
    void watch();
    void set(std::optional<Busy> busy);
    void notify(Field f) { emit changed(f); }

    PlayerGroup group_;
    const Settings& settings_;
    RenderFolders& renderFolders_;
    std::optional<QString> trackID_;
    std::vector<Item> items_;
    QString selected_ = QStringLiteral("cur");
    std::optional<Busy> busy_;
    std::optional<ErrorToken> error_;
    bool playing_ = false;
    bool matched_ = false;
    double windowSeconds_ = 0;
    double gainNote_ = 0;

    std::map<QString, Slot> players_;
    std::map<QString, double> gains_;
    std::shared_ptr<EngineJob> job_;
    int counter_ = 0;
    int live_ = 0;          // the preparation that may still change state; 0 after close()
    std::set<int> running_; // preparations whose task has not ended
    std::set<int> folders_; // preparation folders made by this audition
    QTimer watcher_;
};

} // namespace zuvo::app
