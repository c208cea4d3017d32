// The texts and choices of a track's processing section that need no window:
// the five modules' names and help, their value summaries, the status line
// of a module after the last render, the folded card's warning and the
// detail texts built from the reported chain stages.
#pragma once

#include <QString>

#include <array>
#include <functional>
#include <optional>

#include "model/records/proc_spec.h"
#include "model/records/report.h"
#include "shell/core/lang.h"
#include "views/inspector/master_texts.h"

namespace zuvo::app::insp {

// The modules of a track's clean-up chain, in the order the engine runs them.
enum class Module { noise, hp, comp, eq, peak };
inline constexpr std::array<Module, 5> kModules{Module::noise, Module::hp, Module::comp, Module::eq, Module::peak};

// The module's switch in the settings.
bool ProcSpec::*moduleSwitch(Module m);
// The chain stage the engine reports for the module: "clean", "highpass" …
QString stageName(Module m);
// The card's key in the open-state list: "trk.noise", "trk.hp" …
QString cardKey(Module m);

struct ModuleTexts {
    QString title;
    QString shortTitle;
    QString description;
    QString info;
};
// The card's title, header name, description and help; leveling, EQ and
// peak control speak of the voice on a dialogue track.
ModuleTexts moduleTexts(Module m, bool dialogue, Lang lang);

// The header's one-line value summary of a switched-on module.
QString moduleSummary(Module m, const ProcSpec& spec, Lang lang);

// The first stage named `name` in the chain of the report's entry for the
// track; none without a report, an entry, a chain or a stage list.
std::optional<Report::Stage> findStage(const std::optional<Report>& current, const QString& trackId,
                                       const QString& name);

// What decides a module's status line, in the order it is decided.
struct StatusInputs {
    bool moduleOn = false;
    bool procOn = false;
    bool renderFailed = false; // a failed render, not playback, saving or export
    bool haveReport = false;   // a current report exists
    std::optional<Report::Stage> stage;
};
// The state number (1 to 6) of the line.
int statusState(const StatusInputs& in);
StatusView moduleStatus(const StatusInputs& in, const std::function<QString(const Report::Stage&)>& detail, Lang lang);

// The warning under a folded card, or empty: the voice-model warning for
// noise reduction on a track that is not dialogue, else the failed render or
// the missing stage of a switched-on module on a processed track.
QString cardWarning(Module m, bool dialogue, const ProcSpec& spec, const StatusInputs& in, Lang lang);

// "max reduction 3.2 dB", "not needed (0 dB)", or the unknown wording.
QString reductionText(const Report::Stage& stage, Lang lang);
// The end of each module's "Applied · …" line.
QString noiseDetail(const Report::Stage& stage, Lang lang);
QString hpDetail(const Report::Stage& stage, double hpHz, Lang lang);
QString eqDetail(const Report::Stage& stage, double eqGainDb, double eqHz, Lang lang);

// The custom strength's attenuation steps, dB.
inline constexpr std::array<double, 7> kCleanSteps{4, 8, 12, 16, 20, 26, 100};
// The step nearest to `db`; the lower one on a tie.
int cleanStepIndex(double db);

// `value` with `decimals`, "+" before it when the shown number is above 0.
QString signedNumber(double value, int decimals, Lang lang);

} // namespace zuvo::app::insp
