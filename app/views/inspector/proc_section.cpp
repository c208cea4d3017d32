/*
 * Builds the processing part of the inspector for one track and keeps it current. The constructor
 * lays out the widgets that suit the track's present state, and each part that can change adds a
 * callback to `refreshers_`. refresh() looks the track up again by id and runs those callbacks, so
 * it has to be called after construction to fill in the values. Edits go the other way, through
 * editProcStep into the model. Callbacks change existing widgets only; a different set of widgets
 * needs a new section, and shape() gives the facts to compare for that.
 */
#include "views/inspector/proc_section.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "controls/icons.h"
#include "controls/info_button.h"
#include "controls/key_button.h"
#include "controls/pill_switch.h"
#include "model/project_model.h"
#include "model/render_results.h"
#include "shell/theme/surface.h"
#include "shell/theme/typo.h"
#include "views/common/name_tip.h"
#include "views/common/view_fonts.h"
#include "views/common/window_state.h"
#include "views/inspector/parts.h"
#include "views/inspector/proc_rows.h"
#include "views/inspector/variants_section.h"

namespace zuvo::app::insp {

namespace {

// Looks at the module switches and ignores the general one, because it is asked just as that one
// is being turned on.
bool anyModuleOn(const ProcSpec& s) { return s.noiseOn || s.hpOn || s.compOn || s.eqOn || s.peakOn; }

// Dialogue tracks always get the noise card. Another role gets it only while its noise switch is
// on, so that it can be turned off; the next build then leaves the card out.
bool noiseShown(const Track& t, const ProcSpec& s) { return t.role == Role::Dialogue || s.noiseOn; }

// The scope symbol beside a one-line caption.
class ScopeLine : public QWidget {
public:
    ScopeLine(const QString& text, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        // The left margin keeps the symbol's column free, plus a gap of 4 px. paintEvent draws
        // into that space, so both must use the same box size.
        row->setContentsMargins(Icons::boxPx(11) + 4, 0, 0, 0);
        row->setSpacing(0);
        caption = new Caption(text, Tone::dim, Typo::help(), true, this);
        caption->setObjectName(QStringLiteral("procScope"));
        row->addWidget(caption, 1);
    }
    Caption* caption;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The symbol is centred on the whole height, also when the caption wraps: with a side of
        // 14 and a height of 30 it starts at y = 8.
        const double side = Icons::boxPx(11);
        Icons::paint(painter, QStringLiteral("scope"), QRectF(0, (height() - side) / 2, side, side),
                     themePalette(this).dim);
    }
};

} // namespace

// Only the id is kept, since the track passed in is a snapshot. A track without a role gets a
// title and a hint and registers no refresher, so refresh() then changes nothing.
ProcSection::ProcSection(WindowState& state, const Track& track, QWidget* parent)
    : QWidget(parent), state_(state), id_(track.id) {
    setObjectName(QStringLiteral("procSection"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    const Lang lang = state.lang();
    const QString title = t3(lang, "Procesarea pistei", "Track processing", "Procesado de la pista");
    if (track.role == Role::Unassigned) {
        stack->addWidget(new SectionTitle(title, this));
        auto* hint =
            new Caption(t3(lang, "Alege un rol (Dialog, Muzică sau Efecte): modulele de procesare depind de rol.",
                           "Choose a role (Dialogue, Music or Effects): the processing modules depend on "
                           "the role.",
                           "Elige un rol (Diálogo, Música o Efectos): los módulos dependen del rol."),
                        Tone::dim, viewFont(12), true, this);
        hint->setObjectName(QStringLiteral("procRoleHint"));
        stack->addWidget(hint);
        return;
    }
    buildList(stack, track);
}

// Collects what decides which widgets exist; two equal shapes can share one build. Plain values
// are left out on purpose: moving the EQ gain from 0 to 2 keeps the shape, so a drag does not lose
// its field. A new condition in a builder that adds or drops widgets needs its fact here too.
ProcShape ProcSection::shape(const WindowState& state, const Track& t) {
    if (t.role == Role::Unassigned) return {};
    const ProcSpec s = t.effectiveProc();
    ProcShape shape{.assigned = true,
                    .dialogue = t.role == Role::Dialogue,
                    .noiseShown = noiseShown(t, s),
                    .on = s.on,
                    .advanced = state.showAdvProc(),
                    .customClean = s.clean == CleanMode::Custom};
    // The position here is the one in kModules, while `cards_` is indexed by the enum's value; the
    // two are not interchangeable.
    for (std::size_t i = 0; i < kModules.size(); ++i) shape.modules[i] = s.*moduleSwitch(kModules[i]);
    return shape;
}

// Returns a copy, or nothing when the track has been removed while the section still exists.
std::optional<Track> ProcSection::current() const {
    for (const Track& t : state_.model().tracks())
        if (t.id == id_) return t;
    return std::nullopt;
}

// Combines the settings with the last report for one module. Both the status line and the card's
// warning are fed from here, so they judge the same facts.
StatusInputs ProcSection::inputs(Module m, const Track& t, const ProcSpec& s) const {
    const ProjectModel& model = state_.model();
    const std::optional<Report> report = model.currentReport();
    StatusInputs in;
    in.moduleOn = s.*moduleSwitch(m);
    in.procOn = s.on;
    // Only a failed render stops the processing; a failed playback, save
    // or export says nothing about it.
    in.renderFailed = model.results().renderBlocked().has_value();
    // Kept apart from the stage, so that having no report can be told from having one in which
    // this module's stage is not found.
    in.haveReport = report.has_value();
    in.stage = findStage(report, t.id, stageName(m));
    return in;
}

ModuleCard* ProcSection::card(Module m) const { return cards_[int(m)]; }

// The track and its effective settings are read once and handed to every callback, so all widgets
// show the same state. When the track is gone the widgets keep their last values.
void ProcSection::refresh() {
    const auto t = current();
    if (!t) return;
    const ProcSpec s = t->effectiveProc();
    // Runs in the order of registration, which is the order of building. The callbacks hold plain
    // pointers to child widgets and must not outlive them.
    for (const auto& r : refreshers_) r(*t, s);
}

// `s` only decides what is built. Callbacks stored here must use the settings they are handed,
// because `s` is out of date after the first edit.
void ProcSection::buildList(QVBoxLayout* stack, const Track& t) {
    const Lang lang = state_.lang();
    ProjectModel& model = state_.model();
    const ProcSpec s = t.effectiveProc();

    // Header: title, help, the track's processing switch.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    const QString title = t3(lang, "Procesarea pistei", "Track processing", "Procesado de la pista");
    header->addWidget(new SectionTitle(title, this));
    header->addWidget(new InfoButton(
        t3(lang,
           "Comutatorul general: Oprit = toate modulele pistei sunt ocolite (semnalul trece neschimbat prin ele). Nu "
           "oprește volumul pistei, mute/solo și nici procesarea mixului final (fila Master), care rămân active. "
           "Fiecare modul se poate porni sau opri separat; ordinea de calcul e cea de mai jos.",
           "Master switch: Off = every module of the track is bypassed (the signal passes through unchanged). It does "
           "not turn off the track volume, mute/solo or the final-mix processing (Master tab), which stay active. Each "
           "module can be switched on or off separately; the processing order is the one below.",
           "Interruptor general: Apagado = todos los módulos de la pista se omiten (la señal pasa sin cambios). No "
           "apaga el volumen de la pista, mute/solo ni el procesado de la mezcla final (pestaña Master), que siguen "
           "activos. Cada módulo se enciende o apaga por separado; el orden de cálculo es el de abajo."),
        InfoButton::nameFor(title, lang), this));
    header->addStretch(1);
    procSwitch_ = new PillSwitch(s.on, this);
    procSwitch_->setObjectName(QStringLiteral("procSwitch"));
    procSwitch_->setAccessibleName(title);
    header->addWidget(procSwitch_);
    stack->addLayout(header);
    connect(procSwitch_, &PillSwitch::toggled, this, [&model, id = id_](bool v) {
        editProcStep(model, id, QStringLiteral("procesarea pistei"), [v](ProcSpec& spec, const Track& track) {
            // Set before the test below, so that startingSet() receives settings that are already
            // on.
            spec.on = v;
            // Turning the processing on with all five modules off would change nothing audible, so
            // the role's starting set is applied. With even one module on the settings stay as
            // they are, and turning off changes the general switch alone. Both changes fall in one
            // undo step.
            if (v && !anyModuleOn(spec)) spec = ProcSpec::startingSet(track.role, spec);
        });
    });
    refreshers_.push_back([this](const Track&, const ProcSpec& spec) { procSwitch_->setOn(spec.on); });

    // Scope: the name is the track's own (a file name or a label), shown as plain text.
    auto* scope = new ScopeLine(QString(), this);
    stack->addWidget(scope);
    // The name is fetched on each refresh, so a renamed track shows its new name without a
    // rebuild.
    refreshers_.push_back([scope, lang](const Track& track, const ProcSpec&) {
        scope->caption->setText(t3(lang, "Se aplică pe: pista «", "Applies to: track “", "Se aplica a: pista «") +
                                track.trackName(lang) + t3(lang, "»", "”", "»"));
        setNameTip(scope, track.title(lang));
    });

    // Has no refresher: whether the note exists follows from `on`, which is part of the shape.
    if (!s.on) {
        auto* note =
            new Caption(t3(lang,
                           "Procesarea pistei e oprită: modulele de mai jos sunt ocolite (reglajele lor se "
                           "păstrează).",
                           "Track processing is off: the modules below are bypassed (their settings are kept).",
                           "El procesado de la pista está apagado: los módulos de abajo se omiten (sus "
                           "ajustes se conservan)."),
                        Tone::warn, viewFont(11), true, this);
        note->setObjectName(QStringLiteral("procOffNote"));
        stack->addWidget(note);
    }
    stack->addWidget(new Rule(this));

    // The cards, with no room between them: each ends with its own rule.
    auto* cards = new QVBoxLayout;
    cards->setSpacing(0);
    // The cards appear in the order of kModules, and the help text above tells the user that this
    // is the processing order, so the array must keep to it.
    for (Module m : kModules) {
        if (m == Module::noise && !noiseShown(t, s)) continue;
        cards->addWidget(buildCard(m, t));
    }
    stack->addLayout(cards);
    buildAdvancedRow(stack);

    // The place of the track's variants.
    auto* variants = new QWidget(this);
    variants->setObjectName(QStringLiteral("variantsSlot"));
    auto* vs = new QVBoxLayout(variants);
    vs->setContentsMargins(0, 0, 0, 0);
    auto* section = new VariantsSection(state_, t, variants);
    vs->addWidget(section);
    stack->addWidget(variants);
    // The variants read what they need themselves, so the track and settings handed over are not
    // used.
    refreshers_.push_back([section](const Track&, const ProcSpec&) { section->refresh(); });
}

// Builds one card for any module; what differs comes from moduleTexts(), from the pointer to the
// module's switch and from the builder chosen at the end. A card's own refresher is registered
// before those of its rows.
ModuleCard* ProcSection::buildCard(Module m, const Track& t) {
    const Lang lang = state_.lang();
    const bool dialogue = t.role == Role::Dialogue;
    const ProcSpec s = t.effectiveProc();
    const ModuleTexts texts = moduleTexts(m, dialogue, lang);
    const auto sw = moduleSwitch(m);
    auto* card = new ModuleCard(
        state_,
        CardSpec{texts.title, texts.description, texts.info, cardKey(m),
                 texts.shortTitle == texts.title ? QString() : texts.shortTitle, !s.on},
        [&model = state_.model(), id = id_, sw](bool v) {
            // `sw` points to a member of ProcSpec, so the same callback serves each module: for
            // the EQ card `spec.*sw` is the EQ's switch.
            editProcStep(model, id, QStringLiteral("modul procesare"),
                         [sw, v](ProcSpec& spec, const Track&) { spec.*sw = v; });
        },
        this);
    card->setObjectName(cardKey(m));
    card->pill()->setObjectName(cardKey(m) + QStringLiteral(".switch"));
    cards_[int(m)] = card;
    // Registered for folded cards too, whose header shows the summary and whose warning line is
    // visible just then. `dialogue` may be captured because the role's being Dialogue is part of
    // the shape, while the language is read again.
    refreshers_.push_back([this, card, m, dialogue, sw](const Track& track, const ProcSpec& spec) {
        const Lang lang = state_.lang();
        card->refresh(spec.*sw, moduleSummary(m, spec, lang),
                      cardWarning(m, dialogue, spec, inputs(m, track, spec), lang));
    });
    // A folded card has no body, so no rows or status line are built and no callbacks are added
    // for them.
    if (!card->body()) return card;

    // The card owns everything the builders create, so the rows are deleted together with it.
    Body body{card->body(), card};
    switch (m) {
    case Module::noise:
        buildNoise(body, s);
        break;
    case Module::hp:
        buildHp(body, s);
        break;
    case Module::comp:
        buildComp(body, s);
        break;
    case Module::eq:
        buildEq(body, t);
        break;
    case Module::peak:
        buildPeak(body, s);
        break;
    }
    return card;
}

// The row below the cards: the Advanced button, a note about hidden changes and the help on the
// processing order.
void ProcSection::buildAdvancedRow(QVBoxLayout* stack) {
    const Lang lang = state_.lang();
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* advanced = new KeyButton(KeyButtonSpec{.label = t3(lang, "Avansat", "Advanced", "Avanzado"),
                                                 .on = state_.showAdvProc(),
                                                 .minWidthPx = 60,
                                                 .compact = true,
                                                 .toggle = true},
                                   this);
    advanced->setObjectName(QStringLiteral("procAdvanced"));
    // Only flips the window's setting. The extra rows are chosen while building, so they appear
    // with the next build, for which `advanced` is part of the shape.
    connect(advanced, &KeyButton::clicked, this, [this] { state_.setShowAdvProc(!state_.showAdvProc()); });
    row->addWidget(advanced);
    auto* note = new Caption(t3(lang, "Parametri avansați diferă de cei standard.",
                                "Advanced parameters differ from the standard ones.",
                                "Los parámetros avanzados difieren de los estándar."),
                             Tone::accent, viewFont(11), true, this);
    note->setObjectName(QStringLiteral("procAdvancedNote"));
    row->addWidget(note, 1);
    row->addStretch(0);
    row->addWidget(new InfoButton(t3(lang,
                                     "Ordinea de calcul: zgomot → frecvențe joase → uniformizare → egalizare → vârfuri "
                                     "→ volumul pistei → mix.",
                                     "Processing order: noise → low frequencies → leveling → EQ → peaks → track "
                                     "volume → mix.",
                                     "Orden de cálculo: ruido → graves → uniformización → ecualización → picos → "
                                     "volumen de pista → mezcla."),
                                  InfoButton::nameFor(L(K::processingOrder, lang), lang), this));
    stack->addLayout(row);
    // Warns about changed values that cannot be seen: with Advanced off and advancedChanged() true
    // the note shows, and with Advanced on it stays hidden because the rows themselves can be
    // read.
    refreshers_.push_back([this, note](const Track&, const ProcSpec& spec) {
        note->setVisible(!state_.showAdvProc() && spec.advancedChanged());
    });
}

} // namespace zuvo::app::insp
