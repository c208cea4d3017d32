/*
 * Turns the current report, the master settings and the track list into ready-to-show text for the
 * Master tab. The functions keep no state, so the same input gives the same text, and a missing
 * report or level is an ordinary case with its own wording. An empty optional or an empty string
 * means there is nothing to show. The status lines come from processingLines(); this code picks
 * one by key and adds a symbol and a tone.
 */
#include "views/inspector/master_texts.h"

#include "model/project_model.h"
#include "model/records/summary.h"
#include "shell/core/number_text.h"
#include "views/common/window_texts.h"
#include "views/inspector/parts.h"

namespace zuvo::app::insp {

namespace {

// An absent level counts as not above zero, and so does exactly 0.0.
bool above0(std::optional<double> v) { return v && *v > 0.0; }

QString recalculating(Lang lang) {
    return tr3(lang, QStringLiteral("Se recalculează…"), QStringLiteral("Recalculating…"),
               QStringLiteral("Recalculando…"));
}

} // namespace

bool overZero(const std::optional<Report>& current) {
    if (!current || !current->mix_levels) return false;
    const Report::Levels& mix = *current->mix_levels;
    // A measured true peak settles the question alone: at -0.2 the answer is false even if the
    // sample peak is above 0.
    if (mix.true_peak_dbtp) return *mix.true_peak_dbtp > 0.0;
    return above0(mix.sample_peak_dbfs);
}

std::optional<QString> resultMessage(const std::optional<Report>& current, const MasterSettings& master, bool hasTracks,
                                     Lang lang) {
    // Must come before the next test, which also catches a missing report. Past both tests a
    // report with a master part is certain.
    if (!current && master.on) return hasTracks ? recalculating(lang) : L(K::resultNoTracks, lang);
    if (!current || !current->master) return L(K::noMasterResult, lang);
    return std::nullopt;
}

QString gainLine(const Report::Master& m, Lang lang) {
    const auto num = [lang](std::optional<double> v, bool sign) {
        // The sign flag is set for the gain alone; the limiter's reduction is shown as a plain
        // amount.
        return v ? numberText(*v, 1, lang, sign) : L(K::undefinedTxt, lang);
    };
    return L(K::gainApplied, lang) + QLatin1Char(' ') + num(m.applied_gain_db, true) + QStringLiteral(" dB · ") +
           L(K::limiting, lang) + QLatin1Char(' ') + num(m.limiter_max_reduction_db, false) + QStringLiteral(" dB");
}

std::optional<QString> targetNote(const Report::Master& m, int target, Lang lang) {
    if (target == 0 || m.target_reached) return std::nullopt;
    const QString t = QString::number(target);
    const QString a = m.after.integrated_lufs ? numberText(*m.after.integrated_lufs, 1, lang) : QStringLiteral("?");
    // Compares the unrounded gain, so 11.86 is shown as 11.9 yet takes the limiter wording. An
    // unknown gain takes it too.
    const bool boost = m.applied_gain_db && *m.applied_gain_db >= 11.9;
    QString text = L(boost ? K::targetMissBoost : K::targetMissLimiter, lang);
    // Both wordings go through the same three replacements; a placeholder that a text lacks
    // changes nothing.
    text.replace(QStringLiteral("{t}"), t);
    text.replace(QStringLiteral("{a}"), a);
    text.replace(QStringLiteral("{g}"), QStringLiteral("3"));
    return text;
}

QString resultSummary(const std::optional<Report>& current, Lang lang) {
    if (!current || !current->master) return QStringLiteral("—");
    const Report::Levels& after = current->master->after;
    return fmt(after.integrated_lufs, QStringLiteral("LUFS"), lang) + QStringLiteral(" · ") +
           fmt(after.true_peak_dbtp, QStringLiteral("dBTP"), lang);
}

QString loudnessWarning(const std::optional<Report>& current, const MasterSettings& master, Lang lang) {
    // A target of 0 stands for no target, as in targetNote(), so it can't be missed.
    if (!current || !current->master || master.targetLufs == 0 || current->master->target_reached) return {};
    return tr3(lang, QStringLiteral("Ținta nu a fost atinsă"), QStringLiteral("Target not reached"),
               QStringLiteral("Objetivo no alcanzado"));
}

QString ceilingWarning(const MasterSettings& master, bool over, Lang lang) {
    if (master.limiterOn || !over) return {};
    return tr3(lang, QStringLiteral("Suma depășește 0 dBFS"), QStringLiteral("The sum exceeds 0 dBFS"),
               QStringLiteral("La suma supera 0 dBFS"));
}

std::optional<StatusView> masterStatus(const ProjectModel& model, K key, Lang lang) {
    const std::optional<Report> current = model.currentReport();
    std::optional<Report::Master> m;
    // Stays empty without a report and also when the report has no master part; processingLines()
    // gets the same empty value in both cases.
    if (current) m = current->master;
    for (const ProcLine& line : processingLines(model.tracks(), model.master(), m, lang)) {
        if (line.key != key) continue;
        switch (line.state) {
        case ProcLine::State::Ready:
            // Without tracks nothing is recalculated: the line says what it would do.
            if (!current && !model.tracks().empty())
                return StatusView{QStringLiteral("circle.dotted"), recalculating(lang), Tone::dim};
            return StatusView{QStringLiteral("circle.dotted"), line.detail, Tone::dim};
        case ProcLine::State::Applied:
            return StatusView{QStringLiteral("checkmark.circle.fill"), line.detail, Tone::music};
        case ProcLine::State::NotApplied:
            return StatusView{QStringLiteral("exclamationmark.triangle.fill"), line.detail, Tone::warn};
        case ProcLine::State::Off:
            return StatusView{QStringLiteral("minus.circle"), line.detail, Tone::dim};
        }
    }
    // Reached when no line carries the key.
    return std::nullopt;
}

QString presetName(const MasterSettings& master, Lang lang) {
    const auto preset = MixPreset::current(master);
    return preset ? L(preset->name, lang) : L(K::presetCustom, lang);
}

} // namespace zuvo::app::insp
