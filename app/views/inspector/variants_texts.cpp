/*
 * Turns a track and its audition into the words and symbols of the variants section, as functions
 * that change neither. A variant counts as in use by comparing settings, and both the summary and
 * the index lookup rest on that one test. The comparison line takes two steps: the audition is
 * first read into a plain set of inputs, then a fixed order of checks picks one text and symbol
 * from them. The language is passed in on each call that builds text, so a caller has to ask again
 * after it changes.
 */
#include "views/inspector/variants_texts.h"

#include <algorithm>

#include "controls/num_fmt.h"
#include "views/inspector/parts.h"

namespace zuvo::app::insp {

std::pair<QString, QString> nextVariantName(const Track& track, Lang lang) {
    const auto id = ProcVariant::nextId(track.variants.value_or(std::vector<ProcVariant>{}));
    if (!id) return {};
    return {*id, ProcVariant::defaultName(*id, lang)};
}

// Nothing here records which variant was applied: the match is worked out from the settings on
// each call, so editing one setting can end it and setting it back restores it.
bool variantInUse(const Track& track, const ProcVariant& v) { return v.proc == track.effectiveProc(); }

std::optional<int> usedVariant(const Track& track) {
    if (!track.variants) return std::nullopt;
    const auto& vs = *track.variants;
    const auto used = std::find_if(vs.begin(), vs.end(), [&](const ProcVariant& v) { return variantInUse(track, v); });
    if (used == vs.end()) return std::nullopt;
    // A position in the track's list as it is now; it may point elsewhere once a variant is added
    // or removed.
    return int(used - vs.begin());
}

QString variantsSummary(const Track& track, Lang lang) {
    // A missing list and an empty one read the same, and returning here keeps the dereference
    // below valid.
    if (!track.variants || track.variants->empty()) return t3(lang, "niciuna", "none", "ninguna");
    const auto& vs = *track.variants;
    const auto used = usedVariant(track);
    // Tests whether there is an index, not its value, so the first variant, at index 0, still
    // counts. With the second of three in use, the text is its name, " in use · 3".
    const QString head = used ? vs[*used].shownName(lang) + t3(lang, " în uz", " in use", " en uso")
                              : t3(lang, "reglaje proprii", "own settings", "ajustes propios");
    return head + QStringLiteral(" · ") + QString::number(vs.size());
}

QString candidateLabel(const QString& id, const std::vector<Audition::Item>& items, Lang lang) {
    // The two fixed ids are settled before the search, so an item's label never replaces their
    // words.
    if (id == QLatin1String("orig")) return QStringLiteral("Original");
    if (id == QLatin1String("cur")) return t3(lang, "Curente", "Current", "Actuales");
    const auto it = std::find_if(items.begin(), items.end(), [&](const Audition::Item& i) { return i.id == id; });
    if (it == items.end()) return id;
    // A default name shows as its letter in every language; the editor's
    // own name as it is.
    return ProcVariant::isDefaultName(id, it->label) ? id : it->label;
}

CompareInputs compareInputs(const Audition& audition, const Track& track, Lang lang) {
    CompareInputs in;
    in.holdsTrack = audition.trackID() == track.id && !audition.items().empty();
    in.busy = audition.busy();
    // The audition is asked only when it holds this track; otherwise the answer stays false.
    in.outdated = in.holdsTrack && audition.outdated(track);
    in.playing = audition.playing();
    in.playingLabel = candidateLabel(audition.selected(), audition.items(), lang);
    return in;
}

CompareState compareState(const CompareInputs& in, Lang lang) {
    // The order decides which state wins: work on another track's comparison does not show here,
    // and progress hides an outdated or playing state. With 2 of 5 done the line reads "Preparing
    // 2/5…".
    if (!in.holdsTrack)
        return {t3(lang, "Comparație nepregătită", "Comparison not prepared", "Comparación sin preparar"),
                QStringLiteral("circle.dashed")};
    if (in.busy) {
        const QString counts = QString::number(in.busy->done) + QLatin1Char('/') + QString::number(in.busy->total);
        return {t3(lang, "Se pregătește ", "Preparing ", "Preparando ") + counts + QStringLiteral("…"),
                QStringLiteral("hourglass")};
    }
    if (in.outdated)
        return {t3(lang, "Comparație învechită — reglajele s-au schimbat", "Comparison outdated — settings changed",
                   "Comparación desactualizada — los ajustes cambiaron"),
                QStringLiteral("clock.arrow.circlepath"), true};
    if (!in.playing)
        return {t3(lang, "Pregătită — alege și ascultă", "Ready — choose and listen", "Lista — elige y escucha"),
                QStringLiteral("checkmark.circle")};
    return {t3(lang, "Redă «", "Playing “", "Reproduce «") + in.playingLabel + t3(lang, "»", "”", "»"),
            QStringLiteral("speaker.wave.2.fill")};
}

QString compareNote(bool matched, double windowSeconds, Lang lang) {
    // The window's length is left out here, so its value does not matter when the levels are
    // unmatched.
    if (!matched)
        return t3(lang,
                  "Nivel neegalat (fragment sub 400 ms sau tăcere): diferențele de volum pot influența evaluarea.",
                  "Level not matched (excerpt under 400 ms or silence): volume differences may bias the comparison.",
                  "Nivel no igualado (fragmento de menos de 400 ms o silencio): las diferencias de volumen pueden "
                  "influir.");
    return t3(lang, "Doar ascultă: nu aplică varianta, nu schimbă exportul. Nivel egalat · fereastră ",
              "Listening only: does not apply the variant or change the export. Level-matched · window ",
              "Solo escucha: no aplica la variante ni cambia la exportación. Nivel igualado · ventana ") +
           NumFmt::format(windowSeconds, 0, lang) + QStringLiteral(" s.");
}

} // namespace zuvo::app::insp
