/*
 * Detects flashes and audio event times in one pass each, appends them to a locked log, and later
 * pairs the two lists by position to get the offset between picture and sound. SyncMeter keeps its
 * own progress outside the lock and takes the lock only to append. The rows it leads to are JSON,
 * and rowFailures judges them from those fields alone.
 */
#include "checks/sync_meter.h"

#include <cmath>

#include "checks/check_text.h"

namespace zuvo::app::checks {

namespace {
constexpr int kGrid = 16;
constexpr double kBright = 128;
constexpr double kDark = 64;
constexpr double kLateStartS = 0.15;
} // namespace

double centreBrightness(const unsigned char* bits, int width, int height, std::ptrdiff_t bytesPerLine) {
    // Each pixel takes four bytes, so a shorter row stride is refused along with null data and
    // small frames.
    if (!bits || width < kGrid || height < kGrid || bytesPerLine < std::ptrdiff_t(width) * 4) return 0;
    const int cx = width / 2;
    const int cy = height / 2;
    double sum = 0;
    for (int row = cy - 8; row < cy + 8; row += 2)
        for (int col = cx - 8; col < cx + 8; col += 2) sum += bits[row * bytesPerLine + col * 4];
    // Steps of 2 across 16 rows and 16 columns give 8 * 8 = 64 samples.
    return sum / 64;
}

double centreBrightness(const QImage& frame) {
    if (frame.isNull() || frame.depth() != 32) return 0;
    return centreBrightness(frame.constBits(), frame.width(), frame.height(), frame.bytesPerLine());
}

// Starting at 4.0 s the limit is 4.15 s, so the result is index 2, the event at 4.52 s.
int firstEvent(double fromS) {
    for (std::size_t i = 0; i < kSyncEvents.size(); ++i)
        if (kSyncEvents[i] > fromS + kLateStartS) return int(i);
    return int(kSyncEvents.size());
}

void SyncMeter::audio(double nowS, double clockS, bool playing) {
    if (next_ >= kSyncEvents.size() || !playing || clockS < kSyncEvents[next_]) return;
    // Corrects for reading the clock late: if it shows 2.60 s at host time 100.00, the event at
    // 2.52 s passed at 99.92.
    const double passed = nowS - (clockS - kSyncEvents[next_]);
    {
        std::lock_guard guard(log_.lock);
        log_.audio.push_back(passed);
    }
    ++next_;
}

void SyncMeter::frame(double hostS, double ptsS, double brightness) {
    if (brightness > kBright && !bright_) {
        {
            std::lock_guard guard(log_.lock);
            log_.picture.push_back({hostS, ptsS});
        }
        bright_ = true;
        return;
    }
    // Brightness from 64 to 128 keeps the current state, so a flash spanning several frames is
    // logged once: 200, 100, 200 is one flash, while 200, 50, 200 is two.
    bright_ = bright_ && brightness >= kDark;
}

// Pairing is by position, so a missed detection shifts later pairs; the error reports the count
// mismatch. A positive offset means the picture came after the sound.
SyncRows syncRows(ProbeLog& log, int first, double fromS, const QString& label) {
    SyncRows out;
    const int expected = int(kSyncEvents.size()) - first;
    std::lock_guard guard(log.lock);
    const std::size_t n = std::min(log.picture.size(), log.audio.size());
    for (std::size_t i = 0; i < n && first + i < kSyncEvents.size(); ++i) {
        const std::size_t k = std::size_t(first) + i;
        out.rows.push_back({{"eveniment", int(k)},
                            {"t_impuls_s", kSyncEvents[k]},
                            {"t_cadru_pts_s", log.picture[i].pts},
                            {"eroare_pts_ms", (log.picture[i].pts - kSyncEvents[k]) * 1000},
                            {"imagine_minus_audio_ms", (log.picture[i].host - log.audio[i]) * 1000},
                            {"după_play_s", kSyncEvents[k] - fromS}});
    }
    if (int(n) != expected)
        out.error = QStringLiteral("%1: %2 evenimente detectate din %3 (imagini %4, audio %5)")
                        .arg(label)
                        .arg(n)
                        .arg(expected)
                        .arg(log.picture.size())
                        .arg(log.audio.size());
    return out;
}

QString runLabel(const QString& clipLabel, double fromS) {
    return clipLabel + QStringLiteral(" de la ") + doubleText(fromS) + QStringLiteral(" s");
}

QStringList rowFailures(const QString& label, const Json& rows) {
    QStringList fails;
    for (const Json& row : rows) {
        const int tolerance = row.value("după_play_s", 0.0) >= 1 ? 80 : 250;
        // A missing offset becomes 999 and a non-numeric one NaN, so both fail. An offset of
        // exactly the tolerance passes.
        const Json offset = row.value("imagine_minus_audio_ms", Json(999.0));
        const double ms = offset.is_number() ? offset.get<double>() : std::nan("");
        if (std::isfinite(ms) && std::abs(ms) <= tolerance) continue;
        fails << QStringLiteral("%1 eveniment %2: imagine−audio %3 ms > ±%4 ms")
                     .arg(label)
                     .arg(row.value("eveniment", -1))
                     .arg(QString::asprintf("%.1f", ms))
                     .arg(tolerance);
    }
    return fails;
}

} // namespace zuvo::app::checks
