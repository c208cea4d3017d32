/*
 * Puts the master settings, the tracks' roles and the measurements of a render into sentences in
 * the chosen language. processingLines counts the audible tracks by role once and hands the counts
 * and the report to one builder per function; each builder weighs the settings before it looks at
 * the measurements. Nothing is kept between calls, so a line changes only when its inputs do.
 */
#include "model/records/summary.h"

#include "model/records/record_kinds.h"

#include <algorithm>

#include "shell/core/number_text.h"
#include "shell/core/text_format.h"

namespace zuvo::app {

namespace {

using State = ProcLine::State;

QString missingText(const QStringList& missing, Lang lang) {
    return fillPrintf(L(K::procMissing, lang), {missing.join(", ")});
}

// The order of the tests decides which reason is shown: a switched-off function says so even when
// tracks are missing, and missing tracks are named even after a render. With d = 0 and u = 2 the
// line is NotApplied and names dialogue alone.
ProcLine duckingLine(const MasterSettings& s, const std::optional<Report::Master>& m, int d, int u, Lang lang) {
    const K key = K::procDucking;
    if (!s.duck) return {key, State::Off, L(K::procOffTxt, lang)};
    QStringList missing;
    if (d == 0) missing << L(K::dialogue, lang);
    if (u == 0) missing << L(K::music, lang);
    if (!missing.isEmpty()) return {key, State::NotApplied, missingText(missing, lang)};
    if (!m) return {key, State::Ready, L(K::procReady, lang)};
    // An absent count and a count of 0 both end at the no-speech line below. A missing minimum
    // gain is shown as 0.
    if (m->ducking_segments && *m->ducking_segments >= 1) {
        const long long segments = *m->ducking_segments;
        return {key, State::Applied,
                fillCounts(L(K::procDuckApplied, lang), {segments, m->ducking_min_gain_db.value_or(0.0)}, lang)};
    }
    return {key, State::NotApplied, L(K::procNoSpeech, lang)};
}

// Music and effects stand in for each other here: d = 1, u = 0, x = 2 has nothing missing, while u
// = 0 with x = 0 adds one joint item naming both.
ProcLine balanceLine(const MasterSettings& s, const std::optional<Report::Master>& m, int d, int u, int x, Lang lang) {
    const K key = K::procBalance;
    if (!s.balance) return {key, State::Off, L(K::procOffTxt, lang)};
    QStringList missing;
    if (d == 0) missing << L(K::dialogue, lang);
    if (u == 0 && x == 0) missing << L(K::music, lang) + " / " + L(K::sfx, lang);
    if (!missing.isEmpty()) return {key, State::NotApplied, missingText(missing, lang)};
    if (!m) return {key, State::Ready, L(K::procReady, lang)};
    // A gain is listed only when the report holds it, with its sign, so 1.5 reads "+1.5 dB" in
    // English. If neither is there, the function ran without a usable result and the line is
    // NotApplied.
    QStringList parts;
    if (m->balance_music_gain_db)
        parts << fillPrintf("%@ %+.1f dB", {L(K::music, lang), *m->balance_music_gain_db}, lang);
    if (m->balance_sfx_gain_db) parts << fillPrintf("%@ %+.1f dB", {L(K::sfx, lang), *m->balance_sfx_gain_db}, lang);
    if (!parts.isEmpty()) return {key, State::Applied, fillPrintf(L(K::procBalApplied, lang), {parts.join(", ")})};
    return {key, State::NotApplied, L(K::procUndefined, lang)};
}

ProcLine normLine(const MasterSettings& s, const std::optional<Report::Master>& m, Lang lang) {
    const K key = K::procNorm;
    // A target of exactly 0 stands for no normalisation, so it is never shown as a loudness of 0.
    if (s.targetLufs == 0) return {key, State::Off, L(K::procNormOff, lang)};
    if (!m) return {key, State::Ready, L(K::procNormReady, lang)};
    const double gain = m->applied_gain_db.value_or(0.0);
    const double result = m->after.integrated_lufs.value_or(0.0);
    // Both outcomes carry the same three numbers; target_reached alone picks the sentence and the
    // state. An absent gain or result reads as 0.
    if (m->target_reached)
        return {key, State::Applied, fillPrintf(L(K::procNormApplied, lang), {gain, s.targetLufs, result}, lang)};
    return {key, State::NotApplied, fillPrintf(L(K::procNormMissed, lang), {gain, s.targetLufs, result}, lang)};
}

// The state follows the switch and not the measurement: with the limiter off the line stays Off
// after a render too, and a measured true peak only adds to its detail.
ProcLine ceilingLine(const MasterSettings& s, const std::optional<Report::Master>& m, Lang lang) {
    const K key = K::procCeiling;
    if (s.limiterOn) {
        if (!m) return {key, State::Ready, L(K::procNormReady, lang)};
        const double peak = m->after.true_peak_dbtp.value_or(0.0);
        const double reduction = m->limiter_max_reduction_db.value_or(0.0);
        // Less than 0.05 dB counts as no limiting: 0.04 or an absent value gives the text without
        // a reduction, 0.05 already the one that states it.
        if (reduction < 0.05)
            return {key, State::Applied, fillPrintf(L(K::procCeilNone, lang), {s.ceilingDbtp, peak}, lang)};
        return {key, State::Applied, fillPrintf(L(K::procCeilApplied, lang), {s.ceilingDbtp, reduction, peak}, lang)};
    }
    if (!m || !m->after.true_peak_dbtp) return {key, State::Off, L(K::procCeilOff, lang)};
    return {key, State::Off, fillPrintf(L(K::procCeilOffMeasured, lang), {*m->after.true_peak_dbtp}, lang)};
}

// The longest leading run of letters, any script.
QString letterPrefix(const QString& text) {
    // The test goes by UTF-16 unit, so a digit, a space or a combining mark ends the run: "DIALOG
    // 2" gives "DIALOG" and "2 MIC" gives an empty text.
    int n = 0;
    while (n < text.size() && text[n].isLetter()) ++n;
    return text.left(n);
}

} // namespace

// The solo state is a property of the whole list, so it is found once before the loop and handed
// to each silenced test. The tracks are copied in their given order.
std::vector<Track> audibleTracks(const std::vector<Track>& tracks) {
    const bool anySolo = anySoloed(tracks);
    std::vector<Track> heard;
    for (const Track& t : tracks)
        if (!silenced(t, anySolo)) heard.push_back(t);
    return heard;
}

// Applies the same silenced test as audibleTracks, without copying tracks. A role text that names
// no kind equals none of the Role values, so such a track is counted under no role.
int roleCount(const std::vector<Track>& tracks, Role role) {
    const bool anySolo = anySoloed(tracks);
    return int(std::count_if(tracks.begin(), tracks.end(),
                             [&](const Track& t) { return !silenced(t, anySolo) && t.role == role; }));
}

// Groups stand in the order of their first track, and muted tracks are included. "Dialog 1" and
// "dialog 2" both fall under "DIALOG".
std::vector<RoleGroup> roleGroups(const std::vector<Track>& tracks) {
    std::vector<RoleGroup> groups;
    for (const Track& t : tracks) {
        if (!t.label || t.label->isEmpty()) continue;
        // Trimming and upper case serve only the prefix. A label without a leading letter becomes
        // the key exactly as written, so "1" and "1 " form two groups.
        const QString prefix = letterPrefix(t.label->trimmed().toUpper());
        const QString key = prefix.isEmpty() ? *t.label : prefix;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const RoleGroup& g) { return g.id == key; });
        if (it == groups.end()) {
            // A new group starts with a count of 0 because the shared lines below add this track
            // to new and known groups alike.
            groups.push_back({key, {}, t.role, 0});
            // push_back may move the groups in memory, so the iterator has to be taken again.
            it = groups.end() - 1;
        } else if (it->role != t.role) {
            // Once cleared, the role stays cleared, since an empty optional differs from every
            // role: Music, Sfx, Music ends with none.
            it->role.reset();
        }
        it->ids << t.id;
        ++it->count;
    }
    return groups;
}

std::vector<ProcLine> processingLines(const std::vector<Track>& tracks, const MasterSettings& master,
                                      const std::optional<Report::Master>& m, Lang lang) {
    // With the bus off the settings of the single functions have no effect, so one line replaces
    // the four.
    if (!master.on) return {{K::procMasterOff, State::Off, L(K::procOffTxt, lang)}};
    // The counts cover audible tracks only: muting the sole music track turns the ducking line to
    // NotApplied.
    const int d = roleCount(tracks, Role::Dialogue);
    const int u = roleCount(tracks, Role::Music);
    const int x = roleCount(tracks, Role::Sfx);
    return {duckingLine(master, m, d, u, lang), balanceLine(master, m, d, u, x, lang), normLine(master, m, lang),
            ceilingLine(master, m, lang)};
}

std::optional<QString> overZeroWarning(const std::optional<Report>& current, const MasterSettings& master, Lang lang) {
    if (!current || !current->mix_levels) return std::nullopt;
    // An absent peak becomes -99, which can never exceed 0, so one measured peak is enough to
    // raise the warning.
    const double s = current->mix_levels->sample_peak_dbfs.value_or(-99);
    const double t = current->mix_levels->true_peak_dbtp.value_or(-99);
    // Exactly 0 gives no warning. The negated comparisons also let a NaN count as not above 0.
    if (!(s > 0) && !(t > 0)) return std::nullopt;
    QString cause;
    // limiterOn can still be true while the whole bus is off, so the master switch is asked first.
    if (!master.on) cause = tr3(lang, "Master-ul e oprit", "the Master is off", "el Master está apagado");
    else if (!master.limiterOn)
        cause = tr3(lang, "plafonul vârfurilor e oprit", "the peak ceiling is off", "el techo de picos está apagado");
    else
        cause = tr3(lang, "plafonul e peste 0 dBTP sau vârful e între eșantioane",
                    "the ceiling is above 0 dBTP or the peak lies between samples",
                    "el techo supera 0 dBTP o el pico está entre muestras");
    // The higher of the two peaks is shown: a sample peak of 0.4 and a true peak of 1.2 give 1.2.
    const QString peak = numberText(std::max(s, t), 1, lang);
    return tr3(lang, "Suma depășește 0 dBFS (vârf ", "The sum exceeds 0 dBFS (peak ", "La suma supera 0 dBFS (pico ") +
           peak + tr3(lang, ") deoarece ", ") because ", ") porque ") + cause +
           tr3(lang,
               ". Un export sau o randare pe 16/24 de biți (inclusiv în Resolve) taie vârfurile; "
               "fișierele returnate și exportul WAV din ZUVO sunt float 32 de biți și păstrează "
               "depășirea. ZUVO nu limitează și nu normalizează pe ascuns.",
               ". A 16/24-bit export or render (including in Resolve) clips the peaks; the returned "
               "files and ZUVO's WAV export are 32-bit float and keep the overshoot. ZUVO does not "
               "limit or normalize behind your back.",
               ". Una exportación o render de 16/24 bits (también en Resolve) recorta los picos; los "
               "archivos devueltos y la exportación WAV de ZUVO son float de 32 bits y conservan el "
               "exceso. ZUVO no limita ni normaliza a escondidas.");
}

// The limiter flag matters only with the master on; otherwise the note returns before reading it.
QString returnedTracksNote(Lang lang, bool masterOn, bool limiter) {
    if (!masterOn)
        return tr3(lang,
                   "Master-ul e OPRIT: pistele returnate au doar volumul și procesarea pistei; suma "
                   "lor NU e normalizată și NU e limitată. Dacă le remixezi în Resolve, rezultatul "
                   "se schimbă.",
                   "The Master is OFF: the returned tracks have only the track volume and track "
                   "processing; their sum is NOT normalized and NOT limited. If you remix them in "
                   "Resolve, the result changes.",
                   "El Master está APAGADO: las pistas devueltas solo llevan el volumen y el "
                   "procesado de la pista; su suma NO está normalizada ni limitada. Si las remezclas "
                   "en Resolve, el resultado cambia.");
    // This fragment sits inside the parenthesis that the text before it opens and the text after
    // it closes. It brings its own comma or semicolon, so the three pieces must be changed
    // together in each language.
    const QString ceiling = limiter ? tr3(lang, ", plafonul vârfurilor", ", peak ceiling", ", techo de picos")
                                    : tr3(lang, "; plafonul vârfurilor e OPRIT", "; the peak ceiling is OFF",
                                          "; el techo de picos está APAGADO");
    return tr3(lang, "Pistele returnate includ procesarea comună Master (ducking, echilibru, normalizare",
               "The returned tracks include the shared Master processing (ducking, balance, "
               "normalization",
               "Las pistas devueltas incluyen el procesado común del Master (ducking, equilibrio, "
               "normalización") +
           ceiling +
           tr3(lang,
               "). Suma lor, la 0 dB și fără alt procesor, reproduce mixul final din ZUVO la "
               "nivelurile exportate. Dacă le remixezi în Resolve (volume, EQ, dinamică, alt bus), "
               "acel rezultat și plafonul de vârf nu mai sunt garantate.",
               "). Their sum, at 0 dB and with no other processor, reproduces the final ZUVO mix at "
               "the exported levels. If you remix them in Resolve (volume, EQ, dynamics, another "
               "bus), that result and the peak ceiling are no longer guaranteed.",
               "). Su suma, a 0 dB y sin otro procesador, reproduce la mezcla final de ZUVO a los "
               "niveles exportados. Si las remezclas en Resolve (volumen, EQ, dinámica, otro bus), "
               "ese resultado y el techo de picos ya no están garantizados.");
}

} // namespace zuvo::app
