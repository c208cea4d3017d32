/*
 * Builds the Master tab: mix styles, roles, the function cards of the master bus and the figures
 * of the last render. build() creates the widgets once for the present shape, and most parts add a
 * closure to refreshers_ that copies the model's values into them; refresh() runs those closures.
 * Edits travel the other way: a control changes a copy of the master settings, the copy is
 * committed to the model, and the column that owns the tab answers the model's change with a
 * refresh or, when shape() differs, a new tab. Static tables describe the cards and ducking rows,
 * so one set of builders serves them all.
 */
#include "views/inspector/master_tab.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "controls/icons.h"
#include "controls/info_button.h"
#include "controls/key_button.h"
#include "controls/num_fmt.h"
#include "controls/param_field.h"
#include "controls/reset_button.h"
#include "controls/segmented.h"
#include "model/project_model.h"
#include "model/records/summary.h"
#include "shell/theme/surface.h"
#include "shell/theme/typo.h"
#include "views/common/edit_binding.h"
#include "views/common/view_fonts.h"
#include "views/common/window_state.h"
#include "views/common/window_texts.h"
#include "views/common/wrap_row.h"
#include "views/inspector/master_texts.h"
#include "views/inspector/open_state.h"
#include "views/inspector/parts.h"
#include "views/inspector/roles_panel.h"

namespace zuvo::app::insp {

namespace {

const QString kMaster = QStringLiteral("master");

// Uses the typographic minus sign instead of the hyphen QString::number writes: -16 becomes −16,
// while zero and positive values stay as they are.
QString minus(int v) { return v < 0 ? QStringLiteral("−") + QString::number(-v) : QString::number(v); }

// The note for a missed loudness target, on a warn-tinted card.
class TargetNote : public QWidget {
public:
    TargetNote(const QString& message, Lang lang, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        // The left margin of 30 px is the 10 px inset, the 12 px symbol painted in paintEvent()
        // and a gap of 8 px. The symbol is no child widget, so only this margin keeps the text off
        // it.
        row->setContentsMargins(10 + 12 + 8, 10, 10, 10);
        row->setSpacing(0);
        auto* stack = new QVBoxLayout;
        stack->setSpacing(4);
        stack->addWidget(new Caption(message, Tone::text, viewFont(12), true, this));
        stack->addWidget(new Caption(L(K::targetMissOptions, lang), Tone::dim, viewFont(12), true, this));
        stack->addWidget(new Caption(L(K::exportValid, lang), Tone::text, viewFont(12, QFont::Medium), true, this));
        row->addLayout(stack, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette pal = themePalette(this);
        QColor fill = pal.warn;
        fill.setAlphaF(0.12);
        QColor edge = pal.warn;
        edge.setAlphaF(0.45);
        // Moved in by half a pixel on each side so that the 1 px outline, centred on its path,
        // falls on whole pixels and is not cut at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(r, pal.cornerPx, pal.cornerPx);
        Icons::paint(painter, QStringLiteral("info.circle"), QRectF(10, 11, 12, 12), pal.warn);
    }
};

// The grid, gain line, note and preview reminder of the last render; labels
// only, rebuilt at each refresh.
class ResultBlock : public QWidget {
public:
    ResultBlock(WindowState& state, QWidget* parent) : QWidget(parent), state_(state) {
        stack_ = new QVBoxLayout(this);
        stack_->setContentsMargins(0, 0, 0, 0);
        stack_->setSpacing(8);
    }

    void rebuild() {
        // Deleting a layout item does not delete its widget, so the two are released separately:
        // the item now, the widget when control returns to the event loop.
        while (QLayoutItem* item = stack_->takeAt(0)) {
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        const ProjectModel& model = state_.model();
        const Lang lang = state_.lang();
        const std::optional<Report> current = model.currentReport();
        // The else branch reads current and current->master without testing them, so it depends on
        // resultMessage() returning a text whenever either is absent. Keep that in mind when
        // changing the conditions there.
        if (const auto message = resultMessage(current, model.master(), !model.tracks().empty(), lang)) {
            stack_->addWidget(new Caption(*message, Tone::dim, viewFont(12), true, this));
        } else {
            const Report::Master& m = *current->master;
            auto* gridBox = new QWidget(this);
            auto* grid = new QGridLayout(gridBox);
            grid->setContentsMargins(0, 0, 0, 0);
            grid->setHorizontalSpacing(10);
            grid->setVerticalSpacing(4);
            const QFont f = digitsFont(12);
            const auto cell = [&](int r, int c, const QString& text, Tone tone) {
                grid->addWidget(new Caption(text, tone, f, false, gridBox), r, c);
            };
            // Row 0 holds the headings over columns 1 and 2, and column 0 the names of the
            // measures; the corner cell stays empty.
            cell(0, 1, L(K::beforeLabel, lang), Tone::dim);
            cell(0, 2, L(K::afterLabel, lang), Tone::dim);
            cell(1, 0, L(K::loudness, lang), Tone::dim);
            cell(1, 1, fmt(m.before.integrated_lufs, QStringLiteral("LUFS"), lang), Tone::text);
            cell(1, 2, fmt(m.after.integrated_lufs, QStringLiteral("LUFS"), lang), Tone::text);
            cell(2, 0, L(K::truePeakLbl, lang), Tone::dim);
            cell(2, 1, fmt(m.before.true_peak_dbtp, QStringLiteral("dBTP"), lang), Tone::text);
            cell(2, 2, fmt(m.after.true_peak_dbtp, QStringLiteral("dBTP"), lang), Tone::text);
            // Column 3 has no cells and takes all the spare width, which keeps the three real
            // columns together on the left.
            grid->setColumnStretch(3, 1);
            stack_->addWidget(gridBox);
            stack_->addWidget(new Caption(gainLine(m, lang), Tone::dim, digitsFont(11), true, this));
            // The note is worked out from the target set now, so it is asked for again at each
            // refresh and not only after a new render.
            if (const auto note = targetNote(m, model.master().targetLufs, lang))
                stack_->addWidget(new TargetNote(*note, lang, this));
        }
        // Outside the branch above, so the reminder also follows a plain message when there are no
        // figures to show.
        if (model.preview())
            stack_->addWidget(new Caption(L(K::previewNote, lang), Tone::accent, viewFont(11), true, this));
    }

private:
    WindowState& state_;
    QVBoxLayout* stack_;
};

// The scope note: symbol, text and info button.
class ScopeNote : public QWidget {
public:
    ScopeNote(Lang lang, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        // Leaves room for the symbol that paintEvent() draws at the left edge. Both use
        // Icons::boxPx(11); if one size changes, the other must too, or the text runs into the
        // symbol.
        row->setContentsMargins(Icons::boxPx(11) + 4, 0, 0, 0);
        row->setSpacing(6);
        const QString scope = tr3(lang, QStringLiteral("Se aplică pe tot mixul (toate pistele)"),
                                  QStringLiteral("Applies to the whole mix (all tracks)"),
                                  QStringLiteral("Se aplica a toda la mezcla (todas las pistas)"));
        row->addWidget(new Caption(scope, Tone::dim, Typo::help(), true, this), 1);
        row->addWidget(new InfoButton(
            tr3(lang,
                QStringLiteral(
                    "Se aplică mixului complet (toate pistele). Nu e o variantă de tratare a unei piste și nu "
                    "e o versiune întoarsă în Resolve."),
                QStringLiteral("Applies to the whole mix (all tracks). It is not a track treatment variant and not a "
                               "version returned to Resolve."),
                QStringLiteral("Se aplica a la mezcla completa (todas las pistas). No es una variante de tratamiento "
                               "de una pista ni una versión devuelta a Resolve.")),
            InfoButton::nameFor(scope, lang), this));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int side = Icons::boxPx(11);
        // Centred on the height of the whole widget, so the symbol stays level with the middle of
        // the text when the note wraps to several lines.
        Icons::paint(painter, QStringLiteral("square.stack.3d.up"), QRectF(0, (height() - side) / 2.0, side, side),
                     themePalette(this).dim);
    }
};

} // namespace

// The order matters: build() makes most controls without their values and registers the
// refreshers, and refresh() then fills them in before the tab is first shown.
MasterTab::MasterTab(WindowState& state, QWidget* parent) : QWidget(parent), state_(state) {
    build();
    refresh();
}

// Static, so that the column can work out the wanted shape without a tab and compare it with the
// one on show. A setting that decides which widgets build() creates has to be part of it, or the
// tab would keep outdated rows. Plain values stay out: a target going from -16 to -14 keeps
// normalize true and is only refreshed, while going to 0 makes it false and causes a rebuild.
MasterShape MasterTab::shape(const WindowState& state) {
    const MasterSettings& m = state.model().master();
    MasterShape shape{.on = m.on,
                      .duck = m.duck,
                      .balance = m.balance,
                      .normalize = m.targetLufs != 0,
                      .limiter = m.limiterOn,
                      .exact = state.showExact()};
    // While the section is folded the roles part keeps its default value, so changes to the roles
    // do not rebuild the tab. The key must be the one build() gives the section.
    if (isOpen(state, QStringLiteral("sec.roles"))) shape.roles = RolesPanel::shape(state);
    return shape;
}

// A commit carries the whole settings record, so the change is applied to a fresh copy of the
// present one and the other settings go through unaltered. Setting depthDb to -12, for instance,
// leaves targetLufs as it was. The callback runs before write() returns, so it may refer to the
// caller's locals.
void MasterTab::write(const std::function<void(MasterSettings&)>& change) {
    MasterSettings next = state_.model().master();
    change(next);
    state_.model().commit(Change::toMaster(next));
}

void MasterTab::build() {
    // Captured by value in closures below. That holds because the language is part of the column's
    // shape, so a new language brings a new tab.
    const Lang lang = state_.lang();
    ProjectModel& model = state_.model();
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(10);

    // Mix styles: a 2 × 2 grid of expanding buttons, and the custom hint.
    auto* styles = new QWidget(this);
    auto* styleStack = new QVBoxLayout(styles);
    styleStack->setContentsMargins(0, 0, 0, 0);
    styleStack->setSpacing(6);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    int i = 0;
    for (const MixPreset& preset : MixPreset::all()) {
        auto* button =
            new KeyButton(KeyButtonSpec{.label = L(preset.name, lang), .minWidthPx = 40, .expand = true}, styles);
        button->setObjectName(QStringLiteral("preset.") + preset.id);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Fills the grid row by row: index 0 goes to row 0, column 0, and index 3 to row 1, column
        // 1. A fifth style would start row 2.
        grid->addWidget(button, i / 2, i % 2);
        const MasterSettings settings = preset.settings;
        const QString id = preset.id;
        // Commits the style's settings as a whole, not through write(), so choosing a style
        // replaces the custom values of all master settings. The capture by reference reaches the
        // model itself and not the local name, so it outlives build().
        connect(button, &KeyButton::clicked, this, [&model, settings] { model.commit(Change::toMaster(settings)); });
        // The lit button is derived from the settings and not from the last click: editing a value
        // by hand can put a style out, and setting matching values can light it again.
        refreshers_.push_back([this, button, id] {
            const auto current = MixPreset::current(state_.model().master());
            button->setOn(current && current->id == id);
        });
        ++i;
    }
    styleStack->addLayout(grid);
    auto* custom = new Caption(L(K::presetCustom, lang) + QStringLiteral(" · ") + L(K::presetCustomHint, lang),
                               Tone::accent, viewFont(11), true, styles);
    custom->setObjectName(QStringLiteral("customHint"));
    styleStack->addWidget(custom);
    // Complements the buttons above: the hint shows exactly when the settings match no style.
    refreshers_.push_back([this, custom] { custom->setVisible(!MixPreset::current(state_.model().master())); });
    stack->addWidget(titledRow(L(K::presetLabel, lang), QString(), lang, styles, this));

    // Roles: the summary; its content belongs to the roles panel.
    auto* roles = new FoldSection(state_, QStringLiteral("sec.roles"),
                                  tr3(lang, QStringLiteral("Roluri"), QStringLiteral("Roles"), QStringLiteral("Roles")),
                                  false, 0, 8, this);
    roles->setObjectName(QStringLiteral("sec.roles"));
    // Registered outside the body test below, so the header keeps counting the tracks of each role
    // even when the section has no body.
    refreshers_.push_back([this, roles, lang] {
        const ProjectModel& m = state_.model();
        roles->header()->setSummary(
            L(K::dialogue, lang) + QLatin1Char(' ') + QString::number(roleCount(m.tracks(), Role::Dialogue)) +
            QStringLiteral(" · ") + L(K::music, lang) + QLatin1Char(' ') +
            QString::number(roleCount(m.tracks(), Role::Music)) + QStringLiteral(" · ") + L(K::sfx, lang) +
            QLatin1Char(' ') + QString::number(roleCount(m.tracks(), Role::Sfx)));
    });
    // A section without a body gets no panel and no refresher for one; opening it changes the
    // column's shape, and the tab built next has the panel.
    if (QVBoxLayout* body = roles->body()) {
        auto* panel = new RolesPanel(state_, this);
        body->addWidget(panel);
        refreshers_.push_back([panel] { panel->refresh(); });
    }
    stack->addWidget(roles);

    // With the master bus off, the tab keeps only the styles, the roles and the exact values
    // button. The switch is part of shape(), so turning it builds or drops the rest.
    if (model.master().on) {
        stack->addWidget(new ScopeNote(lang, this));
        stack->addWidget(new Rule(this));
        buildCards(stack);
        buildResult(stack);
    }

    auto* exact = new KeyButton(KeyButtonSpec{.label = L(K::exactValues, lang),
                                              .on = state_.showExact(),
                                              .minWidthPx = 40,
                                              .compact = true,
                                              .toggle = true},
                                this);
    exact->setObjectName(QStringLiteral("exactValues"));
    // Only the window state is changed here. The flag belongs to shape(), so the steppers appear
    // or go with the next tab, whose button takes its lit state from the flag when it is made.
    connect(exact, &KeyButton::clicked, this, [this] { state_.setShowExact(!state_.showExact()); });
    stack->addWidget(exact, 0, Qt::AlignLeft);
    // Takes the spare height at the foot, so that a short tab stays at the top of the scroll area.
    stack->addStretch(1);
}

// The key is a K passed as an int and cast back inside. The line is made in any case and hidden
// while masterStatus() has nothing to say, so a status can come and go without a rebuild.
QWidget* MasterTab::statusLine(int key) {
    auto* line = new StatusLine(this);
    refreshers_.push_back([this, line, key] {
        const auto view = masterStatus(state_.model(), K(key), state_.lang());
        line->setVisible(view.has_value());
        if (view) line->set(view->symbol, view->text, view->tone);
    });
    return line;
}

// A text in the three languages.
struct MasterTab::Words {
    // The tables below fill these by position: Romanian, English, Spanish. A null first text marks
    // the whole as not set, which is what buildCard() tests before it shows a card's offNote.
    const char* ro = nullptr;
    const char* en = nullptr;
    const char* es = nullptr;
    QString in(Lang lang) const { return t3(lang, ro, en, es); }
};

// A whole-number setting of the master bus: a field with its reset.
struct MasterTab::ParamSpec {
    Words title;
    // A pointer to the member lets one builder read and write any whole-number setting as
    // m.*field, with no code of its own for each.
    int MasterSettings::*field;
    const char* unit;
    // The lowest and highest value, both allowed, then the value the reset button restores.
    int lo, hi, def;
};

// A ducking setting: named stops, and a stepper while exact values show.
struct MasterTab::DuckSpec {
    K title, info;
    int MasterSettings::*field;
    Stops stops;
    const char* unit;
    // The step is what one press of the − or + button adds; the last value is the one the reset
    // restores.
    int lo, hi, step, def;
};

// One function card of the master bus: its texts and switch, what its
// header sums up and warns of, and its rows.
struct MasterTab::FunctionCard {
    // Serves as the card's object name and also goes into its CardSpec, so each card needs its
    // own.
    const char* name;
    Words title, description;
    K info;
    Words shortTitle;
    K status;
    // Plain function pointers, so the table entries can hold only lambdas that capture nothing;
    // all they need comes in as arguments.
    bool (*on)(const MasterSettings&);
    void (*setOn)(MasterSettings&, bool);
    QString (*summary)(const MasterSettings&);
    // The warning of the closed card; none: no warning.
    QString (*warning)(const std::optional<Report>&, const MasterSettings&, Lang) = nullptr;
    // While on: the ducking rows, or the first parameter's preset values
    // (when any) and the parameters.
    bool duck = false;
    // The choices write to the field of the first parameter, so a card that lists any must have at
    // least one entry in params.
    const char* choicesName = nullptr;
    QList<int> choices;
    std::vector<ParamSpec> params;
    // While off: a note in the body; none when not set.
    Words offNote;
};

namespace {

// The one source for both the named stops and the exact steppers, which therefore agree on title,
// unit and setting. Each default is also one of its row's stops, so a reset lands on a named
// value: -9 dB for the depth, 40 ms for the attack. Entries are filled by position, in the order
// of DuckSpec's fields.
const std::vector<MasterTab::DuckSpec>& duckRows() {
    static const std::vector<MasterTab::DuckSpec> rows{
        {K::duckDepth,
         K::helpDepth,
         &MasterSettings::depthDb,
         {{-3, K::wVerySoft}, {-6, K::wSoft}, {-9, K::wMid}, {-12, K::wStrong}, {-15, K::wVeryStrong}},
         "dB",
         -24,
         0,
         1,
         -9},
        {K::duckSpeed,
         K::helpSpeed,
         &MasterSettings::attackMs,
         {{10, K::wFastest}, {40, K::wNormal}, {100, K::wSlow}, {250, K::wSlowest}},
         "ms",
         5,
         500,
         5,
         40},
        {K::duckWait,
         K::helpWait,
         &MasterSettings::holdMs,
         {{100, K::wFew}, {300, K::wNormal}, {600, K::wMany}, {1000, K::wVeryMany}},
         "ms",
         0,
         3000,
         50,
         300},
        {K::duckReturn,
         K::helpReturn,
         &MasterSettings::releaseMs,
         {{300, K::wAbrupt}, {700, K::wNormal}, {1200, K::wSmooth}, {2000, K::wVerySmooth}},
         "ms",
         50,
         5000,
         50,
         700},
    };
    return rows;
}

// Built on first use and kept for the life of the program. buildCard() stores references to its
// entries in refreshers, so the table must stay static and must not be altered after that.
const std::vector<MasterTab::FunctionCard>& masterCards() {
    using S = MasterSettings;
    // Loudness has no switch of its own: a target of 0 means off. Switching off therefore forgets
    // the target, and switching on starts at -16, so -23 turned off and on comes back as -16. Its
    // range of -40 to -5 leaves 0 out, so the number field cannot switch the card off. The other
    // three cards have a separate flag and keep their values while off.
    static const std::vector<MasterTab::FunctionCard> cards{
        {.name = "mst.duck",
         .title = {"Muzica coboară când se vorbește", "Music lowers while speech plays",
                   "La música baja cuando se habla"},
         .description = {"Coboară nivelul muzicii pe durata vorbirii detectate în dialog.",
                         "Lowers the music level while speech is detected in the dialogue.",
                         "Baja el nivel de la música mientras se detecta habla en el diálogo."},
         .info = K::duckSummary,
         .shortTitle = {"Muzica sub dialog", "Music under dialogue", "Música bajo el diálogo"},
         .status = K::procDucking,
         .on = [](const S& s) { return s.duck; },
         .setOn = [](S& s, bool on) { s.duck = on; },
         .summary = [](const S& s) { return QString::number(s.depthDb) + QStringLiteral(" dB"); },
         .duck = true},
        {.name = "mst.bal",
         .title = {"Echilibru între dialog, muzică și efecte", "Balance between dialogue, music and effects",
                   "Equilibrio entre diálogo, música y efectos"},
         .description = {"Aduce muzica și efectele la o sonoritate aleasă față de dialog (în LU).",
                         "Brings music and effects to a chosen loudness relative to the dialogue (in LU).",
                         "Lleva la música y los efectos a una sonoridad elegida respecto al diálogo (en LU)."},
         .info = K::balanceHelp,
         .shortTitle = {"Echilibru între roluri", "Balance between roles", "Equilibrio entre roles"},
         .status = K::procBalance,
         .on = [](const S& s) { return s.balance; },
         .setOn = [](S& s, bool on) { s.balance = on; },
         .summary = [](const S& s) { return QStringLiteral("%1 / %2 LU").arg(s.balMusicLu).arg(s.balSfxLu); },
         .params =
             {{{"Muzică față de dialog", "Music vs dialogue", "Música vs diálogo"}, &S::balMusicLu, "LU", -30, 0, -12},
              {{"Efecte față de dialog", "Effects vs dialogue", "Efectos vs diálogo"},
               &S::balSfxLu,
               "LU",
               -30,
               0,
               -8}}},
        {.name = "mst.norm",
         .title = {"Sonoritatea mixului exportat", "Exported mix loudness", "Sonoridad de la mezcla exportada"},
         .description = {"Ridică sau coboară întregul mix la o sonoritate integrată țintă (LUFS). Nu e volumul de "
                         "ascultare.",
                         "Raises or lowers the whole mix to a target integrated loudness (LUFS). It is not the "
                         "listening volume.",
                         "Sube o baja toda la mezcla a una sonoridad integrada objetivo (LUFS). No es el volumen de "
                         "escucha."},
         .info = K::helpExport,
         .shortTitle = {"Sonoritate finală", "Final loudness", "Sonoridad final"},
         .status = K::procNorm,
         .on = [](const S& s) { return s.targetLufs != 0; },
         .setOn = [](S& s, bool on) { s.targetLufs = on ? -16 : 0; },
         .summary = [](const S& s) { return QString::number(s.targetLufs) + QStringLiteral(" LUFS"); },
         .warning = [](const std::optional<Report>& report, const S& s,
                       Lang lang) { return loudnessWarning(report, s, lang); },
         .choicesName = "targetSegments",
         .choices = {-14, -16, -23},
         .params = {{{"Țintă", "Target", "Objetivo"}, &S::targetLufs, "LUFS", -40, -5, -16}}},
        {.name = "mst.ceil",
         .title = {"Plafonul vârfurilor", "Peak ceiling", "Techo de picos"},
         .description = {"Împiedică vârfurile mixului să depășească plafonul ales (vârf adevărat, dBTP).",
                         "Keeps the mix peaks under the chosen ceiling (true peak, dBTP).",
                         "Impide que los picos de la mezcla superen el techo elegido (pico real, dBTP)."},
         .info = K::ceilingHelp,
         .shortTitle = {"Plafon de vârf", "Peak ceiling", "Techo de picos"},
         .status = K::procCeiling,
         .on = [](const S& s) { return s.limiterOn; },
         .setOn = [](S& s, bool on) { s.limiterOn = on; },
         .summary = [](const S& s) { return QString::number(s.ceilingDbtp) + QStringLiteral(" dBTP"); },
         .warning = [](const std::optional<Report>& report, const S& s,
                       Lang lang) { return ceilingWarning(s, overZero(report), lang); },
         .choicesName = "ceilingSegments",
         .choices = {-1, -2},
         .params = {{{"Plafon", "Ceiling", "Techo"}, &S::ceilingDbtp, "dBTP", -12, 0, -1}},
         .offNote = {"Fără plafon, vârfurile pot depăși 0 dBFS; un export pe 16/24 de biți le taie.",
                     "Without a ceiling, peaks can exceed 0 dBFS; a 16/24-bit export clips them.",
                     "Sin techo, los picos pueden superar 0 dBFS; una exportación de 16/24 bits los recorta."}},
    };
    return cards;
}

} // namespace

QWidget* MasterTab::masterParam(const ParamSpec& spec) {
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addWidget(new Caption(spec.title.in(state_.lang()), Tone::secondary, viewFont(12), true, row), 1); // wraps
    auto* edit = new ParamField(ParamFieldSpec{.lo = double(spec.lo),
                                               .hi = double(spec.hi),
                                               .step = 1,
                                               .fine = 1,
                                               .decimals = 0,
                                               .unit = QString::fromLatin1(spec.unit),
                                               .showSign = true,
                                               .lang = state_.lang(),
                                               .widthPx = 74,
                                               .ax = spec.title.in(state_.lang())},
                                row);
    auto* reset = new ResetButton(state_.lang(), true, row);
    reset->setSubject(spec.title.in(state_.lang()));
    h->addWidget(edit);
    h->addWidget(reset);
    const auto field = spec.field;
    auto* binding =
        EditBinding::bind(edit, state_.model(), kMaster, [this, field, lo = spec.lo, hi = spec.hi](double v) {
            // Rounded first, halves away from zero, then held to the range, so the model gets a
            // whole number within the limits. For the target, -16.5 becomes -17, and -3 becomes
            // -5.
            const int whole = std::clamp(int(NumFmt::roundHalfAway(v, 0)), lo, hi);
            write([field, whole](MasterSettings& m) { m.*field = whole; });
        });
    // The reset goes through the field's binding and not straight to write(), so the field and the
    // model are changed by one route. The binding is also the connection's context, which ends the
    // connection with it.
    connect(reset, &KeyButton::clicked, binding, [binding, def = spec.def] { binding->reset(def); });
    refreshers_.push_back([this, edit, reset, field, def = spec.def] {
        const int v = state_.model().master().*field;
        // A value being typed is left alone; otherwise a model change from elsewhere would
        // overwrite it halfway. The reset button is updated even then, and works only while the
        // setting differs from its default.
        if (!edit->editing()) edit->setValue(v);
        reset->setEnabled(v != def);
    });
    return row;
}

QWidget* MasterTab::exactStepper(const DuckSpec& spec) {
    // Short of room, the buttons and the field go under the title.
    auto* row = new QWidget(this);
    auto* split = new WrapRow(6, row);
    auto* h = new QHBoxLayout;
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    split->setLeading(new Caption(L(spec.title, state_.lang()), Tone::dim, viewFont(11), true, row)); // wraps
    split->setTrailing(h);
    auto* down = new KeyButton(KeyButtonSpec{.label = QStringLiteral("−"), .minWidthPx = 22, .compact = true}, row);
    auto* edit = new ParamField(ParamFieldSpec{.lo = double(spec.lo),
                                               .hi = double(spec.hi),
                                               .step = double(spec.step),
                                               .fine = 1,
                                               .decimals = 0,
                                               .unit = QString::fromLatin1(spec.unit),
                                               .lang = state_.lang(),
                                               .widthPx = 62,
                                               .ax = L(spec.title, state_.lang())},
                                row);
    auto* up = new KeyButton(KeyButtonSpec{.label = QStringLiteral("+"), .minWidthPx = 22, .compact = true}, row);
    auto* reset = new ResetButton(state_.lang(), true, row);
    reset->setSubject(L(spec.title, state_.lang()));
    h->addWidget(down);
    h->addWidget(edit);
    h->addWidget(up);
    h->addWidget(reset);
    const auto field = spec.field;
    // The same arrangement as in masterParam(): the field reports a number, which is rounded to a
    // whole one and written to the setting the table entry points at.
    auto* binding = EditBinding::bind(edit, state_.model(), kMaster, [this, field](double v) {
        const int whole = int(NumFmt::roundHalfAway(v, 0));
        write([field, whole](MasterSettings& m) { m.*field = whole; });
    });
    // Starts from the value in the model, not from the text in the field, and stops at the limits:
    // with an attack of 498 ms, a step of 5 gives 500, not 503. The result goes through the
    // binding, as a reset does.
    const auto stepBy = [this, binding, field, lo = spec.lo, hi = spec.hi](int delta) {
        const int v = state_.model().master().*field;
        binding->reset(std::clamp(v + delta, lo, hi));
    };
    connect(down, &KeyButton::clicked, binding, [stepBy, step = spec.step] { stepBy(-step); });
    connect(up, &KeyButton::clicked, binding, [stepBy, step = spec.step] { stepBy(step); });
    connect(reset, &KeyButton::clicked, binding, [binding, def = spec.def] { binding->reset(def); });
    refreshers_.push_back([this, edit, reset, field, def = spec.def] {
        const int v = state_.model().master().*field;
        // As in masterParam(), a field in use is not overwritten by a refresh.
        if (!edit->editing()) edit->setValue(v);
        reset->setEnabled(v != def);
    });
    return row;
}

// Adds a row of named stops for each ducking setting and, while exact values show, a second block
// with a stepper for each of them. Both write to the same settings, so a change made in one
// reaches the other at the next refresh.
void MasterTab::buildDuckRows(QVBoxLayout* body) {
    for (const DuckSpec& d : duckRows()) {
        const auto field = d.field;
        auto* row = new StopRow(
            state_, d.title, d.info, d.stops,
            [this, field](int v) { write([field, v](MasterSettings& s) { s.*field = v; }); }, this);
        row->setObjectName(QStringLiteral("stop.") + rawValue(d.title));
        // The space is part of the suffix, so a depth of -9 reads as -9 dB.
        const QString unit = QLatin1Char(' ') + QString::fromLatin1(d.unit);
        refreshers_.push_back([this, row, field, unit] {
            const int v = state_.model().master().*field;
            row->refresh(v, QString::number(v) + unit);
        });
        body->addWidget(row);
    }
    // Returning here is enough to leave the steppers out, since showExact is part of shape() and a
    // change of it builds the rows anew.
    if (!state_.showExact()) return;
    auto* exact = new QWidget(this);
    auto* es = new QVBoxLayout(exact);
    es->setContentsMargins(0, 0, 0, 0);
    es->setSpacing(4);
    for (const DuckSpec& d : duckRows()) es->addWidget(exactStepper(d));
    es->addWidget(new Caption(L(K::noteVad, state_.lang()), Tone::dim, viewFont(11), true, exact));
    body->addWidget(exact);
}

// Turns one table entry into a card. The entry must outlive the tab, because the refresher at the
// end keeps a reference to it; the entries of masterCards() do.
void MasterTab::buildCard(QVBoxLayout* stack, const FunctionCard& spec) {
    const Lang lang = state_.lang();
    const MasterSettings& m = state_.model().master();
    const QString name = QString::fromLatin1(spec.name);
    // The switch only writes the setting. Each card's on state has its own flag in shape(), so the
    // rows for the new state come with the tab that is built next and are not swapped here.
    auto* card = new ModuleCard(
        state_,
        insp::CardSpec{spec.title.in(lang), spec.description.in(lang), L(spec.info, lang), name,
                       spec.shortTitle.in(lang)},
        [this, setOn = spec.setOn](bool on) { write([setOn, on](MasterSettings& s) { setOn(s, on); }); }, this);
    card->setObjectName(name);
    if (QVBoxLayout* body = card->body()) {
        if (spec.on(m)) {
            if (spec.duck) buildDuckRows(body);
            if (!spec.choices.isEmpty()) {
                QStringList labels;
                // Labels and values are made from one list in one order, so the index the switch
                // reports picks the value: for the target, index 2 is labelled −23 and writes -23.
                for (int v : spec.choices) labels << minus(v);
                auto* seg = new Segmented(SegmentedSpec{labels}, this);
                seg->setObjectName(QString::fromLatin1(spec.choicesName));
                seg->setAccessibleName(spec.title.in(lang));
                // The switch and the number field made below share this setting, so each follows
                // what is chosen in the other.
                const auto field = spec.params.front().field;
                connect(seg, &Segmented::chosen, this, [this, values = spec.choices, field](int i) {
                    write([field, v = values.value(i)](MasterSettings& s) { s.*field = v; });
                });
                refreshers_.push_back([this, seg, values = spec.choices, field] {
                    // Looked up from the model each time and not remembered from the click, so a
                    // target of -23 typed in the field selects the third segment too.
                    seg->setSelected(Segmented::indexOf(values, state_.model().master().*field));
                });
                body->addWidget(seg, 0, Qt::AlignLeft);
            }
            for (const ParamSpec& p : spec.params) body->addWidget(masterParam(p));
        } else if (spec.offNote.ro) {
            body->addWidget(new Caption(spec.offNote.in(lang), Tone::warn, viewFont(11), true, this));
        }
        // Added whether the card is on or off; masterStatus() decides at each refresh if there is
        // anything to show.
        body->addWidget(statusLine(int(spec.status)));
    }
    // Registered even without a body, because a closed card still shows its state, summary and
    // warning in the header. The warning depends on the current report and so is worked out at
    // each refresh; a card with no warning function passes an empty text.
    refreshers_.push_back([this, card, &spec] {
        const MasterSettings& s = state_.model().master();
        const QString warning =
            spec.warning ? spec.warning(state_.model().currentReport(), s, state_.lang()) : QString();
        card->refresh(spec.on(s), spec.summary(s), warning);
    });
    stack->addWidget(card);
}

void MasterTab::buildCards(QVBoxLayout* stack) {
    // The order of the table is the order of the cards on the tab.
    for (const FunctionCard& spec : masterCards()) buildCard(stack, spec);
}

void MasterTab::buildResult(QVBoxLayout* stack) {
    const Lang lang = state_.lang();
    auto* section = new FoldSection(state_, QStringLiteral("sec.result"), L(K::resultTitle, lang), true, 0, 0, this);
    section->setObjectName(QStringLiteral("sec.result"));
    // Stays null when the section has no body, and the refresher below tests for that; the summary
    // in the header is updated in both cases.
    ResultBlock* block = nullptr;
    if (QVBoxLayout* body = section->body()) {
        block = new ResultBlock(state_, this);
        block->setObjectName(QStringLiteral("resultBlock"));
        body->addWidget(block);
    }
    refreshers_.push_back([this, section, block] {
        section->header()->setSummary(resultSummary(state_.model().currentReport(), state_.lang()));
        // The block's labels hold fixed texts, so it makes them anew at each refresh instead of
        // changing them.
        if (block) block->rebuild();
    });
    stack->addWidget(section);
}

// Runs the closures in the order build() registered them. They hold plain pointers to widgets that
// belong to this tab, so such a widget must not be deleted while the tab lives. A change in which
// widgets exist goes through shape() and a new tab, not through here.
void MasterTab::refresh() {
    for (const auto& r : refreshers_) r();
}

} // namespace zuvo::app::insp
