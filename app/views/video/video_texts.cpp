#include "views/video/video_texts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/samples.h"
#include "shell/core/number_text.h"

namespace zuvo::app::videoview {

namespace {
constexpr double kMinPicture = 80;
constexpr double kMinBudget = 100;
constexpr double kMaxStored = 520;
constexpr double kBudgetShare = 0.55;
constexpr double kDragShare = 0.25;
// Numbers as C's printf writes them in the C locale, whatever the user's
// locale: halves of the last digit round to even.
QString fixed(double value, int decimals) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals).ptr;
    return QString::fromLatin1(buffer, end - buffer);
}
// Up to six significant digits, with the language's decimal sign: "25",
// "23.976" or "23,976".
QString general(double value, Lang lang) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6).ptr;
    return QString::fromLatin1(buffer, end - buffer).replace(QLatin1Char('.'), numberLocale(lang).decimalPoint());
}
} // namespace

std::optional<double> pictureHeight(QSizeF displaySize, double width, std::optional<double> budget) {
    if (!budget) return std::nullopt;
    const double w = displaySize.width();
    const double needed =
        w == 0 ? std::numeric_limits<double>::infinity() : width * std::max(displaySize.height(), 1.0) / w;
    return std::min(std::max(needed, kMinPicture), *budget);
}

double dockBudget(double availableHeight, double videoH) {
    return std::min(std::max(kBudgetShare * availableHeight, kMinBudget), videoH);
}

double draggedHeight(double videoH, double dy) {
    return std::min(std::max(videoH + kDragShare * dy, kMinBudget), kMaxStored);
}

QString durationText(double seconds) {
    const auto whole = static_cast<std::int64_t>(seconds);
    return QString::number(whole / 60) + QLatin1Char(':') +
           fixed(std::fmod(seconds, 60.0), 3).rightJustified(6, QLatin1Char('0'));
}

QString infoLine(QSizeF displaySize, double fps, double duration, bool hasAudio, Lang lang) {
    QString line = QStringLiteral("%1×%2 · %3 fps · %4 · %5")
                       .arg(qint64(displaySize.width()))
                       .arg(qint64(displaySize.height()))
                       .arg(general(std::round(fps * 1000) / 1000, lang))
                       .arg(durationText(duration), L(K::videoSoundOff, lang));
    if (!hasAudio) line += " (" + L(K::videoNoAudioNote, lang) + ")";
    return line;
}

QString startValue(std::int64_t offsetSamples, double fps, Lang lang) {
    const double f = fps > 1 ? fps : 1;
    const double frames = double(offsetSamples) / (kProjectRateHz / f);
    return numberText(double(offsetSamples) / 48.0, 1, lang) + " ms · " + numberText(frames, 1, lang) +
           QLatin1Char(' ') + L(K::videoFrameUnit, lang);
}

} // namespace zuvo::app::videoview
