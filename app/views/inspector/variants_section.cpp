/*
 * Builds one track's list of saved processing variants and the box that compares them by ear, then
 * keeps both current in place. The constructor makes the widgets once, and the parts with changing
 * content leave a function in refreshers_ that writes the track's present values into them;
 * refresh() looks the track up by id and runs these functions in order. Clicks go the other way:
 * applying, updating, deleting or saving a variant edits a copy of the track and commits it to the
 * model. The compare buttons drive the model's Audition instead, and its changed signal leads back
 * to refresh(). When the fold has no body, just the header summary is kept up to date.
 */
#include "views/inspector/variants_section.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "controls/icons.h"
#include "controls/info_button.h"
#include "controls/key_button.h"
#include "controls/segmented.h"
#include "model/audition.h"
#include "model/project_model.h"
#include "model/transport.h"
#include "shell/theme/surface.h"
#include "shell/theme/typo.h"
#include "views/common/flow_layout.h"
#include "views/common/view_fonts.h"
#include "views/common/window_state.h"
#include "views/inspector/parts.h"
#include "views/inspector/variants_texts.h"

namespace zuvo::app::insp {

namespace {

// A symbol of the icon set in a tone, `sidePx` square.
class Mark : public QWidget {
public:
    // The 3 extra pixels leave a 1.5 px margin on each side for the symbol's smoothed edges. A
    // mark of 11 is a 14 px square widget, and paintEvent takes the 3 off again to draw at 11.
    Mark(int sidePx, QWidget* parent) : QWidget(parent) { setFixedSize(sidePx + 3, sidePx + 3); }
    void set(const QString& symbol, Tone tone) {
        // Refreshes call this with the same values again and again, so a repaint is asked for just
        // when something differs.
        if (symbol == symbol_ && tone == tone_) return;
        symbol_ = symbol;
        tone_ = tone;
        update();
    }
    QString symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent*) override {
        // A mark has no symbol until its first set(), and paints nothing until then. The tone is
        // turned into a colour at paint time, so the palette in force at that moment is used.
        if (symbol_.isEmpty()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double side = width() - 3;
        Icons::paint(painter, symbol_, QRectF(1.5, (height() - side) / 2, side, side),
                     toneColor(tone_, themePalette(this)));
    }

private:
    QString symbol_;
    Tone tone_ = Tone::dim;
};

// A menu item drawn in the warning colour (a destructive action).
class DangerItem : public QLabel {
public:
    // The label is made without a parent: the QWidgetAction it is handed to takes ownership. It
    // keeps plain pointers to that action and to the menu, and deletes neither.
    DangerItem(const QString& text, QAction* action, QMenu* menu) : QLabel(text), action_(action), menu_(menu) {
        setTextFormat(Qt::PlainText);
        setContentsMargins(20, 4, 20, 4);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        const Palette pal = themePalette(menu_);
        QPalette p = palette();
        // QLabel draws its text in WindowText, so changing that role is enough to colour the item
        // and leave the drawing to the base class.
        p.setColor(QPalette::WindowText, pal.warn);
        setPalette(p);
        // The hover fill has to come before QLabel::paintEvent, or it would cover the text. Its
        // painter ends with this block, before the base class opens its own on the same widget.
        if (underMouse()) {
            QPainter painter(this);
            painter.fillRect(rect(), menu_->palette().color(QPalette::Highlight).lighter(170));
        }
        QLabel::paintEvent(event);
    }
    // The hover state is read while painting, so entering and leaving must each ask for a repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    // A widget inside a menu receives the mouse itself, so the closing and triggering that a plain
    // item gets from QMenu are done here. Other buttons are ignored and leave the menu open.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        menu_->close();
        action_->trigger();
    }

private:
    QAction* action_;
    QMenu* menu_;
};

// The comparison box: well fill and a line outline with the palette's corners.
class Box : public QWidget {
public:
    explicit Box(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette pal = themePalette(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the middle of the 1 px pen on pixel centres, which keeps the
        // straight edges sharp and inside the widget. A box 100 px wide gets an outline from 0.5
        // to 99.5.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), pal.cornerPx, pal.cornerPx);
        painter.fillPath(path, pal.well);
        painter.setPen(QPen(pal.line, 1));
        painter.drawPath(path);
    }
};

} // namespace

// The widgets of one row and the id of the variant it shows now. Widgets belong to their Qt
// parents; the struct itself is on the heap because the click handlers and refreshers keep its
// address. variantId is empty until a refresh first shows the row.
struct VariantsSection::Row {
    QWidget* widget;
    Mark* mark;
    Caption* name;
    Caption* badge;
    KeyButton* apply;
    QToolButton* more;
    QString variantId;
};

// Only the track's id is kept, not the reference: later reads fetch the track from the model, so
// the caller's object need not outlive the constructor.
VariantsSection::VariantsSection(WindowState& state, const Track& track, QWidget* parent)
    : QWidget(parent), state_(state), id_(track.id) {
    setObjectName(QStringLiteral("variantsSection"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    const Lang lang = state.lang();
    const QString title = t3(lang, "Variante", "Variants", "Variantes");
    fold_ = new FoldSection(state, QStringLiteral("sec.variants"), title, false, 18, 8, this);
    stack->addWidget(fold_);
    // Registered before the body is tested, so the summary in the header follows the track even
    // when no rows are built.
    refreshers_.push_back([this](const Track& t) { fold_->header()->setSummary(variantsSummary(t, state_.lang())); });
    if (QVBoxLayout* body = fold_->body()) {
        QWidget* owner = body->parentWidget();
        body->setContentsMargins(18, 0, 0, 10);
        // The track line and the explanation.
        auto* line = new QHBoxLayout;
        auto* trackLine = new Caption(QString(), Tone::dim, Typo::help(), true, owner);
        trackLine->setObjectName(QStringLiteral("variantsTrack"));
        line->addWidget(trackLine, 1);
        line->addWidget(new InfoButton(
            t3(lang,
               "O variantă păstrează reglajele de procesare ale ACESTEI piste (fără copii ale audio-ului). Nu e "
               "presetul mixului (Master) și nu e o versiune întoarsă în Resolve. Comparația ascultă 20 s de la "
               "cursor, doar această pistă, cu sonoritatea egalată; nu schimbă exportul, care folosește mereu "
               "reglajele curente.",
               "A variant keeps the processing settings of THIS track (no audio copies). It is not the mix preset "
               "(Master) and not a version returned to Resolve. The comparison plays 20 s from the cursor, this track "
               "only, level-matched; it does not change the export, which always uses the current settings.",
               "Una variante guarda los ajustes de procesado de ESTA pista (sin copias del audio). No es el preset "
               "de la mezcla (Master) ni una versión devuelta a Resolve. La comparación reproduce 20 s desde el "
               "cursor, solo esta pista, con nivel igualado; no cambia la exportación, que usa siempre los ajustes "
               "actuales."),
            InfoButton::nameFor(title, lang), owner));
        body->addLayout(line);
        // The name is read from the track on each refresh, so a renamed track shows its new name
        // without a rebuild.
        refreshers_.push_back([this, trackLine](const Track& t) {
            const Lang l = state_.lang();
            trackLine->setText(t3(l, "Reglajele pistei «", "Settings of track “", "Ajustes de la pista «") +
                               t.trackName(l) + t3(l, "»", "”", "»"));
        });
        // buildRows and buildBox append to the body's layout themselves, so the order of these
        // calls is the order on screen: track line, variants, save button, comparison box.
        buildRows(owner);
        save_ = new KeyButton(KeyButtonSpec{.label = t3(lang, "Salvează reglajele curente ca variantă",
                                                        "Save current settings as a variant",
                                                        "Guardar los ajustes actuales como variante"),
                                            .minWidthPx = 40,
                                            .compact = true,
                                            .wrap = true},
                              owner);
        save_->setObjectName(QStringLiteral("variantSave"));
        body->addWidget(save_, 0, Qt::AlignLeft);
        connect(save_, &KeyButton::clicked, this, &VariantsSection::saveVariant);
        // nextVariantName gives an empty name when it has none to offer, and the button is then
        // disabled. saveVariant asks the same function again at the click.
        refreshers_.push_back(
            [this](const Track& t) { save_->setEnabled(!nextVariantName(t, state_.lang()).first.isEmpty()); });
        buildBox(owner);
    }
    connect(&state.model().audition(), &Audition::changed, this, &VariantsSection::refresh);
    // Must come after the refreshers are registered: the captions were made with empty text, and
    // this first run fills them and hides the rows that have no variant.
    refresh();
}

// Gives null for an index out of range, and for every index when the body was not built. A row
// that is hidden now still returns its button.
KeyButton* VariantsSection::applyButton(int row) const {
    return row >= 0 && row < int(rows_.size()) ? rows_[row]->apply : nullptr;
}

QToolButton* VariantsSection::menuButton(int row) const {
    return row >= 0 && row < int(rows_.size()) ? rows_[row]->more : nullptr;
}

// Makes all kRows rows at once and lets the refresher show as many as there are variants, so
// adding or deleting one creates no widgets. With two variants, rows 0 and 1 show and the others
// hide. The owner's layout must be the body's QVBoxLayout, since the list is appended to it.
void VariantsSection::buildRows(QWidget* owner) {
    const Lang lang = state_.lang();
    auto* body = qobject_cast<QVBoxLayout*>(owner->layout());
    auto* list = new QVBoxLayout;
    list->setSpacing(6);
    for (int i = 0; i < kRows; ++i) {
        auto* row = new Row{};
        row->widget = new QWidget(owner);
        row->widget->setObjectName(QStringLiteral("variantRow%1").arg(i));
        auto* h = new QHBoxLayout(row->widget);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        row->mark = new Mark(11, row->widget);
        row->name = new Caption(QString(), Tone::text, Typo::label(), true, row->widget);
        row->badge = new Caption(t3(lang, "în uz", "in use", "en uso"), Tone::dim, Typo::help(), false, row->widget);
        // Keeps the layout from squeezing the badge below its text when the name beside it is
        // long; 2 px are spare.
        row->badge->setMinimumWidth(row->badge->fontMetrics().horizontalAdvance(row->badge->text()) + 2);
        row->apply =
            new KeyButton(KeyButtonSpec{.label = t3(lang, "Aplică pe pistă", "Apply to track", "Aplicar a la pista"),
                                        .minWidthPx = 40,
                                        .compact = true,
                                        .help = t3(lang,
                                                   "Pune reglajele variantei pe pistă (anulezi cu Ctrl+Z). Schimbă "
                                                   "sunetul pistei și exportul.",
                                                   "Put this variant's settings on the track (undo with Ctrl+Z). "
                                                   "Changes the track sound and the export.",
                                                   "Aplica los ajustes de la variante a la pista (deshacer con "
                                                   "Ctrl+Z). Cambia el sonido de la pista y la exportación."),
                                        .wrap = true},
                          row->widget);
        row->more = new QToolButton(row->widget);
        row->more->setText(QStringLiteral("⋯"));
        row->more->setAutoRaise(true);
        row->more->setPopupMode(QToolButton::InstantPopup);
        // The text colour is fixed into the style sheet here, so unlike the painted marks it does
        // not follow a later palette change. The second rule removes the arrow that a button with
        // a menu would draw beside the dots.
        row->more->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; } QToolButton::menu-indicator { image: none; width: 0px; }")
                .arg(state_.pal().text.name()));
        row->more->setToolTip(t3(lang, "Mai multe acțiuni", "More actions", "Más acciones"));
        auto* menu = new QMenu(row->more);
        QAction* update = menu->addAction(t3(lang, "Actualizează cu reglajele curente", "Update with current settings",
                                             "Actualizar con los ajustes actuales"));
        // A plain menu action has no text colour of its own, so the delete entry carries a widget
        // that draws it. The text is set on the action too, and the label takes it from there.
        auto* remove = new QWidgetAction(menu);
        remove->setText(t3(lang, "Șterge varianta (doar reglajele)", "Delete variant (settings only)",
                           "Eliminar variante (solo ajustes)"));
        remove->setDefaultWidget(new DangerItem(remove->text(), remove, menu));
        menu->addAction(remove);
        row->more->setMenu(menu);
        h->addWidget(row->mark);
        h->addWidget(row->name, 1);
        h->addWidget(row->badge);
        h->addStretch(0);
        h->addWidget(row->apply);
        h->addWidget(row->more);
        list->addWidget(row->widget);
        // The operations run after the menu has closed and name the variant
        // the row shows at that moment.
        connect(row->apply, &KeyButton::clicked, this, [this, row] { apply(row->variantId); });
        connect(
            update, &QAction::triggered, this, [this, row] { updateVariant(row->variantId); }, Qt::QueuedConnection);
        connect(
            remove, &QAction::triggered, this, [this, row] { deleteVariant(row->variantId); }, Qt::QueuedConnection);
        rows_.push_back(row);
        refreshers_.push_back([this, row, i](const Track& t) {
            const auto& vs = t.variants;
            const bool shown = vs && i < int(vs->size());
            row->widget->setVisible(shown);
            // A hidden row keeps the id and texts of the variant it last showed. That is harmless
            // to the handlers, because a hidden button cannot be clicked, and the id is written
            // again before the row is of use.
            if (!shown) return;
            const ProcVariant& v = (*vs)[i];
            // One variant is in use; another of the same settings would
            // change nothing when applied.
            const bool used = usedVariant(t) == i;
            row->variantId = v.id;
            row->mark->set(used ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle"),
                           used ? Tone::accent : Tone::dim);
            const QString name = v.shownName(state_.lang());
            row->name->setText(name);
            row->badge->setVisible(used);
            // The badge and the button follow different tests. If variants 0 and 1 hold the same
            // settings and usedVariant gives 0, row 1 has no badge, yet its button is disabled as
            // well.
            row->apply->setEnabled(!variantInUse(t, v));
            // A screen reader tells the rows' buttons apart by the variant.
            KeyButtonSpec spec = row->apply->spec();
            spec.name = spec.label + QStringLiteral(" · ") + name;
            // The spec is set again only when the name changed, so an ordinary refresh leaves the
            // button alone.
            if (spec.name != row->apply->spec().name) row->apply->setSpec(std::move(spec));
            row->more->setAccessibleName(row->more->toolTip() + QStringLiteral(" · ") + name);
        });
    }
    body->addLayout(list);
    // Frees the Row structs, which have no Qt parent. The list is captured by value because
    // destroyed is emitted from a base class destructor, when rows_ is already gone. The
    // connection must come after the loop, or the copy would lack rows.
    connect(this, &QObject::destroyed, [rows = rows_] {
        for (Row* r : rows) delete r;
    });
}

// Builds the widgets of all the box's states at once; the refresher at the end picks what is
// visible. The widgets are locals, kept alive by their Qt parents and reached later through the
// pointers the lambdas copy.
void VariantsSection::buildBox(QWidget* owner) {
    const Lang lang = state_.lang();
    auto* body = qobject_cast<QVBoxLayout*>(owner->layout());
    auto* box = new Box(owner);
    box->setObjectName(QStringLiteral("compareBox"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(6);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* title = new Caption(t3(lang, "Ascultare comparativă", "Comparative listening", "Escucha comparativa"),
                              Tone::text, Typo::label(), false, box);
    title->setMinimumWidth(title->fontMetrics().horizontalAdvance(title->text()) + 2);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    v->addLayout(titleRow);
    // The state on a line of its own under the title, wrapping when long.
    auto* stateRow = new QHBoxLayout;
    stateRow->setSpacing(6);
    auto* stateMark = new Mark(11, box);
    auto* stateText = new Caption(QString(), Tone::dim, Typo::help(), true, box);
    stateText->setObjectName(QStringLiteral("compareState"));
    stateRow->addWidget(stateMark, 0, Qt::AlignTop);
    stateRow->addWidget(stateText, 1);
    v->addLayout(stateRow);

    // Made without labels, as the candidates are known only once a comparison is prepared; the
    // refresher supplies them.
    candidates_ = new Segmented(SegmentedSpec{.compact = true, .wrap = true}, box);
    candidates_->setObjectName(QStringLiteral("compareCandidates"));
    candidates_->setAccessibleName(title->text());
    v->addWidget(candidates_, 0, Qt::AlignLeft);
    Audition& audition = state_.model().audition();
    connect(candidates_, &Segmented::chosen, this, [this, &audition](int i) {
        const auto& items = audition.items();
        // The index refers to the audition's items at the time of the click, in the order the
        // labels were built from them. The range test covers a list that has become shorter since
        // the labels were drawn.
        if (i >= 0 && i < int(items.size())) audition.select(items[i].id, state_.model().transport().listenDb());
    });

    // Short of room, the buttons go onto further lines.
    auto* buttons = new QWidget(box);
    auto* bh = new FlowLayout(8, 0, buttons);
    bh->setContentsMargins(0, 0, 0, 0);
    auto* play = new KeyButton(KeyButtonSpec{.minWidthPx = 70, .compact = true}, buttons);
    play->setObjectName(QStringLiteral("comparePlay"));
    auto* again = new KeyButton(KeyButtonSpec{.label = t3(lang, "Actualizează", "Refresh", "Actualizar"),
                                              .minWidthPx = 40,
                                              .compact = true,
                                              .help = t3(lang, "Pregătește din nou comparația cu reglajele curente",
                                                         "Prepare the comparison again with the current settings",
                                                         "Preparar de nuevo la comparación con los ajustes actuales")},
                                box);
    again->setObjectName(QStringLiteral("compareRefresh"));
    auto* close =
        new KeyButton(KeyButtonSpec{.icon = QStringLiteral("xmark"),
                                    .minWidthPx = 24,
                                    .compact = true,
                                    .help = t3(lang, "Închide comparația", "Close comparison", "Cerrar comparación")},
                      box);
    close->setObjectName(QStringLiteral("compareClose"));
    bh->addWidget(play);
    bh->addWidget(again);
    bh->addWidget(close);
    v->addWidget(buttons);
    auto* note = new Caption(QString(), Tone::dim, Typo::help(), true, box);
    note->setObjectName(QStringLiteral("compareNote"));
    v->addWidget(note);

    auto* prepare =
        new KeyButton(KeyButtonSpec{.label = t3(lang, "Pregătește (20 s de la cursor)", "Prepare (20 s from cursor)",
                                                "Preparar (20 s desde el cursor)"),
                                    .icon = QStringLiteral("waveform"),
                                    .minWidthPx = 40,
                                    .compact = true,
                                    .wrap = true},
                      box);
    prepare->setObjectName(QStringLiteral("comparePrepare"));
    v->addWidget(prepare, 0, Qt::AlignLeft);
    auto* error = new Caption(QString(), Tone::warn, Typo::help(), true, box);
    error->setObjectName(QStringLiteral("compareError"));
    v->addWidget(error);
    body->addWidget(box);

    ProjectModel& model = state_.model();
    // Shared by the first preparation and by the refresh button. It fetches the track at the
    // click, so the comparison uses the settings of that moment; if the track is gone, nothing
    // happens.
    const auto prepareNow = [this, &model, &audition] {
        if (const auto t = current()) audition.prepare(model, *t);
    };
    connect(prepare, &KeyButton::clicked, this, prepareNow);
    connect(again, &KeyButton::clicked, this, prepareNow);
    connect(play, &KeyButton::clicked, this, [&model, &audition] { audition.toggle(model); });
    connect(close, &KeyButton::clicked, this, [&audition] { audition.close(); });

    // Widget pointers are captured by value because this runs long after buildBox has returned;
    // the audition is captured by reference and must outlive the section. The language is read
    // afresh on each run.
    refreshers_.push_back([=, this, &audition](const Track& t) {
        const Lang l = state_.lang();
        const CompareInputs in = compareInputs(audition, t, l);
        const CompareState cs = compareState(in, l);
        stateMark->set(cs.symbol, cs.outdated ? Tone::warn : Tone::dim);
        stateText->setText(cs.text);
        stateText->setTone(cs.outdated ? Tone::warn : Tone::dim);
        // Three cases follow. Another track or none is held: only the prepare button is offered.
        // This track is held but busy: neither that button nor the choices show, just the state
        // line. This track is held and ready: candidates, buttons and note appear.
        const bool choosing = in.holdsTrack && !in.busy;
        candidates_->setVisible(choosing);
        buttons->setVisible(choosing);
        note->setVisible(choosing);
        if (choosing) {
            QStringList labels;
            for (const Audition::Item& item : audition.items()) labels << candidateLabel(item.id, audition.items(), l);
            // Replacing the spec only when the labels differ leaves the control alone during the
            // refreshes that each audition change causes, such as play and pause.
            if (candidates_->spec().labels != labels)
                candidates_->setSpec(SegmentedSpec{.labels = labels, .compact = true, .wrap = true});
            const auto& items = audition.items();
            const auto it = std::find_if(items.begin(), items.end(),
                                         [&](const Audition::Item& i) { return i.id == audition.selected(); });
            // The selection is shown by position: if the selected id is the second item, the index
            // is 1. An id that is not among the items leaves no segment selected.
            candidates_->setSelected(it == items.end() ? std::nullopt : std::optional<int>(int(it - items.begin())));
            play->setLabel(audition.playing() ? t3(l, "Pauză", "Pause", "Pausa")
                                              : t3(l, "Ascultă", "Listen", "Escuchar"));
            play->setIcon(audition.playing() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
            note->setText(compareNote(audition.matched(), audition.windowSeconds(), l));
            note->setTone(audition.matched() ? Tone::dim : Tone::warn);
        }
        prepare->setVisible(!in.holdsTrack);
        // The audition serves the whole model, so its error is shown only in the section of the
        // track it was prepared for. This does not depend on the cases above: an error can stand
        // beside the prepare button.
        const bool failed = audition.trackID() == t.id && audition.error();
        error->setVisible(failed);
        if (failed) error->setText(humanError(namingTrack(*audition.error(), state_.model().tracks(), l), l));
    });
}

// Returns a copy, so changes to it reach the model only through a commit. Empty once no track has
// this id, for example after the track was removed while the section still exists.
std::optional<Track> VariantsSection::current() const {
    for (const Track& t : state_.model().tracks())
        if (t.id == id_) return t;
    return std::nullopt;
}

// The one way the variant operations write to the model. The edit works on a fresh copy and the
// whole track is then committed as one change. The edit runs before this returns, so callers may
// capture by reference; it cannot cancel the commit by returning early.
void VariantsSection::change(const std::function<void(Track&)>& edit) {
    auto t = current();
    if (!t) return;
    edit(*t);
    state_.model().commit(Change::edit(*t));
}

// Copies the variant's settings onto the track. The list of variants is left as it is, so the
// settings the track had before are kept only if some variant holds them.
void VariantsSection::apply(const QString& variantId) {
    change([&](Track& t) {
        if (!t.variants) return;
        for (const ProcVariant& v : *t.variants)
            if (v.id == variantId) {
                t.proc = v.proc;
                return;
            }
    });
}

// The reverse of apply: the track's settings overwrite those in the variant. Its id, name and
// place in the list stay, so the row keeps its position.
void VariantsSection::updateVariant(const QString& variantId) {
    change([&](Track& t) {
        if (!t.variants) return;
        for (ProcVariant& v : *t.variants)
            if (v.id == variantId) {
                // Takes effectiveProc() rather than the proc field, as saveVariant does, so both
                // ways of filling a variant store the same thing.
                v.proc = t.effectiveProc();
                return;
            }
    });
}

void VariantsSection::deleteVariant(const QString& variantId) {
    change([&](Track& t) {
        if (!t.variants) return;
        std::erase_if(*t.variants, [&](const ProcVariant& v) { return v.id == variantId; });
        // A track without variants has the field unset, not an empty list. Deleting the only
        // variant therefore resets it, and saveVariant creates the list again when the next one is
        // stored.
        if (t.variants->empty()) t.variants.reset();
    });
}

// The id and name are worked out inside the edit, from the very copy that receives the variant, so
// they match the list as it is at the click. The new variant goes to the end and takes the next
// free row.
void VariantsSection::saveVariant() {
    change([&](Track& t) {
        const auto [id, name] = nextVariantName(t, state_.lang());
        if (id.isEmpty()) return;
        if (!t.variants) t.variants.emplace();
        t.variants->push_back(ProcVariant{id, name, t.effectiveProc()});
    });
}

// All refreshers get the same copy of the track, so the rows, the save button and the box agree
// with each other. If the track no longer exists, the section keeps what it last showed.
void VariantsSection::refresh() {
    const auto t = current();
    if (!t) return;
    for (const auto& r : refreshers_) r(*t);
}

} // namespace zuvo::app::insp
