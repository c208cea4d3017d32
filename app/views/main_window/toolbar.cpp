/*
 * Builds two complete rows of the same controls, one full and one compact, and shows the one that
 * suits the current width. Clicks act on the project model, its transport or the window state, and
 * the rows keep no copy of what they show. The toolbar listens to the change signals of those
 * objects and answers with a refresh, which rewrites the content of both rows and then measures
 * the full one to choose again. Playhead movement takes a shorter path that leaves the choice of
 * row alone.
 */
#include "views/main_window/toolbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "controls/control.h"
#include "controls/icons.h"
#include "controls/key_button.h"
#include "controls/level_slider.h"
#include "controls/param_field.h"
#include "model/exporter.h"
#include "model/mix_export.h"
#include "model/project_import.h"
#include "model/project_model.h"
#include "model/render_results.h"
#include "model/transport.h"
#include "model/video_part.h"
#include "views/common/window_state.h"
#include "views/common/window_texts.h"
#include "views/main_window/compare_control.h"
#include "views/main_window/toolbar_parts.h"
#include "views/main_window/toolbar_rules.h"

namespace zuvo::app {

namespace {

// Faces are 8 apart: every item keeps a 3-pixel outset on each side.
constexpr int kItemSpacing = 8 - 2 * Control::kOutsetPx;
constexpr double kListenLo = -30;
constexpr double kListenHi = 0;
constexpr int kListenMinPx = 40; // the compact row's slider at its narrowest

// The outset is added to the width only, so the icon keeps the same side gaps as the buttons while
// its height is just the icon's box.
class ListenIcon : public QWidget {
public:
    explicit ListenIcon(QWidget* parent) : QWidget(parent) {
        setFixedSize(Icons::boxPx(12) + 2 * Control::kOutsetPx, Icons::boxPx(12));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const int side = Icons::boxPx(12);
        Icons::paint(painter, QStringLiteral("speaker.wave.2"),
                     QRectF(Control::kOutsetPx, (height() - side) / 2.0, side, side), themePalette(this).dim);
    }
};

// The model goes in as a parameter, not as a capture: a coroutine keeps its parameters in its own
// frame, while captures live in the lambda object, a temporary that is gone once this statement
// ends.
void exportInBackground(ProjectModel& model) {
    // Not awaited here: the button returns at once while the export runs.
    [](ProjectModel* m) -> QCoro::Task<> { co_await m->exporter().exportMix(); }(&model);
}

} // namespace

// Creates the items, lays them out in reading order, connects them and lets refresh fill in
// labels, tooltips and states. The row keeps a reference to the window state, which therefore has
// to outlive it.
ToolbarRow::ToolbarRow(WindowState& state, bool compact, QWidget* parent)
    : QWidget(parent), state_(state), compact_(compact), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(kItemSpacing);
    ProjectModel& model = state_.model();

    mark_ = new MarkItem(this);
    import_ = button(QStringLiteral("plus"), compact ? 26 : 60);
    open_ = button(QStringLiteral("folder"), 26);
    save_ = button(QStringLiteral("square.and.arrow.down"), 26);
    // Zero margins and the row's own spacing make whatever is put into the slot stand as if it
    // were placed directly in the row.
    videoSlot_ = new QWidget(this);
    auto* videoRow = new QHBoxLayout(videoSlot_);
    videoRow->setContentsMargins(0, 0, 0, 0);
    videoRow->setSpacing(kItemSpacing);
    clear_ = button(QStringLiteral("trash"), 26);
    toStart_ = button(QStringLiteral("backward.end.fill"), 26);
    play_ = button(QStringLiteral("play.fill"), compact ? 28 : 70);
    time_ = new TimeReadout(this);
    compare_ = new CompareControl(state_, compact, this);
    preview_ = button(QStringLiteral("scope"), 40);
    fromCursor_ = button(QStringLiteral("arrow.triangle.2.circlepath"), 26);
    listenIcon_ = new ListenIcon(this);
    LevelSliderSpec sliderSpec;
    sliderSpec.lo = kListenLo;
    sliderSpec.hi = kListenHi;
    sliderSpec.step = 1;
    sliderSpec.fine = 0.1;
    sliderSpec.defaultValue = 0;
    listenSlider_ = new LevelSlider(state_.settings(), sliderSpec, this);
    listenSlider_->setFixedWidth(78 + 2 * Control::kOutsetPx);
    // setFixedWidth has just pinned both bounds to 78 + 6 = 84 pixels. Lowering the minimum
    // afterwards leaves the maximum in place, so the compact slider ranges from 46 to 84; in the
    // opposite order the fixed width would win.
    if (compact) {
        // The narrowest window holds every item only when the slider gives
        // way; the switch, the buttons and the readouts stay whole.
        listenSlider_->setMinimumWidth(kListenMinPx + 2 * Control::kOutsetPx);
        listenSlider_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    listenField_ = new ParamField({}, this);
    export_ = button(QStringLiteral("square.and.arrow.up"), 40);
    send_ = button(QStringLiteral("arrow.up.forward.app"), 60);
    inspector_ = button(QStringLiteral("sidebar.right"), 26);
    settings_ = button(QStringLiteral("gearshape"), 26);

    row_->addWidget(mark_);
    row_->addWidget(new GroupDivider(this));
    for (QWidget* w : {static_cast<QWidget*>(import_), static_cast<QWidget*>(open_), static_cast<QWidget*>(save_),
                       videoSlot_, static_cast<QWidget*>(clear_)})
        row_->addWidget(w);
    row_->addWidget(new GroupDivider(this));
    row_->addWidget(toStart_);
    row_->addWidget(play_);
    row_->addWidget(time_);
    row_->addWidget(new GroupDivider(this));
    row_->addWidget(compare_);
    // The stretch takes up all spare width, which keeps the file, transport and compare groups at
    // the left and the rest at the right edge.
    row_->addStretch(1);
    row_->addSpacing(4);
    for (QWidget* w : std::initializer_list<QWidget*>{preview_, fromCursor_, listenIcon_, listenSlider_, listenField_,
                                                      export_, send_, inspector_, settings_})
        row_->addWidget(w);

    connect(import_, &KeyButton::clicked, &model, [this] { importPanel(state_.model(), state_.lang()); });
    connect(open_, &KeyButton::clicked, &model, &ProjectModel::openProject);
    connect(save_, &KeyButton::clicked, &model, &ProjectModel::saveProject);
    connect(clear_, &KeyButton::clicked, this, [this] { state_.model().confirmAndClear(state_.lang()); });
    connect(toStart_, &KeyButton::clicked, this, [this] { state_.model().transport().seek(0, true); });
    // A start that is still pending counts as playing, so a second click before the sound begins
    // cancels it instead of asking for play again.
    connect(play_, &KeyButton::clicked, this, [this] {
        ProjectModel& m = state_.model();
        if (!m.transport().playing() && !m.transport().playPending()) m.play();
        else m.transport().stop();
    });
    connect(preview_, &KeyButton::clicked, this, [this] { state_.model().setPreview(!state_.model().preview()); });
    connect(fromCursor_, &KeyButton::clicked, &model, &ProjectModel::previewFromCursor);
    // The slider and the field edit the same transport level, and refresh reads it back into both,
    // so neither needs to know of the other.
    connect(listenSlider_, &LevelSlider::valueEdited, &model.transport(), &parts::Transport::setListenDb);
    connect(listenField_, &ParamField::valueEdited, &model.transport(), &parts::Transport::setListenDb);
    connect(export_, &KeyButton::clicked, this, [this] { exportInBackground(state_.model()); });
    // The callback is optional: while it is empty a click does nothing, and refresh passes its
    // presence to the rules that show and enable this button.
    connect(send_, &KeyButton::clicked, this, [this] {
        if (state_.sendToResolve) state_.sendToResolve();
    });
    connect(inspector_, &KeyButton::clicked, this, [this] { state_.setInspHidden(!state_.inspHidden()); });
    connect(settings_, &KeyButton::clicked, this, [this] {
        if (state_.openSettings) state_.openSettings();
    });
    // Has to come last, since refresh touches nearly every item created above.
    refresh();
}

KeyButton* ToolbarRow::button(const QString& icon, double minWidthPx) {
    KeyButtonSpec spec;
    spec.icon = icon;
    spec.minWidthPx = minWidthPx;
    return new KeyButton(spec, this);
}

QString ToolbarRow::help(K key, const QString& actionId) const {
    QString text = L(key, state_.lang());
    if (!actionId.isEmpty()) text += state_.hint(actionId);
    return text;
}

// The light counterpart of refresh for playhead movement. It repeats the readout and to-start
// steps found there, so a change to either step belongs in both places.
void ToolbarRow::refreshTime() {
    const ProjectModel& model = state_.model();
    time_->setText(timeString(model.transport().playhead()));
    toStart_->setEnabled(ToolbarRules::toStartEnabled(ToolbarFacts::of(model)));
}

// Reads everything again from the model and the window state, so it can be called at any time and
// any number of times. Each button's present spec is copied, altered and applied; fields not set
// here, such as the minimum width given at construction, carry over.
void ToolbarRow::refresh() {
    const Lang lang = state_.lang();
    const ProjectModel& model = state_.model();
    ToolbarFacts facts = ToolbarFacts::of(model);
    // The callback belongs to the window state, not to the model, so the facts taken from the
    // model are completed here.
    facts.sendAvailable = bool(state_.sendToResolve);
    const auto spec = [](KeyButton* b) { return b->spec(); };
    // Skips setSpec when none of the compared fields differs, which spares the buttons needless
    // updates. The toggle flag and the name are not compared: they reach a button only together
    // with a change in one of the listed fields. A new field that refresh varies on its own must
    // be added to this test.
    const auto apply = [](KeyButton* b, const KeyButtonSpec& s) {
        const KeyButtonSpec& now = b->spec();
        if (now.label != s.label || now.icon != s.icon || now.on != s.on || now.help != s.help ||
            now.prominent != s.prominent || now.minWidthPx != s.minWidthPx)
            b->setSpec(s);
    };

    KeyButtonSpec s = spec(import_);
    s.label = ToolbarRules::importLabel(compact_, lang);
    s.help = help(K::importFiles, QStringLiteral("importAudio"));
    apply(import_, s);

    s = spec(open_);
    s.help = help(K::openProject, QStringLiteral("openProject"));
    apply(open_, s);

    s = spec(save_);
    s.help = help(K::saveProject, QStringLiteral("saveProject"));
    apply(save_, s);

    s = spec(clear_);
    s.help = help(K::clearProject);
    apply(clear_, s);
    clear_->setEnabled(ToolbarRules::clearEnabled(facts));

    s = spec(toStart_);
    s.help = help(K::toStart, QStringLiteral("toStart"));
    apply(toStart_, s);
    toStart_->setEnabled(ToolbarRules::toStartEnabled(facts));

    s = spec(play_);
    s.label = ToolbarRules::playLabel(facts, compact_, lang);
    s.icon = ToolbarRules::playIcon(facts);
    s.on = facts.playing;
    // The tooltip asks for the full form of the label in either row, so the compact button
    // explains itself in the same words.
    s.help = ToolbarRules::playLabel(facts, false, lang) + state_.hint(QStringLiteral("playPause"));
    apply(play_, s);

    time_->setAccessibleName(L(K::playheadTime, lang));
    time_->setText(timeString(model.transport().playhead()));
    compare_->refresh();

    s = spec(preview_);
    s.label = L(K::previewShort, lang);
    s.on = model.preview();
    s.toggle = true;
    s.help = help(K::previewLabel);
    apply(preview_, s);
    s = spec(fromCursor_);
    s.help = help(K::previewFromCursor);
    apply(fromCursor_, s);
    // Showing or hiding this button changes the row's natural width, which is one reason why the
    // toolbar measures again after each refresh.
    fromCursor_->setVisible(model.preview());

    listenSlider_->setToolTip(L(K::listenShort, lang));
    if (listenSlider_->spec().ax != L(K::listenShort, lang)) {
        LevelSliderSpec named = listenSlider_->spec();
        named.ax = L(K::listenShort, lang);
        listenSlider_->setSpec(named);
    }
    listenSlider_->setValue(model.transport().listenDb());
    ParamFieldSpec field;
    field.lo = kListenLo;
    field.hi = kListenHi;
    field.step = 1;
    field.fine = 0.1;
    field.decimals = 0;
    field.unit = QStringLiteral("dB");
    field.showSign = true;
    field.lang = lang;
    field.widthPx = 50;
    field.ax = L(K::listenShort, lang);
    // Only the language, the unit and the accessible name are compared, because the other values
    // are the same on every call.
    if (listenField_->spec().lang != lang || listenField_->spec().unit != field.unit ||
        listenField_->spec().ax != field.ax)
        listenField_->setSpec(field);
    // A value being typed is left alone. If the level changes meanwhile, the slider moves at once
    // and the field catches up at a refresh after editing ends.
    if (!listenField_->editing()) listenField_->setValue(model.transport().listenDb());

    s = spec(export_);
    s.label = ToolbarRules::exportLabel(facts, compact_, lang);
    s.prominent = ToolbarRules::exportProminent(facts);
    s.help = help(K::exportBtn, QStringLiteral("exportMix"));
    apply(export_, s);

    s = spec(send_);
    s.label = ToolbarRules::sendLabel(compact_, lang);
    s.prominent = true;
    s.help = help(K::resolveBackItem);
    apply(send_, s);
    // Two separate decisions: a hidden button gives up its room in the row, while a disabled one
    // keeps it.
    send_->setVisible(ToolbarRules::sendShown(facts));
    send_->setEnabled(ToolbarRules::sendEnabled(facts));

    s = spec(inspector_);
    s.on = !state_.inspHidden();
    s.toggle = true;
    s.help = ToolbarRules::inspectorHelp(state_.inspHidden(), lang) + state_.hint(QStringLiteral("toggleInspector"));
    // A switch is named after what it does while on, whichever way it stands.
    s.name = ToolbarRules::inspectorHelp(true, lang) + state_.hint(QStringLiteral("toggleInspector"));
    apply(inspector_, s);

    s = spec(settings_);
    s.help = help(K::settings);
    apply(settings_, s);
}

// The rows are not in a layout; choose places them by hand. Both exist from the start, so
// switching between them only changes visibility and keeps every connection.
Toolbar::Toolbar(WindowState& state, QWidget* parent)
    : QWidget(parent), full_(new ToolbarRow(state, false, this)), compact_(new ToolbarRow(state, true, this)) {
    setFixedHeight(kHeightPx);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    compact_->hide();
    connect(&state, &WindowState::changed, this, &Toolbar::refresh);
    connect(&state.model(), &ProjectModel::changed, this, [this] { refresh(); });
    connect(&state.model().results(), &parts::RenderResults::changed, this, [this] { refresh(); });
    connect(&state.model().mixExport(), &parts::MixExport::changed, this, [this] { refresh(); });
    // Of the video part's changes only the monitor field matters to the toolbar; the others would
    // cause needless measuring.
    connect(&state.model().videoPart(), &parts::Video::changed, this, [this](parts::Video::Field field) {
        if (field == parts::Video::Field::Monitor) refresh();
    });
    connect(&state.model().transport(), &parts::Transport::changed, this, [this](parts::Transport::Field field) {
        // The playhead moves 30 times a second: only the readout and the
        // to-start button follow it.
        if (field != parts::Transport::Field::Playhead) return refresh();
        // The hidden row is updated too, so its time is right if a resize brings it up.
        full_->refreshTime();
        compact_->refreshTime();
    });
    refresh();
}

// Asks about visibility relative to the toolbar, so the answer holds even before the window itself
// is shown, when isVisible would be false for both rows.
ToolbarRow* Toolbar::current() const { return full_->isVisibleTo(this) ? full_ : compact_; }

int Toolbar::fullWidthPx() const {
    // A hidden row's nested layouts learn of their children's changes only
    // when shown; measure afresh.
    for (QWidget* w : full_->findChildren<QWidget*>()) {
        w->updateGeometry(); // drops the cached hint that the layouts keep
        if (w->layout()) w->layout()->invalidate();
    }
    // The row's own layout comes after its children, as its hint is summed from theirs. With an
    // outset of 3 the sides add 2 * (12 - 3) = 18, so a row hint of 900 needs a toolbar of 918.
    full_->layout()->invalidate();
    // The side room less the outset that the first and last items keep.
    return full_->sizeHint().width() + 2 * (kSidePx - Control::kOutsetPx);
}

bool Toolbar::fullFits(int widthPx) const { return fullWidthPx() <= widthPx; }

// The order matters: content first, then visibility and polish, and only then the choice, which
// relies on a size hint that reflects all of these.
void Toolbar::refresh() {
    full_->refresh();
    compact_->refresh();
    // A row never shown counts its children as hidden, and polishes them only
    // when shown; its size hint must not wait for that.
    for (ToolbarRow* row : {full_, compact_})
        for (QWidget* w : row->findChildren<QWidget*>()) {
            // Qt sets this attribute once a widget is shown or hidden by an explicit call. Testing
            // it keeps buttons that refresh has hidden on purpose out of sight and out of the
            // measured width.
            if (!w->testAttribute(Qt::WA_WState_ExplicitShowHide)) w->setVisible(true);
            w->ensurePolished();
        }
    choose();
}

// Shows exactly one row but gives both their geometry. The measurement does not depend on which
// row is on show, so the choice cannot flip back and forth at one width.
void Toolbar::choose() {
    const bool full = fullFits(width());
    full_->setVisible(full);
    compact_->setVisible(!full);
    const int side = kSidePx - Control::kOutsetPx;
    const QRect area(side, 0, width() - 2 * side, height() - 1);
    // The area leaves out the bottom pixel, where the line is drawn. In a toolbar 46 high, a row
    // 30 high starts at (45 - 30) / 2 = 7.
    for (ToolbarRow* row : {full_, compact_}) {
        const int h = row->sizeHint().height();
        row->setGeometry(area.x(), area.y() + (area.height() - h) / 2, area.width(), h);
    }
}

void Toolbar::resizeEvent(QResizeEvent*) { choose(); }

void Toolbar::paintEvent(QPaintEvent*) {
    const Palette pal = themePalette(this);
    QPainter painter(this);
    painter.fillRect(rect(), pal.panelHi);
    // Drawn after the background, which would otherwise cover it.
    painter.fillRect(QRect(0, height() - 1, width(), 1), pal.line);
}

} // namespace zuvo::app
