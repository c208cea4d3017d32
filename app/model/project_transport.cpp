// The transport over the two players, and the level match of the two mixes.
#include "model/project_model.h"

#include <algorithm>
#include <cmath>

#include "media/playback/player.h"
#include "model/audition.h"
#include "model/log_values.h"
#include "shell/base/log.h"

namespace zuvo::app {

namespace {

const QString kTransport = QStringLiteral("transport");

// The last sample of the rendered interval; -1 without any result.
std::int64_t lastSample(const std::optional<Report>& report, const std::optional<Peaks>& peaks) {
    if (report) return std::max<std::int64_t>(report->interval_samples - 1, 0);
    if (peaks) return std::max<std::int64_t>(peaks->interval_samples - 1, 0);
    return -1;
}

} // namespace

void ProjectModel::play() {
    audition_.stop(); // the two never sound together
    Player* p = transport_.activePlayer();
    if (!p) {
        const auto block = blocked();
        Log::write(kTransport, QStringLiteral("play: nicio redare disponibilă (%1)")
                                   .arg(block ? QStringLiteral("randare eșuată: ") + block->token
                                              : QStringLiteral("mix în pregătire")));
        if (!block) {
            transport_.setPlayPending(true);
            setNotice(Notice{K::playNotReady, {}});
            Log::write(kTransport, QStringLiteral("redare reținută: pornește când mixul e gata"));
        }
        return;
    }
    const std::int64_t bound = lastSample(report_, peaks_);
    if (bound > 0 && transport_.playhead() >= bound) transport_.setPlayhead(0);
    const bool started = p->playAt(static_cast<double>(transport_.playhead()) / kRateHz);
    transport_.setPlaying(started);
    Log::write(kTransport, QStringLiteral("play de la %1 eșantioane → %2; vol %3")
                               .arg(transport_.playhead())
                               .arg(started ? QStringLiteral("pornit") : QStringLiteral("EȘUAT"))
                               .arg(p->volume(), 0, 'f', 3));
    if (!started) {
        Log::write(kTransport, QStringLiteral("redarea nu a pornit (dispozitiv audio indisponibil?)"));
        setError(text(ErrorToken::Play));
        return;
    }
    transport_.video().resetStats();
    transport_.video().sync(projectPosition(), transport_.playing(), false);
    transport_.startTimer();
}

void ProjectModel::stop() {
    if (Player* p = transport_.activePlayer()) p->pause();
    transport_.setPlaying(false);
    transport_.setPlayPending(false);
    transport_.stopTimer();
    Log::write(kTransport, QStringLiteral("stop la %1 eșantioane").arg(transport_.playhead()));
    transport_.video().sync(projectPosition(), transport_.playing(), true);
    Log::write(QStringLiteral("video"), QStringLiteral("stop: derivă maximă %1 ms, resincronizări %2")
                                            .arg(transport_.video().maxDriftMs(), 0, 'f', 1)
                                            .arg(transport_.video().resyncs()));
}

void ProjectModel::seek(std::int64_t samples, bool log) {
    const std::int64_t bound = std::max<std::int64_t>(lastSample(report_, peaks_), 0);
    transport_.setPlayhead(std::max<std::int64_t>(std::min(samples, bound), 0));
    if (log)
        Log::write(kTransport, QStringLiteral("seek la %1 eșantioane (redare: %2)")
                                   .arg(transport_.playhead())
                                   .arg(yesNo(transport_.playing())));
    if (transport_.playing())
        if (Player* p = transport_.activePlayer())
            p->setCurrentTime(static_cast<double>(transport_.playhead()) / kRateHz);
    transport_.video().sync(projectPosition(), transport_.playing(), true);
}

void ProjectModel::skip(double seconds) {
    if (!std::isfinite(seconds)) return;
    const double delta = std::clamp(std::round(seconds * kRateHz), -9.0e15, 9.0e15);
    seek(transport_.playhead() + static_cast<std::int64_t>(delta), true);
}

void ProjectModel::setVariant(Variant v) {
    if (v == transport_.variant() || (v == Variant::Original && !transport_.origPlayer())) return;
    const bool wasPlaying = transport_.playing();
    Player* leaving = transport_.activePlayer();
    const double position =
        wasPlaying && leaving ? leaving->currentTime() : static_cast<double>(transport_.playhead()) / kRateHz;
    transport_.setVariant(v);
    applyGains();
    Player* joining = transport_.activePlayer();
    if (joining) {
        // Both players read one frame counter, already at the position:
        // play() on the other player takes over at the next sample, so the
        // side being left is not paused first (that would stop the output
        // between the two, and setting the time would replay what the
        // device still holds).
        if (wasPlaying) {
            joining->play();
        } else {
            joining->setCurrentTime(position);
            if (leaving && leaving != joining) leaving->pause();
        }
    }
    transport_.video().sync(projectPosition(), transport_.playing(), false);
    Log::write(QStringLiteral("compare"),
               QStringLiteral("variantă %1 la %2 s; redare=%3; câștig %4 dB")
                   .arg(v == Variant::Original ? QStringLiteral("Original") : QStringLiteral("Procesat"))
                   .arg(position, 0, 'f', 3)
                   .arg(yesNo(wasPlaying))
                   .arg(f2(transport_.monitorDb())));
}

void ProjectModel::setListenDb(double db) {
    if (transport_.setListenDb(db)) applyGains();
}

void ProjectModel::applyGains() { transport_.applyGains(report_ ? report_->mix_levels : std::nullopt); }

} // namespace zuvo::app
