/*
 * Formats values and picks warnings and tracks from the arguments alone, without stored state.
 * Absent values are ordinary input: a missing level has its own text, and a missing peak raises no
 * warning. Both notice functions take a notice's own words from noticeHead() and then recurse over
 * its parts, differing only in how they join them.
 */
#include "views/common/window_texts.h"

#include <cmath>
#include <cstdlib>

#include "base/samples.h"
#include "shell/core/number_text.h"
#include "shell/core/text_format.h"

namespace zuvo::app {

namespace {

// A missing level counts as not over, and exactly 0.0 does not count either.
bool above0(std::optional<double> value) { return value && *value > 0.0; }

} // namespace

QString fmt(std::optional<double> value, const QString& unit, Lang lang) {
    if (!value) return L(K::undefinedTxt, lang);
    return numberText(*value, 1, lang) + QLatin1Char(' ') + unit;
}

QString timeString(std::int64_t samples) {
    const double seconds = double(samples) / kProjectRateHz;
    // Rounding comes once, before the split, so that a carry reaches the minutes. 2952000 samples
    // are 61500 ms: 1 minute, rest 1500, "01:01.500".
    const std::int64_t ms = std::llround(seconds * 1000.0);
    // The split uses the magnitude, since the remainder of a negative number would be negative
    // too. The sign is taken from the rounded ms, so -10 samples (-0.2 ms) read "00:00.000"
    // without a minus.
    const std::int64_t whole = std::llabs(ms);
    const std::int64_t minutes = whole / 60000;
    const std::int64_t rest = whole % 60000;
    return QStringLiteral("%1%2:%3.%4")
        .arg(ms < 0 ? QStringLiteral("-") : QString())
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(rest / 1000, 2, 10, QLatin1Char('0'))
        .arg(rest % 1000, 3, 10, QLatin1Char('0'));
}

QString roleName(const OrText<Role>& role, Lang lang) {
    switch (role.kindOr(Role::Unassigned)) {
    case Role::Dialogue:
        return L(K::dialogue, lang);
    case Role::Music:
        return L(K::music, lang);
    case Role::Sfx:
        return L(K::sfx, lang);
    case Role::Unassigned:
        break;
    }
    return L(K::unassigned, lang);
}

QStringList visibleWarnings(const Report& report, const MasterSettings& master, Lang lang) {
    QStringList out = report.warnings;
    // A master that is on and reported decides alone and returns before the mix check. If it is on
    // but the report has no master part, the mix levels below are judged instead.
    if (report.master && master.on) {
        // A targetLufs of 0 skips the target check.
        if (master.targetLufs != 0 && !report.master->target_reached)
            out << tr3(lang, QStringLiteral("Ținta de sonoritate nu a fost atinsă (vezi Master)"),
                       QStringLiteral("Loudness target not reached (see Master)"),
                       QStringLiteral("Objetivo de sonoridad no alcanzado (ver Master)"));
        if (!master.limiterOn && above0(report.master->after.true_peak_dbtp))
            out << tr3(lang, QStringLiteral("Peste 0 dBFS — plafonul vârfurilor e oprit"),
                       QStringLiteral("Over 0 dBFS — peak ceiling is off"),
                       QStringLiteral("Por encima de 0 dBFS — el techo de picos está apagado"));
        return out;
    }
    if (report.mix_levels && (above0(report.mix_levels->sample_peak_dbfs) || above0(report.mix_levels->true_peak_dbtp)))
        out << tr3(lang, QStringLiteral("Peste 0 dBFS — se taie la export pe 16/24 biți și în Resolve"),
                   QStringLiteral("Over 0 dBFS — clipped by a 16/24-bit export and in Resolve"),
                   QStringLiteral("Por encima de 0 dBFS — se recorta en una exportación de 16/24 "
                                  "bits y en Resolve"));
    return out;
}

std::optional<Track> selectedTrack(const std::vector<Track>& tracks, const std::optional<QString>& selectedID) {
    if (tracks.empty()) return std::nullopt;
    // An id that matches no track falls through to the first track, just like no id at all.
    if (selectedID)
        for (const Track& track : tracks)
            if (track.id == *selectedID) return track;
    return tracks.front();
}

namespace {

// The notice's own text and detail, without its parts.
QString noticeHead(const Notice& notice, Lang lang) {
    QString text = L(notice.key, lang);
    // "Saved." with the detail "a.wav" becomes "Saved: a.wav", while a text ending in two or more
    // dots keeps them. The count in others is used only beside a detail.
    if (!notice.extra.isEmpty()) {
        // A text that ends a sentence gives its full stop to the detail's colon.
        if (text.endsWith(QLatin1Char('.')) && !text.endsWith(QStringLiteral(".."))) text.chop(1);
        text += QStringLiteral(": ") + notice.extra;
        if (notice.others > 0) text += QLatin1Char(' ') + fillCounts(L(K::namesMore, lang), {notice.others}, lang);
    }
    return text;
}

} // namespace

// Indentation builds up through the recursion: each level puts four spaces after the line breaks
// inside a part's finished text. Direct parts therefore start at the margin, their parts at four
// spaces and the next level at eight.
QString noticeText(const Notice& notice, Lang lang) {
    QString text = noticeHead(notice, lang);
    // Each part on a line of its own; the parts of a part indented under it.
    for (const Notice& part : notice.more)
        text += QLatin1Char('\n') + noticeText(part, lang).replace(QLatin1Char('\n'), QStringLiteral("\n    "));
    return text;
}

QString noticeLine(const Notice& notice, Lang lang) {
    QString text = noticeHead(notice, lang);
    // Depth first: a part's own parts follow right after it, with the same gap at each level.
    for (const Notice& part : notice.more) text += kNoticePartGap + noticeLine(part, lang);
    return text;
}

} // namespace zuvo::app
