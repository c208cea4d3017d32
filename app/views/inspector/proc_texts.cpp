/*
 * Turns a track's processing settings and its last render report into the names, values, status
 * lines and warnings shown for each module. The functions are free of widgets and keep no state,
 * so a result depends on the arguments and the number and language helpers alone. For a status
 * line, stageName gives the name that findStage looks up in the report, the stage found goes into
 * StatusInputs, statusState picks a state number and moduleStatus words it. The detail texts
 * prefer the values reported with the stage over the current settings. Texts are given in
 * Romanian, English and Spanish, in that order.
 */
#include "views/inspector/proc_texts.h"

#include <cmath>

#include "controls/num_fmt.h"
#include "views/inspector/parts.h"

namespace zuvo::app::insp {

namespace {

// Computed numbers in these texts all pass through here, so one language argument decides how they
// are written.
QString num(double value, int decimals, Lang lang) { return NumFmt::format(value, decimals, lang); }

// A number the engine reported with the stage. It is empty both when the key is missing and when
// asNum() yields no number, so callers handle the two cases with a single fallback.
std::optional<double> param(const Report::Stage& stage, const char* key) {
    const auto it = stage.params.find(QString::fromLatin1(key));
    return it == stage.params.end() ? std::nullopt : it->second.asNum();
}

} // namespace

// Returns a pointer to member, not a value: the caller applies it to a ProcSpec of its own, as
// cardWarning does with spec.*moduleSwitch(m). The same pointer can read or write the switch.
bool ProcSpec::*moduleSwitch(Module m) {
    switch (m) {
    case Module::noise:
        return &ProcSpec::noiseOn;
    case Module::hp:
        return &ProcSpec::hpOn;
    case Module::comp:
        return &ProcSpec::compOn;
    case Module::eq:
        return &ProcSpec::eqOn;
    case Module::peak:
        break;
    }
    // Peak leaves the switch through break so that the function ends in a return on every path. A
    // module added to the enum without a case here would silently get the peak switch; the two
    // functions below work the same way.
    return &ProcSpec::peakOn;
}

// These names are compared exactly in findStage, so they have to equal what the engine writes,
// even where they differ from the module's own name: noise is "clean" and eq is "voice_space".
// With a wrong name the stage would not be found, and a module that ran would be shown as not
// applied.
QString stageName(Module m) {
    switch (m) {
    case Module::noise:
        return QStringLiteral("clean");
    case Module::hp:
        return QStringLiteral("highpass");
    case Module::comp:
        return QStringLiteral("compressor");
    case Module::eq:
        return QStringLiteral("voice_space");
    case Module::peak:
        break;
    }
    return QStringLiteral("peak_control");
}

// The keys must differ between modules, or two cards would share one open state.
QString cardKey(Module m) {
    switch (m) {
    case Module::noise:
        return QStringLiteral("trk.noise");
    case Module::hp:
        return QStringLiteral("trk.hp");
    case Module::comp:
        return QStringLiteral("trk.comp");
    case Module::eq:
        return QStringLiteral("trk.eq");
    case Module::peak:
        break;
    }
    return QStringLiteral("trk.peak");
}

// The dialogue flag changes the title of leveling and the descriptions of leveling, EQ and peak
// control; noise and low-frequency reduction read the same on each track. The help text in info
// does not depend on the flag. Each case must fill all four fields, since a field left out stays
// an empty string.
ModuleTexts moduleTexts(Module m, bool dialogue, Lang lang) {
    ModuleTexts t;
    switch (m) {
    case Module::noise:
        t.title = t3(lang, "Reducerea zgomotului", "Noise reduction", "Reducción de ruido");
        t.shortTitle = t.title;
        t.description = t3(lang, "Reduce zgomotul de fond constant (ventilator, șuierat).",
                           "Reduces constant background noise (fan, hiss).",
                           "Reduce el ruido de fondo constante (ventilador, siseo).");
        t.info =
            t3(lang,
               "Cât zgomot de fundal e redus. Mai multă reducere = fundal mai curat, dar vocea poate suna mai "
               "puțin naturală (artefacte, capete de cuvinte tăiate). Blând și Ferm sunt repere tehnice, nu valori "
               "validate pentru orice voce. Rulează local (DeepFilterNet), fără rețea. Relația dintre valoarea în "
               "dB și zgomotul auzit nu e liniară.",
               "How much background noise is removed. More reduction = cleaner background, but the voice may "
               "sound less natural (artifacts, clipped word ends). Gentle and Firm are technical reference points, "
               "not values validated for every voice. Runs locally (DeepFilterNet), no network. The dB value and "
               "the heard noise are not linearly related.",
               "Cuánto ruido de fondo se elimina. Más reducción = fondo más limpio, pero la voz puede sonar menos "
               "natural (artefactos, finales de palabra cortados). Suave y Firme son referencias técnicas, no "
               "valores validados para cualquier voz. Se ejecuta en local (DeepFilterNet), sin red. El valor en dB "
               "y el ruido percibido no guardan relación lineal.");
        break;
    case Module::hp:
        t.title = t3(lang, "Reducerea frecvențelor joase", "Low-frequency reduction", "Reducción de graves");
        t.shortTitle = t3(lang, "Frecvențe joase", "Low cut", "Graves");
        t.description = t3(lang, "Taie zgomotul grav (bubuituri, vibrații) sub frecvența aleasă.",
                           "Cuts low rumble (thumps, vibration) below the chosen frequency.",
                           "Corta el rumor grave (golpes, vibraciones) por debajo de la frecuencia elegida.");
        // The order, the slope and the −3 dB point describe the engine's filter, so a change of
        // filter has to be carried into all three languages.
        t.info =
            t3(lang,
               "Filtru trece-sus de ordin 2 (−12 dB/octavă), −3 dB exact la frecvența aleasă. O frecvență mai mare "
               "taie mai mult din corpul vocii.",
               "2nd-order high-pass filter (−12 dB/octave), −3 dB exactly at the chosen frequency. A higher "
               "frequency cuts more of the body of the voice.",
               "Filtro paso alto de 2.º orden (−12 dB/octava), −3 dB justo en la frecuencia elegida. Una "
               "frecuencia mayor recorta más cuerpo de la voz.");
        break;
    case Module::comp:
        t.title = dialogue ? t3(lang, "Uniformizarea nivelului vocii", "Voice level evening",
                                "Uniformización del nivel de la voz")
                           : t3(lang, "Uniformizarea nivelului", "Level evening", "Uniformización del nivel");
        t.shortTitle = t3(lang, "Uniformizare", "Leveling", "Uniformización");
        t.description = dialogue ? t3(lang, "Apropie părțile slabe de cele puternice ale vocii.",
                                      "Brings the quiet and loud parts of the voice closer together.",
                                      "Acerca las partes suaves y fuertes de la voz.")
                                 : t3(lang, "Apropie părțile slabe de cele puternice ale pistei.",
                                      "Brings the quiet and loud parts of the track closer together.",
                                      "Acerca las partes suaves y fuertes de la pista.");
        // The ratio in numbers: with a threshold of −18 dB and a ratio of 3, an input at −12 dB is
        // 6 dB above the threshold and comes out 6 / 3 = 2 dB above it, at −16 dB, leaving the
        // knee and any added gain aside.
        t.info = t3(lang,
                    "Compresor: peste pragul ales, nivelul crește de raportul ales ori mai încet. Prea mult face vocea "
                    "«turtită» și ridică zgomotul de fond. Atacul, revenirea și genunchiul (în Avansat) schimbă cât de "
                    "repede și de lin acționează.",
                    "Compressor: above the chosen threshold the level rises that many times slower (the ratio). Too "
                    "much makes the voice sound squashed and lifts background noise. Attack, release and knee (in "
                    "Advanced) change how quickly and smoothly it acts.",
                    "Compresor: por encima del umbral elegido el nivel sube esas veces más despacio (la relación). "
                    "Demasiado aplasta la voz y sube el ruido de fondo. Ataque, recuperación y rodilla (en Avanzado) "
                    "cambian la rapidez y suavidad.");
        break;
    case Module::eq:
        t.title = t3(lang, "Egalizare", "Equalization", "Ecualización");
        t.shortTitle = t3(lang, "Egalizare", "EQ", "Ecualización");
        t.description = dialogue ? t3(lang, "Ridică sau coboară o zonă de frecvențe: schimbă timbrul vocii.",
                                      "Raises or lowers a band of frequencies: changes the timbre of the voice.",
                                      "Sube o baja una banda de frecuencias: cambia el timbre de la voz.")
                                 : t3(lang, "Ridică sau coboară o zonă de frecvențe: schimbă timbrul pistei.",
                                      "Raises or lowers a band of frequencies: changes the timbre of the track.",
                                      "Sube o baja una banda de frecuencias: cambia el timbre de la pista.");
        t.info =
            t3(lang,
               "O clopotă parametrică (filtru peaking). Pornește de la 0 dB (fără efect). «Exemplu demonstrativ» "
               "pune +2 dB la 2500 Hz ca să auzi cum lucrează filtrul: nu e o recomandare și nu garantează un sunet "
               "mai bun; ajustează după ureche, comparând cu «Original». În Avansat alegi frecvența și lățimea (Q).",
               "One parametric bell (peaking filter). It starts at 0 dB (no effect). “Demonstration example” sets "
               "+2 dB at 2500 Hz so you can hear how the filter works: it is not a recommendation and does not "
               "guarantee better sound; adjust by ear, comparing with “Original”. In Advanced you choose the "
               "frequency and width (Q).",
               "Una campana paramétrica (filtro peaking). El valor inicial (+2 dB a 2500 Hz) es solo un punto de "
               "partida, no un valor validado, y no garantiza una voz mejor: se ajusta de oído, comparando con "
               "«Original». En Avanzado eliges la frecuencia y el ancho (Q).");
        break;
    case Module::peak:
        t.title = t3(lang, "Controlul vârfurilor", "Peak control", "Control de picos");
        t.shortTitle = t.title;
        t.description = dialogue ? t3(lang, "Împiedică vârfurile scurte ale vocii să depășească plafonul.",
                                      "Keeps short voice peaks from exceeding the ceiling.",
                                      "Evita que los picos cortos de la voz superen el techo.")
                                 : t3(lang, "Împiedică vârfurile scurte ale pistei să depășească plafonul.",
                                      "Keeps short track peaks from exceeding the ceiling.",
                                      "Evita que los picos cortos de la pista superen el techo.");
        // The text names both ceilings because the track volume acts after this one: peaks held at
        // −1 dBFS and then raised by 3 dB of track volume can reach +2 dBFS.
        t.info =
            t3(lang,
               "Limiter cu anticipare, doar câștig variabil lent (fără tăiere dură). Plafonul e al PISTEI, înainte "
               "de volumul pistei și de Master; plafonul mixului exportat se alege în fila Master.",
               "Look-ahead limiter, slowly varying gain only (no hard clipping). The ceiling is the TRACK's, "
               "before the track volume and Master; the exported mix ceiling is chosen in the Master tab.",
               "Limitador con anticipación, solo ganancia variable lenta (sin recorte duro). El techo es de la "
               "PISTA, antes del volumen de la pista y del Master; el techo de la mezcla exportada se elige en la "
               "pestaña Master.");
        break;
    }
    return t;
}

// The sign is decided on the rounded value, so it agrees with the digits shown. With one decimal,
// 0.04 rounds to 0 and gets no plus, while 0.06 becomes 0.1 and gets one. Negative values get
// nothing added here, as their sign comes from the formatting.
QString signedNumber(double value, int decimals, Lang lang) {
    const bool plus = NumFmt::roundHalfAway(value, decimals) > 0;
    return (plus ? QStringLiteral("+") : QString()) + num(value, decimals, lang);
}

// Reads the settings alone, not the report, so the header follows an edit before any new render
// exists. It does not check the module's switch; that is up to the caller.
QString moduleSummary(Module m, const ProcSpec& s, Lang lang) {
    switch (m) {
    case Module::noise:
        // The two presets are shown by name and cleanDb is ignored for them; in any other mode the
        // strength itself is shown in dB.
        if (s.clean == CleanMode::Gentle) return t3(lang, "Blând", "Gentle", "Suave");
        if (s.clean == CleanMode::Firm) return t3(lang, "Ferm", "Firm", "Firme");
        return num(s.cleanDb, 0, lang) + QStringLiteral(" dB");
    case Module::hp:
        return num(s.hpHz, 0, lang) + QStringLiteral(" Hz");
    case Module::comp:
        return signedNumber(s.compThresholdDb, 0, lang) + QStringLiteral(" dB · ") + num(s.compRatio, 1, lang) +
               QStringLiteral(":1");
    case Module::eq:
        // The unit changes at 1000 Hz: 800 is shown in Hz without decimals, while 2000 is divided
        // by 1000 and shown as 2 kHz with the one-decimal format.
        return signedNumber(s.eqGainDb, 1, lang) + QStringLiteral(" dB · ") +
               (s.eqHz < 1000 ? num(s.eqHz, 0, lang) + QStringLiteral(" Hz")
                              : num(s.eqHz / 1000, 1, lang) + QStringLiteral(" kHz"));
    case Module::peak:
        break;
    }
    return signedNumber(s.peakCeilingDb, 1, lang) + QStringLiteral(" dBFS");
}

// Returns a copy of the stage, so the result stays valid after the report is replaced.
std::optional<Report::Stage> findStage(const std::optional<Report>& current, const QString& trackId,
                                       const QString& name) {
    if (!current) return std::nullopt;
    for (const Report::T& t : current->tracks) {
        if (t.id != trackId) continue;
        // The search ends at the first entry with the track's id, whether or not it holds the
        // stage; a later entry with the same id is not looked at. Both optionals are tested before
        // the list is dereferenced.
        if (!t.chain || !t.chain->stages) return std::nullopt;
        for (const Report::Stage& s : *t.chain->stages)
            if (s.name == name) return s;
        return std::nullopt;
    }
    return std::nullopt;
}

// The first condition that holds wins, so the order is the rule. A switched-off module is state 1
// even after a failed render, and a failed render (3) comes before a found stage (4), so a stage
// at hand is not presented as applied. Without a stage, a missing report means the result is still
// awaited (5), and a report that lacks the stage means the module was left out (6).
int statusState(const StatusInputs& in) {
    if (!in.moduleOn) return 1;
    if (!in.procOn) return 2;
    if (in.renderFailed) return 3;
    if (in.stage) return 4;
    if (!in.haveReport) return 5;
    return 6;
}

namespace {

// Shared by the status line and the folded card's warning, so that both describe a failed render
// in the same words. The next function does the same for a missing stage.
QString notRunText(Lang lang) {
    return t3(lang, "Neaplicat — procesarea nu a putut rula", "Not applied — processing could not run",
              "No aplicado — el procesado no pudo ejecutarse");
}

QString notInLastText(Lang lang) {
    return t3(lang, "Neaplicat în ultima randare", "Not applied in the last render", "No aplicado en el último render");
}

} // namespace

// Words the state number and adds its symbol and tone. The detail function is called in state 4
// alone, so it can rely on being given a real stage.
StatusView moduleStatus(const StatusInputs& in, const std::function<QString(const Report::Stage&)>& detail, Lang lang) {
    const QString minus = QStringLiteral("minus.circle");
    const QString triangle = QStringLiteral("exclamationmark.triangle.fill");
    switch (statusState(in)) {
    case 1:
        return {minus, t3(lang, "Oprit — nu se aplică", "Off — not applied", "Apagado — no se aplica"), Tone::dim};
    case 2:
        return {minus,
                t3(lang, "Ocolit — procesarea pistei e oprită", "Bypassed — track processing is off",
                   "Omitido — el procesado de la pista está apagado"),
                Tone::dim};
    case 3:
        return {triangle, notRunText(lang), Tone::warn};
    case 4:
        // Dereferencing in.stage is allowed here because statusState returns 4 only when it is
        // set. An empty detail function is accepted too; the line then ends after the separator.
        return {QStringLiteral("checkmark.circle.fill"),
                t3(lang, "Aplicat", "Applied", "Aplicado") + QStringLiteral(" · ") + (detail ? detail(*in.stage) : ""),
                Tone::music};
    case 5:
        return {QStringLiteral("circle.dotted"), t3(lang, "Se recalculează…", "Recalculating…", "Recalculando…"),
                Tone::dim};
    default:
        return {triangle, notInLastText(lang), Tone::warn};
    }
}

// The switches are read from spec, not from in.moduleOn and in.procOn, so the caller must build
// both from the same settings.
QString cardWarning(Module m, bool dialogue, const ProcSpec& spec, const StatusInputs& in, Lang lang) {
    // Comes first because it concerns the choice of module, not a render: it is shown even while
    // the track's processing is off, and it takes the place of a render warning for the same card.
    if (m == Module::noise && !dialogue && spec.noiseOn)
        return t3(lang, "Model pentru voce: pe muzică/efecte poate strica sunetul",
                  "Voice model: may damage music/effects", "Modelo de voz: puede estropear música/efectos");
    if (!(spec.*moduleSwitch(m)) || !spec.on) return {};
    if (in.renderFailed) return notRunText(lang);
    // Requires a report, as in state 6 of the status line. While the report is still awaited the
    // card stays without a warning, so it does not flash one during each recalculation.
    if (in.haveReport && !in.stage) return notInLastText(lang);
    return {};
}

// Keeps a missing measurement apart from a reduction of zero: the first is worded as unknown, not
// as "not needed".
QString reductionText(const Report::Stage& stage, Lang lang) {
    const auto db = stage.maxReductionDb();
    if (!db)
        return t3(lang, "reducere necunoscută (rezultat vechi din memorie)", "reduction unknown (old cached result)",
                  "reducción desconocida (resultado antiguo en caché)");
    // The limit fits the one decimal shown below: 0.04 would be printed as zero, so it is worded
    // as not needed, while 0.06 is shown as 0.1 dB.
    if (*db < 0.05) return t3(lang, "nu a fost nevoie (0 dB)", "not needed (0 dB)", "no hizo falta (0 dB)");
    return t3(lang, "reducere maximă ", "max reduction ", "reducción máxima ") + num(*db, 1, lang) +
           QStringLiteral(" dB");
}

// Shows the limit the stage was run with. There is no fallback to the current setting, so without
// a reported limit the line says just that the stage ran.
QString noiseDetail(const Report::Stage& stage, Lang lang) {
    if (const auto lim = param(stage, "atten_lim_db"))
        return t3(lang, "atenuare maximă permisă ", "max attenuation allowed ", "atenuación máx. permitida ") +
               num(*lim, 0, lang) + QStringLiteral(" dB");
    return t3(lang, "rulat", "ran", "ejecutado");
}

// The reported frequency wins because it is the one that was rendered; hpHz fills in when the
// stage carries none.
QString hpDetail(const Report::Stage& stage, double hpHz, Lang lang) {
    const double hz = param(stage, "fc_hz").value_or(hpHz);
    return t3(lang, "taie sub ", "cuts below ", "corta por debajo de ") + num(hz, 0, lang) + QStringLiteral(" Hz");
}

// Gain and frequency fall back separately, so a stage that reports one of them still has that
// value used. The frequency stays in Hz here, also above 1000, unlike in moduleSummary.
QString eqDetail(const Report::Stage& stage, double eqGainDb, double eqHz, Lang lang) {
    const double gain = param(stage, "gain_db").value_or(eqGainDb);
    const double hz = param(stage, "fc_hz").value_or(eqHz);
    return signedNumber(gain, 1, lang) + QStringLiteral(" dB ") + t3(lang, "la", "at", "a") + QStringLiteral(" ") +
           num(hz, 0, lang) + QStringLiteral(" Hz");
}

// The strict comparison keeps the earlier step on a tie: 14 is 2 away from both 12 and 16 and
// gives index 2, the step 12. The steps are uneven, so the wide last gap splits at 63: 63 still
// gives 26 (index 5) and 70 gives 100 (index 6). Values outside the range end at the first or last
// step.
int cleanStepIndex(double db) {
    int best = 0;
    for (int i = 1; i < int(kCleanSteps.size()); ++i)
        if (std::abs(kCleanSteps[i] - db) < std::abs(kCleanSteps[best] - db)) best = i;
    return best;
}

} // namespace zuvo::app::insp
