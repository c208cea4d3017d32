// The bodies of the five module cards: their rows, notes and status lines.
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "controls/key_button.h"
#include "controls/num_fmt.h"
#include "controls/segmented.h"
#include "controls/step_slider.h"
#include "views/common/edit_binding.h"
#include "views/common/view_fonts.h"
#include "views/common/window_state.h"
#include "views/inspector/parts.h"
#include "views/inspector/proc_section.h"

namespace zuvo::app::insp {

namespace {

// Shared by the strength picker and the slider, so both kinds of change read the same in the undo
// list. The exact field for the same number is a ParamRow and records its changes under kRowLabel
// instead.
const QString kNoiseLabel = QStringLiteral("reducerea zgomotului");

// A wrapping 11 px caption owned by `parent`. It registers no refresher, so a text that depends on
// the settings has to be given one by the caller.
Caption* note(const QString& text, Tone tone, QWidget* parent) {
    return new Caption(text, tone, viewFont(11), true, parent);
}

} // namespace

// The row starts without a value: its constructor only wires it, and the number appears when
// refresh() runs the callback registered here. The callback holds a plain pointer to the row,
// which the card in `b.owner` owns, so it must not be run after that card is deleted.
ParamRow* ProcSection::addRow(Body& b, const ParamRowSpec& spec) {
    auto* row = new ParamRow(state_, id_, spec, b.owner);
    b.stack->addWidget(row);
    refreshers_.push_back([row](const Track&, const ProcSpec& s) { row->refresh(s); });
    return row;
}

// Adds the module's status line. The builders call it last and outside their "module on" branch,
// so a module that is switched off still has a line. `detail` words a stage of the report and is
// stored in the refresher, so whatever it captures must outlive the build; the callers capture
// just the language, by value.
void ProcSection::addStatus(Body& b, Module m, std::function<QString(const Report::Stage&, const ProcSpec&)> detail) {
    auto* line = new StatusLine(b.owner);
    line->setObjectName(cardKey(m) + QStringLiteral(".status"));
    b.stack->addWidget(line);
    refreshers_.push_back([this, line, m, detail](const Track& t, const ProcSpec& s) {
        // The inputs are gathered anew on each refresh, so the line follows a new report or a
        // failed render without a rebuild. The inner lambda borrows `detail` and `s` by reference
        // and is valid during this call alone.
        const StatusView v = moduleStatus(
            inputs(m, t, s), [&](const Report::Stage& stage) { return detail(stage, s); }, state_.lang());
        line->set(v.symbol, v.text, v.tone);
    });
}

// What is built depends on `s` as it is now. Off gives the status line alone, Gentle or Firm adds
// the picker and an explanation, and Custom adds the picker, the slider and the exact field. The
// refreshers update these widgets but never add or remove one, so a switch to or from Custom needs
// a new build; shape() carries that fact as customClean.
void ProcSection::buildNoise(Body& b, const ProcSpec& s) {
    const Lang lang = state_.lang();
    ProjectModel& model = state_.model();
    if (s.noiseOn) {
        // The order must match the picker's labels, because the chosen index is looked up here: 0
        // is Gentle, 1 is Firm and 2 is Custom, labelled "Manual".
        const QList<CleanMode> values{CleanMode::Gentle, CleanMode::Firm, CleanMode::Custom};
        const QColor tint = state_.pal().dialogue;
        auto* picker = new Segmented(SegmentedSpec{{t3(lang, "Blând", "Gentle", "Suave"),
                                                    t3(lang, "Ferm", "Firm", "Firme"), QStringLiteral("Manual")},
                                                   QList<QColor>{tint, tint, tint}},
                                     b.owner);
        picker->setObjectName(QStringLiteral("noiseStrength"));
        picker->setAccessibleName(L(K::cleanLabel, lang));
        b.stack->addWidget(picker, 0, Qt::AlignLeft);
        // The id is captured rather than the track, so the click edits the track as it stands at
        // that moment. An index outside the list is dropped before it can reach `values`.
        connect(picker, &Segmented::chosen, this, [&model, id = id_, values](int i) {
            if (i < 0 || i >= values.size()) return;
            const CleanMode mode = values[i];
            editProcStep(model, id, kNoiseLabel, [mode](ProcSpec& spec, const Track&) { spec.chooseClean(mode); });
        });
        // The selection is taken from the settings and not from the last click, so a mode changed
        // elsewhere, by an undo for instance, shows here too.
        refreshers_.push_back([picker, values](const Track&, const ProcSpec& spec) {
            picker->setSelected(Segmented::indexOf(values, spec.clean));
        });

        if (s.clean == CleanMode::Custom) {
            auto* sliderRow = new QWidget(b.owner);
            auto* h = new QHBoxLayout(sliderRow);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(8);
            h->addWidget(
                new Caption(t3(lang, "mai puțină", "lighter", "menos"), Tone::dim, viewFont(11), false, sliderRow));
            // The slider counts in positions of kCleanSteps, not in dB: cleanStepIndex() turns the
            // stored value into a position, and the binding below turns a position back into dB.
            auto* slider = new StepSlider(int(kCleanSteps.size()), cleanStepIndex(s.cleanDb), tint, sliderRow);
            slider->setObjectName(QStringLiteral("noiseSlider"));
            slider->setAccessibleName(L(K::cleanIntensity, lang));
            // One text per position, in the order of kCleanSteps, so that a position is given as
            // its value in dB and not as a bare index.
            QStringList spoken;
            for (const double db : kCleanSteps) spoken << NumFmt::format(db, 0, lang) + QStringLiteral(" dB");
            slider->setValueTexts(spoken);
            h->addWidget(slider, 1);
            h->addWidget(
                new Caption(t3(lang, "mai multă", "stronger", "más"), Tone::dim, viewFont(11), false, sliderRow));
            b.stack->addWidget(sliderRow);
            // One drag is one step; an accessibility step is a plain update.
            auto* binding = new EditBinding(
                model, kNoiseLabel,
                [&model, id = id_](double i) {
                    // The binding passes doubles, while here the number is a position; small whole
                    // numbers survive the conversion exactly. The range check protects the array
                    // access below.
                    const int index = int(i);
                    if (index < 0 || index >= int(kCleanSteps.size())) return;
                    // editProc and not editProcStep: the undo group belongs to the binding, and a
                    // group opened here for each value would work against one step per drag.
                    editProc(model, id, [index](ProcSpec& spec, const Track&) { spec.cleanDb = kCleanSteps[index]; });
                },
                slider);
            // The three signals must all be connected: `began` opens the edit, `indexEdited` feeds
            // it and `ended` closes it. The binding is a child of the slider, so it goes away with
            // it.
            connect(slider, &StepSlider::began, binding, &EditBinding::begin);
            connect(slider, &StepSlider::indexEdited, binding, [binding](int i) { binding->value(i); });
            connect(slider, &StepSlider::ended, binding, &EditBinding::end);
            refreshers_.push_back(
                [slider](const Track&, const ProcSpec& spec) { slider->setIndex(cleanStepIndex(spec.cleanDb)); });
            // A second control on cleanDb, for values between the slider's positions; a change in
            // one reaches the other at the next refresh. After the field come, in ParamRowSpec's
            // order, the range 4 to 100, the step 1, the fine step 1, no decimals, the unit, the
            // default 12 and no forced sign.
            addRow(b, ParamRowSpec{QStringLiteral("cleanDb"),
                                   t3(lang, "Atenuare maximă a zgomotului", "Max noise attenuation",
                                      "Atenuación máx. del ruido"),
                                   &ProcSpec::cleanDb, 4, 100, 1, 1, 0, QStringLiteral("dB"), 12, false});
        } else {
            // Built empty and filled by the refresher. Gentle and Firm have the same shape, since
            // only Custom is recorded there, so going from one to the other must change this text
            // in place.
            auto* text = note(QString(), Tone::dim, b.owner);
            text->setObjectName(QStringLiteral("noiseExplanation"));
            b.stack->addWidget(text);
            refreshers_.push_back([text, lang](const Track&, const ProcSpec& spec) {
                text->setText(spec.clean == CleanMode::Gentle
                                  ? t3(lang, "Atenuare maximă 12 dB: vocea rămâne aproape neatinsă.",
                                       "Max attenuation 12 dB: the voice stays almost untouched.",
                                       "Atenuación máx. 12 dB: la voz casi no se toca.")
                                  : t3(lang, "Fără limită de atenuare: poate afecta vocea în unele pasaje.",
                                       "No attenuation limit: may affect the voice in some passages.",
                                       "Sin límite de atenuación: puede afectar a la voz en algunos pasajes."));
            });
        }
    }
    addStatus(b, Module::noise,
              [lang](const Report::Stage& stage, const ProcSpec&) { return noiseDetail(stage, lang); });
}

void ProcSection::buildHp(Body& b, const ProcSpec& s) {
    const Lang lang = state_.lang();
    // The row exists only while the filter is on: 20 to 400 Hz in steps of 5, or 1 for fine
    // changes, with the reset going back to 80.
    if (s.hpOn)
        addRow(b, ParamRowSpec{QStringLiteral("hpHz"),
                               t3(lang, "Frecvență de tăiere", "Cut-off frequency", "Frecuencia de corte"),
                               &ProcSpec::hpHz, 20, 400, 5, 1, 0, QStringLiteral("Hz"), 80, false});
    // The cut-off is read from the settings of each refresh. Capturing `s.hpHz` would freeze the
    // value of the moment the card was built.
    addStatus(b, Module::hp,
              [lang](const Report::Stage& stage, const ProcSpec& spec) { return hpDetail(stage, spec.hpHz, lang); });
}

void ProcSection::buildComp(Body& b, const ProcSpec& s) {
    const Lang lang = state_.lang();
    if (s.compOn) {
        // The fine step is 0.5, so the field needs its one decimal to show a value such as −20.5.
        addRow(b, ParamRowSpec{QStringLiteral("compThr"), t3(lang, "Prag", "Threshold", "Umbral"),
                               &ProcSpec::compThresholdDb, -60, 0, 1, 0.5, 1, QStringLiteral("dB"), -20, true});
        // The range starts at 1 because a ratio of 1:1 leaves the level unchanged; anything below
        // would expand instead of compress.
        addRow(b, ParamRowSpec{QStringLiteral("compRatio"), t3(lang, "Raport", "Ratio", "Relación"),
                               &ProcSpec::compRatio, 1, 10, 0.1, 0.1, 1, QStringLiteral(":1"), 2.5, false});
        // Leaving these rows out does not reset their settings. A changed attack time stays in the
        // track, and the note beside the Advanced button can point to it.
        if (state_.showAdvProc()) {
            addRow(b, ParamRowSpec{QStringLiteral("compAtk"), t3(lang, "Atac", "Attack", "Ataque"),
                                   &ProcSpec::compAttackMs, 1, 100, 1, 0.5, 0, QStringLiteral("ms"), 10, false});
            addRow(b, ParamRowSpec{QStringLiteral("compRel"), t3(lang, "Revenire", "Release", "Recuperación"),
                                   &ProcSpec::compReleaseMs, 20, 1000, 10, 5, 0, QStringLiteral("ms"), 150, false});
            addRow(b, ParamRowSpec{QStringLiteral("compKnee"), t3(lang, "Genunchi", "Knee", "Rodilla"),
                                   &ProcSpec::compKneeDb, 0, 24, 1, 0.5, 0, QStringLiteral("dB"), 6, false});
        }
    }
    addStatus(b, Module::comp,
              [lang](const Report::Stage& stage, const ProcSpec&) { return reductionText(stage, lang); });
}

// Takes the track and works out the effective settings itself, unlike the other builders, which
// are handed them.
void ProcSection::buildEq(Body& b, const Track& t) {
    const Lang lang = state_.lang();
    const ProcSpec s = t.effectiveProc();
    if (s.eqOn) {
        // The label is left empty because it contains the frequency, which can change while the
        // row stays; the refresher below writes it.
        auto* gain = addRow(b, ParamRowSpec{QStringLiteral("eqGain"), QString(), &ProcSpec::eqGainDb, -12, 12, 0.5, 0.1,
                                            1, QStringLiteral("dB"), 0, true});
        // Registered after the row's own refresher, so one pass sets first the value and then the
        // label. setLabel() also renames the field and the reset for assistive technologies, and
        // returns early when the frequency is unchanged.
        refreshers_.push_back([gain, lang](const Track&, const ProcSpec& spec) {
            gain->setLabel(t3(lang, "Câștig la ", "Gain at ", "Ganancia a ") + NumFmt::format(spec.eqHz, 0, lang) +
                           QStringLiteral(" Hz"));
        });

        // Shown while the gain is exactly 0; kept built so that a drag on the
        // gain never loses its field.
        auto* demo = new QWidget(b.owner);
        demo->setObjectName(QStringLiteral("eqDemo"));
        auto* dv = new QVBoxLayout(demo);
        dv->setContentsMargins(0, 0, 0, 0);
        dv->setSpacing(8);
        auto* dh = new QHBoxLayout;
        dh->setSpacing(8);
        auto* button = new KeyButton(
            KeyButtonSpec{.label = t3(lang, "Exemplu demonstrativ", "Demonstration example", "Ejemplo demostrativo"),
                          .minWidthPx = 40,
                          .compact = true},
            demo);
        button->setObjectName(QStringLiteral("eqDemoButton"));
        dh->addWidget(button, 0, Qt::AlignVCenter);
        auto* example = note(QString(), Tone::dim, demo);
        example->setObjectName(QStringLiteral("eqExample"));
        dh->addWidget(example, 1, Qt::AlignVCenter);
        dv->addLayout(dh);
        dv->addWidget(note(t3(lang, "Câștig 0 dB: filtrul e pornit dar nu schimbă sunetul.",
                              "Gain 0 dB: the filter is on but does not change the sound.",
                              "Ganancia 0 dB: el filtro está activo pero no cambia el sonido."),
                           Tone::dim, demo));
        b.stack->addWidget(demo);
        connect(button, &KeyButton::clicked, this, [&model = state_.model(), id = id_] {
            // The role is read from the track at the click: Music gets −3 dB, the other roles +2
            // dB. Either result is not 0, so the next refresh hides the demonstration.
            editProcStep(model, id, kRowLabel, [](ProcSpec& spec, const Track& track) {
                spec.eqGainDb = track.role == Role::Music ? -3 : 2;
            });
        });
        // The example follows the same Music test as the click above; the two must be changed
        // together or the text will promise another gain.
        refreshers_.push_back([demo, example, lang](const Track& track, const ProcSpec& spec) {
            demo->setVisible(spec.eqGainDb == 0);
            example->setText(track.role == Role::Music
                                 ? t3(lang, "−3 dB la 2500 Hz (lasă loc vocii)",
                                      "−3 dB at 2500 Hz (leaves room for the voice)",
                                      "−3 dB a 2500 Hz (deja espacio a la voz)")
                                 : t3(lang, "+2 dB la 2500 Hz — doar demonstrativ, nu o recomandare",
                                      "+2 dB at 2500 Hz — demonstration only, not a recommendation",
                                      "+2 dB a 2500 Hz — solo demostrativo, no una recomendación"));
        });

        // Q is a bare number, hence the empty unit, and its fine step of 0.05 needs the two
        // decimals.
        if (state_.showAdvProc()) {
            addRow(b, ParamRowSpec{QStringLiteral("eqHz"), t3(lang, "Frecvență", "Frequency", "Frecuencia"),
                                   &ProcSpec::eqHz, 100, 10000, 50, 10, 0, QStringLiteral("Hz"), 2500, false});
            addRow(b, ParamRowSpec{QStringLiteral("eqQ"), QStringLiteral("Q"), &ProcSpec::eqQ, 0.3, 4, 0.1, 0.05, 2,
                                   QString(), 0.7, false});
        }
    }
    addStatus(b, Module::eq, [lang](const Report::Stage& stage, const ProcSpec& spec) {
        return eqDetail(stage, spec.eqGainDb, spec.eqHz, lang);
    });
}

// The ceiling runs from −12 to 0 dBFS, where 0 is digital full scale, and the reset returns it to
// −1.
void ProcSection::buildPeak(Body& b, const ProcSpec& s) {
    const Lang lang = state_.lang();
    if (s.peakOn) {
        addRow(b, ParamRowSpec{QStringLiteral("peakDb"), t3(lang, "Plafon", "Ceiling", "Techo"),
                               &ProcSpec::peakCeilingDb, -12, 0, 0.5, 0.1, 1, QStringLiteral("dBFS"), -1, true});
        if (state_.showAdvProc()) {
            // A plain note without a refresher: these times are not settings of the track, so
            // nothing in ProcSpec can change them.
            auto* timing = note(t3(lang, "Anticipare 1,5 ms · eliberare 60 ms (valori fixe în această versiune)",
                                   "Look-ahead 1.5 ms · release 60 ms (fixed values in this version)",
                                   "Anticipación 1,5 ms · liberación 60 ms (valores fijos en esta versión)"),
                                Tone::dim, b.owner);
            timing->setObjectName(QStringLiteral("peakTiming"));
            b.stack->addWidget(timing);
        }
    }
    addStatus(b, Module::peak,
              [lang](const Report::Stage& stage, const ProcSpec&) { return reductionText(stage, lang); });
}

} // namespace zuvo::app::insp
