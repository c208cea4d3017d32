/*
 * Renders short excerpts of one track's candidates and plays them against each other. prepare()
 * lists the candidates and starts run(), a coroutine that renders them in turn; store() opens a
 * player for each finished one, and finish() matches their levels after the last. Each preparation
 * has a number: live_ names the one that may still change the visible state, while running_,
 * folders_ and the players' slots tell sweep() which folders on disk are still needed. Since run()
 * can outlast both the preparation and the object, it checks them again after each wait. State
 * changes are announced through notify(), one field at a time.
 */
#include "model/audition.h"

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QPointer>

#include "base/samples.h"
#include "media/playback/player.h"
#include "model/files/render_folders.h"
#include "model/log_values.h"
#include "model/project_model.h"
#include "model/records/level_match.h"
#include "model/render_results.h"
#include "model/transport.h"
#include "shell/core/file_ops.h"
#include "shell/core/log.h"

namespace zuvo::app {

namespace {

const QString kAudition = QStringLiteral("audition");

} // namespace

// With a track at 100000 that is 300000 frames long, and a report interval that starts at 0, a
// playhead at 150000 gives a start of 150000 and a length of 250000, up to the track's end. A
// playhead near or past the end is pulled back to kMinWindow before it, and one before the track
// moves to its start. A track shorter than kMinWindow starts at its own start and still gets
// kMinWindow, so the window then reaches past its end.
Audition::Window Audition::excerptWindow(const Track& track, const std::optional<Report>& report,
                                         std::int64_t playhead) {
    const std::int64_t t = track.startSample;
    std::int64_t n = kMaxWindow;
    if (report) {
        const auto entry = std::find_if(report->tracks.begin(), report->tracks.end(),
                                        [&](const Report::T& e) { return e.id == track.id; });
        if (entry != report->tracks.end()) n = entry->resampled_frames;
    }
    const std::int64_t e = t + n;
    const std::int64_t p = (report ? report->interval_start : t) + playhead;
    const std::int64_t s = std::min(std::max(e - kMinWindow, t), std::max(t, p));
    return {s, std::min(std::max(e - s, kMinWindow), kMaxWindow)};
}

QString Audition::sigOf(const ProcSpec& proc) {
    // Objects keep their keys sorted: one text per setting.
    return QString::fromStdString(proc.toJson().dump());
}

QString Audition::folder(int n) {
    return QDir(renderFolders_.excerpts(Engine::workDir())).filePath(QString::number(n));
}

Audition::Audition(PlayerEngine& engine, const Settings& settings, RenderFolders& folders, QObject* parent)
    : QObject(parent), group_(engine), settings_(settings), renderFolders_(folders) {
    watcher_.setInterval(kWatchMs);
    connect(&watcher_, &QTimer::timeout, this, [this] { watch(); });
}

// A run() that resumes after this finds its QPointer null and returns before it touches a member.
Audition::~Audition() {
    live_ = 0;
    if (job_) job_->cancel();
    players_.clear();
}

Player* Audition::player(const QString& id) const {
    const auto it = players_.find(id);
    return it == players_.end() ? nullptr : it->second.player.get();
}

void Audition::set(std::optional<Busy> busy) {
    busy_ = busy;
    notify(Field::Busy);
}

// The earlier preparation is silenced and cancelled before the new one takes its number. Its
// players stay in players_ until store() replaces them, and its folder stays as long as sweep()
// finds it in use. An unassigned track changes nothing.
void Audition::prepare(ProjectModel& model, const Track& track) {
    if (track.role == Role::Unassigned) return;
    stop();
    live_ = 0;
    if (job_) job_->cancel();
    trackID_ = track.id;
    notify(Field::TrackID);
    error_.reset();
    notify(Field::Error);

    std::vector<Item> items;
    items.push_back(Item{QStringLiteral("orig"), {}, std::nullopt, {}, {}, QStringLiteral("orig")});
    const ProcSpec cur = track.effectiveProc();
    items.push_back(Item{QStringLiteral("cur"), {}, cur, {}, {}, sigOf(cur)});
    for (const ProcVariant& v : track.variants.value_or(std::vector<ProcVariant>{}))
        items.push_back(Item{v.id, v.name, v.proc, {}, {}, sigOf(v.proc)});
    items_ = items;
    notify(Field::Items);
    // The selection survives from one preparation to the next; it falls back to the current
    // processing when the selected variant is no longer among the candidates.
    if (std::none_of(items_.begin(), items_.end(), [&](const Item& i) { return i.id == selected_; }))
        selected_ = QStringLiteral("cur");
    notify(Field::Selected);

    const Window w = excerptWindow(track, model.results().report(), model.transport().playhead());
    windowSeconds_ = static_cast<double>(w.length) / kProjectRateHz;
    notify(Field::WindowSeconds);

    const int n = ++counter_;
    live_ = n;
    // Mute and solo belong to the mix, not to the candidate, so neither goes into the request.
    Track copy = track;
    copy.mute = false;
    copy.solo = false;
    set(Busy{0, static_cast<int>(items.size())});
    // Both sets are filled before the call because a QCoro task starts at once: run() may get as
    // far as its erase and sweep() before it returns here.
    running_.insert(n);
    folders_.insert(n);
    run(&model, n, std::move(copy), RenderInterval{w.start, w.length}, std::move(items));
}

QCoro::Task<> Audition::run(ProjectModel* modelPtr, int n, Track track, RenderInterval window,
                            std::vector<Item> items) {
    // These guards live in the coroutine's own frame, so they can be asked after the audition or
    // the model is gone.
    QPointer<Audition> alive(this);
    QPointer<ProjectModel> model(modelPtr);
    // The excerpts wait for a running render of the main mix.
    co_await modelPtr->settled();
    if (!alive) co_return;
    const int cacheMB = cacheMaxMB(settings_);
    MasterSettings master;
    master.on = false;
    for (std::size_t i = 0; i < items.size() && model && live_ == n; ++i) {
        const Item& item = items[i];
        // Each candidate gets a job of its own, and job_ points to the one in progress, so that
        // prepare(), close() and the destructor can cancel it.
        auto job = std::make_shared<EngineJob>();
        job_ = job;
        RenderOptions options;
        options.outDir = QDir(folder(n)).filePath(item.id);
        options.cacheMaxMB = cacheMB;
        options.interval = window;
        options.original = !item.proc;
        if (item.proc) options.overrides[track.id] = *item.proc;
        options.onProgress = [](double) {};
        std::vector<Track> tracks(1, track);
        auto result = co_await Engine::run(job, std::move(tracks), master, std::move(options));
        // This comes before the other checks because those read members. A result that arrives for
        // a superseded preparation is dropped further down.
        if (!alive) co_return;
        if (!result.ok()) {
            // A cancelled render ends the loop without an error, since it was asked for. Any other
            // failure is reported and also ends it, so the candidates after it are not rendered.
            if (job->isCancelled() || result.error().kind() == EngineError::Kind::Cancelled) break;
            fail(item.id, n, result.error());
            break;
        }
        if (live_ != n) break;
        // The result is stored before the last round calls finish(), which matches the levels of
        // what items_ holds by then.
        store(item, n, result.value());
        set(Busy{static_cast<int>(i + 1), static_cast<int>(items.size())});
        if (i + 1 == items.size()) finish(model ? model->transport().listenDb() : 0);
    }
    // The number leaves running_ first, or sweep() would still count this preparation's folder as
    // being written.
    running_.erase(n);
    sweep();
}

void Audition::fail(const QString& id, int n, const EngineError& e) {
    Log::write(kAudition, QStringLiteral("randare %1 EȘUATĂ: %2").arg(id, e.text()));
    // The failure of a superseded preparation is logged but not shown.
    if (live_ != n) return;
    // The engine's own token is shown when the engine ran and gave a detail; any other kind, such
    // as a missing engine, shows as unknown.
    error_ =
        e.kind() == EngineError::Kind::Failed && !e.detail().isEmpty() ? e.token() : ErrorToken(ErrorCode::Unknown);
    notify(Field::Error);
    set(std::nullopt);
}

void Audition::finish(double listenDb) {
    set(std::nullopt);
    applyGains(listenDb);
    QStringList parts;
    for (const Item& it : items_) {
        const auto lufs = it.levels ? it.levels->integrated_lufs : std::nullopt;
        parts << it.id + QLatin1Char('=') + (lufs ? f2(*lufs) : QStringLiteral("?"));
    }
    Log::write(kAudition, QStringLiteral("gata: %1 LUFS; egalat=%2; fereastră %3 s")
                              .arg(parts.join(QLatin1Char(' ')), yesNo(matched_))
                              .arg(windowSeconds_, 0, 'f', 1));
}

void Audition::store(const Item& item, int n, const RenderOutput& out) {
    for (Item& it : items_)
        if (it.id == item.id) {
            // The excerpt counts as ready once its file is known, even if no player can be opened
            // for it; player() then gives null for it.
            it.url = out.mix;
            it.levels = out.report.mix_levels;
        }
    notify(Field::Items);
    PlayerOpening opened = Player::open(group_, out.mix);
    std::unique_ptr<Player> p = opened ? std::move(opened).value() : nullptr;
    if (p && !p->prepareToPlay()) p.reset();
    if (p) {
        // The earlier preparation's player of this id goes; its folder may
        // go with it.
        players_[item.id] = Slot{std::move(p), n};
        sweep();
    }
}

void Audition::applyGains(double listenDb) {
    // The two lists run in parallel, so the gain at an index belongs to the ready item at the same
    // index. Candidates without a file are left out of the matching.
    std::vector<const Item*> ready;
    std::vector<std::optional<Report::Levels>> levels;
    for (const Item& it : items_)
        if (it.url) {
            ready.push_back(&it);
            levels.push_back(it.levels);
        }
    const MatchedGains m = matchGains(levels);
    matched_ = m.matched;
    notify(Field::Matched);
    gains_.clear();
    for (std::size_t i = 0; i < ready.size(); ++i) gains_[ready[i]->id] = m.gainsDb[i];
    // A player without a gain of its own is played at 0 dB of matching, with the listening level
    // still applied.
    for (auto& [id, slot] : players_) {
        const auto g = gains_.find(id);
        slot.player->setVolume(playerVolume(g == gains_.end() ? 0 : g->second, listenDb));
    }
    const auto sel = gains_.find(selected_);
    gainNote_ = sel == gains_.end() ? 0 : sel->second;
    notify(Field::GainNote);
}

void Audition::toggle(ProjectModel& model) {
    if (playing_) {
        stop();
        return;
    }
    Player* p = player(selected_);
    if (!p) return;
    // The main transport stops first, so that the mix and the excerpt do not sound together. The
    // gains are set again before play() because the listening level may have changed since
    // finish().
    model.transport().stop();
    applyGains(model.transport().listenDb());
    // A player that stopped at or just before its end starts over: in an excerpt of 12 s, any
    // position from 11.95 s on goes back to 0.
    if (p->currentTime() >= p->duration() - kEndSlackSeconds) p->setCurrentTime(0);
    playing_ = p->play();
    notify(Field::Playing);
    if (playing_) watcher_.start();
}

// Notices when playback has ended by itself, by asking the selected player every kWatchMs. The
// timer stops itself once nothing plays, and toggle() starts it again.
void Audition::watch() {
    if (!playing_) {
        watcher_.stop();
        return;
    }
    const Player* p = player(selected_);
    if (!p || !p->isPlaying()) {
        playing_ = false;
        notify(Field::Playing);
        watcher_.stop();
    }
}

void Audition::select(const QString& id, double) {
    Player* next = player(id);
    // A candidate can be selected before its excerpt is ready; there is then no position or gain
    // to carry over.
    if (id == selected_ || !next) {
        selected_ = id;
        notify(Field::Selected);
        return;
    }
    const bool wasPlaying = playing_;
    Player* current = player(selected_);
    const double position = current ? current->currentTime() : 0;
    selected_ = id;
    notify(Field::Selected);
    const auto g = gains_.find(id);
    gainNote_ = g == gains_.end() ? 0 : g->second;
    notify(Field::GainNote);
    // The candidates share one position: while playing, the new one takes
    // over at the next sample without the output stopping in between.
    if (wasPlaying) {
        if (!next->play()) {
            playing_ = false;
            notify(Field::Playing);
        }
    } else {
        // While stopped, the position is copied by hand, so that the next toggle() goes on from
        // the same point with the new candidate.
        if (current) current->pause();
        next->setCurrentTime(position);
    }
    Log::write(kAudition, QStringLiteral("variantă %1 la %2 s; redare=%3; câștig %4 dB")
                              .arg(id)
                              .arg(position, 0, 'f', 3)
                              .arg(yesNo(wasPlaying))
                              .arg(f2(gainNote_)));
}

// Pausing keeps each player's position, so toggle() later resumes there.
void Audition::stop() {
    for (auto& [id, slot] : players_) slot.player->pause();
    playing_ = false;
    notify(Field::Playing);
    watcher_.stop();
}

void Audition::close() {
    stop();
    live_ = 0;
    if (job_) job_->cancel();
    // The players go before sweep() runs, as each one holds its preparation's folder. The folder
    // of a render still in progress is removed when its run() ends.
    players_.clear();
    items_.clear();
    notify(Field::Items);
    trackID_.reset();
    notify(Field::TrackID);
    set(std::nullopt);
    error_.reset();
    notify(Field::Error);
    sweep();
}

// Compares the settings that were rendered with those the track has now. If "cur" and a variant
// were rendered and the variant is then deleted, the maps differ in size and the excerpts are
// outdated; renaming a variant changes nothing. The unprocessed candidate is left out because no
// setting affects it.
bool Audition::outdated(const Track& track) const {
    if (trackID_ != track.id || busy_ || items_.empty()) return false;
    std::map<QString, QString> now;
    now[QStringLiteral("cur")] = sigOf(track.effectiveProc());
    for (const ProcVariant& v : track.variants.value_or(std::vector<ProcVariant>{})) now[v.id] = sigOf(v.proc);
    std::map<QString, QString> rendered;
    for (const Item& it : items_)
        if (it.id != QStringLiteral("orig")) rendered[it.id] = it.sig;
    return now != rendered;
}

void Audition::sweep() {
    for (auto it = folders_.begin(); it != folders_.end();) {
        const int n = *it;
        const bool held =
            std::any_of(players_.begin(), players_.end(), [n](const auto& e) { return e.second.preparation == n; });
        // A folder is kept while its preparation is live, while its task may still write into it,
        // or while a player made from it remains.
        if (n == live_ || running_.count(n) || held) {
            ++it;
            continue;
        }
        (void)FileOps::system().removeAll(folder(n));
        it = folders_.erase(it);
    }
}

} // namespace zuvo::app
