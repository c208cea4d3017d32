/*
 * Builds the strip of waveform and zoom controls and connects it both ways to the view state and
 * the window state. An edit in a control writes to the state; the state's change signal then calls
 * refresh(), which copies the current values back into the controls. setLang() renews all texts
 * and ends in refresh(), so it also completes the construction. The controls sit in groups that
 * wrap as units, and paintEvent() draws rules between groups that share a line.
 */
#include "views/timeline/timeline_footer.h"

#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "controls/key_button.h"
#include "controls/level_slider.h"
#include "controls/num_fmt.h"
#include "controls/param_field.h"
#include "controls/segmented.h"
#include "model/project_model.h"
#include "model/render_results.h"
#include "model/view_state.h"
#include "shell/theme/surface.h"
#include "shell/theme/typo.h"
#include "views/common/flow_layout.h"
#include "views/common/window_state.h"
#include "views/timeline/text_item.h"

namespace zuvo::app {

namespace {

constexpr int kItemGapPx = 10;
constexpr int kGroupGapPx = 2 * kItemGapPx + 1; // room for the rule between groups

QFont symbolFont() {
    QFont f;
    f.setPixelSize(11);
    return f;
}

} // namespace

TimelineFooter::TimelineFooter(WindowState& state, QWidget* parent)
    : QWidget(parent), model_(state.model()), state_(state) {
    setObjectName(QStringLiteral("timelineFooter"));
    // As high as its lines (a fixed policy would hold it at one line).
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The group gap is passed as the spacing because paintEvent() draws its rule inside that gap.
    flow_ = new FlowLayout(kGroupGapPx, kHeight, this);
    flow_->setContentsMargins(12, 0, 12, 0);

    waves_ = new Segmented({.compact = true}, this);
    waves_->setObjectName(QStringLiteral("waveMode"));
    // Not elided, so the note always asks for its full width; refresh() hides it when there is
    // nothing to say.
    note_ = new TextItem(Typo::help(), Tone::warn, Qt::ElideNone, this);
    note_->setObjectName(QStringLiteral("waveNote"));
    note_->setSymbol(QStringLiteral("clock.arrow.circlepath"));
    rowIcon_ = new TextItem(symbolFont(), Tone::dim, Qt::ElideNone, this);
    rowIcon_->setSymbol(QStringLiteral("arrow.up.and.down"));
    rowH_ = new LevelSlider(state_.settings(),
                            {.lo = kMinRowH,
                             .hi = kMaxRowH,
                             .step = 1,
                             .fine = 0.1,
                             .defaultValue = WindowState::kDefaultRowH,
                             .unit = QStringLiteral("px")},
                            this);
    rowH_->setObjectName(QStringLiteral("rowHeight"));
    rowH_->setFixedWidth(50 + 2 * 3);
    readout_ = new TextItem(Typo::help(), Tone::dim, Qt::ElideNone, this);
    readout_->setObjectName(QStringLiteral("vzoomReadout"));
    // The slider works in powers of two: 0 to 5 stands for a zoom of 1 to 32, and a step of 0.25
    // multiplies the zoom by about 1.19. Code that reads or sets it must convert with exp2 and
    // log2.
    vzoom_ = new LevelSlider(
        state_.settings(), {.lo = 0, .hi = 5, .step = 0.25, .fine = 0.05, .defaultValue = 0, .unit = QString()}, this);
    vzoom_->setObjectName(QStringLiteral("vzoom"));
    vzoom_->setFixedWidth(56 + 2 * 3);
    fit_ = new KeyButton({.minWidthPx = 40, .compact = true, .toggle = true}, this);
    fit_->setObjectName(QStringLiteral("fit"));
    // Also logarithmic, from about 4.32 for 20 px/s to about 17.55 for 192000 px/s. A step of 0.05
    // changes the scale by about 3.5 percent wherever the slider stands, which a linear slider
    // could not do over this range.
    zoom_ = new LevelSlider(state_.settings(),
                            {.lo = std::log2(20.0),
                             .hi = std::log2(192000.0),
                             .step = 0.05,
                             .fine = 0.01,
                             .defaultValue = std::log2(120.0),
                             .unit = QString()},
                            this);
    zoom_->setObjectName(QStringLiteral("zoom"));
    zoom_->setFixedWidth(80 + 2 * 3);
    // Shows the same scale as the slider before it, but directly in px/s, so its limits are the
    // plain numbers and no conversion is needed.
    zoomField_ = new ParamField({.lo = 20,
                                 .hi = 192000,
                                 .step = 1,
                                 .fine = 0.1,
                                 .decimals = 0,
                                 .unit = QStringLiteral("px/s"),
                                 .showSign = false,
                                 .widthPx = 86},
                                this);
    zoomField_->setObjectName(QStringLiteral("zoomField"));

    // Wraps its widgets in one container, so the flow layout moves them to another line together.
    // Adding them to the row makes the container their parent. The order of the calls below is the
    // order on screen and also the order in groups_, which paintEvent() relies on to find
    // neighbours.
    const auto group = [this](std::initializer_list<QWidget*> items) {
        auto* g = new QWidget(this);
        auto* row = new QHBoxLayout(g);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kItemGapPx);
        for (QWidget* item : items) row->addWidget(item);
        flow_->addWidget(g);
        groups_.append(g);
    };
    group({waves_, note_});
    group({rowIcon_, rowH_});
    group({readout_, vzoom_});
    group({fit_, zoom_, zoomField_});

    // Index 0 is the source and 1 the processed wave; the labels in setLang() and the selection in
    // refresh() have to keep this order.
    connect(waves_, &Segmented::chosen, this,
            [this](int i) { model_.viewState().setWaveMode(i == 0 ? WaveMode::Source : WaveMode::Processed); });
    connect(rowH_, &LevelSlider::valueEdited, this, [this](double v) { state_.setRowH(v); });
    // The slider's value is an exponent: 3 gives a zoom of 8. The clamp catches results that
    // rounding puts just outside 1 to 32.
    connect(vzoom_, &LevelSlider::valueEdited, this,
            [this](double v) { model_.viewState().setWaveVZoom(std::clamp(std::exp2(v), 1.0, 32.0)); });
    connect(fit_, &KeyButton::clicked, this, [this] { model_.viewState().setFit(!model_.viewState().fit()); });
    connect(zoom_, &LevelSlider::valueEdited, this, [this](double v) {
        // Choosing a scale by hand ends fit mode. This call can already run refresh(), which sets
        // the slider back to the old scale, but v is a copy and the next line still stores the
        // edited value.
        model_.viewState().setFit(false);
        model_.viewState().setPixelsPerSecond(std::clamp(std::exp2(v), 20.0, 192000.0));
    });
    connect(zoomField_, &ParamField::valueEdited, this, [this](double v) {
        model_.viewState().setFit(false);
        model_.viewState().setPixelsPerSecond(v);
    });
    // Track and master edits can change the model's signature, which note() compares to tell
    // whether the processed waves are outdated.
    connect(&model_, &ProjectModel::changed, this, [this](ProjectModel::Field f) {
        using F = ProjectModel::Field;
        if (f == F::Tracks || f == F::Master) refresh();
    });
    connect(&model_.results(), &parts::RenderResults::changed, this, [this](parts::RenderResults::Field f) {
        using F = parts::RenderResults::Field;
        // The two fields that note() reads from the results; other results do not show in the
        // footer.
        if (f == F::ProcWaves || f == F::ProcWaveSig) refresh();
    });
    connect(&model_.viewState(), &parts::ViewState::changed, this, [this](parts::ViewState::Field f) {
        using F = parts::ViewState::Field;
        if (f == F::WaveMode || f == F::WaveVZoom || f == F::PixelsPerSecond || f == F::Fit) refresh();
    });
    // Both branches end in refresh(), so a new row height gets to its slider either way; the texts
    // are rebuilt only when the language really changed.
    connect(&state_, &WindowState::changed, this, [this] {
        if (state_.lang() != lang_) setLang(state_.lang());
        else refresh();
    });
    // Gives the labels their first texts and, through refresh(), all controls their first values.
    // It needs every widget to exist, so it stays last.
    setLang(state_.lang());
}

void TimelineFooter::setLang(Lang lang) {
    lang_ = lang;
    waves_->setSpec(
        {.labels = {tr3(lang, QStringLiteral("Sursă"), QStringLiteral("Source"), QStringLiteral("Fuente")),
                    tr3(lang, QStringLiteral("Procesat"), QStringLiteral("Processed"), QStringLiteral("Procesado"))},
         .compact = true});
    waves_->setAccessibleName(L(K::waveformChoice, lang));
    waves_->setToolTip(
        tr3(lang, QStringLiteral("Formă de undă — "), QStringLiteral("Waveform — "),
            QStringLiteral("Forma de onda — ")) +
        tr3(lang,
            QStringLiteral("Sursă: fișierele importate, cu volumul pistei, înainte de procesare. Procesat: pistele "
                           "livrate de ultima randare (procesare + Master). Alegerea nu se schimbă singură."),
            QStringLiteral("Source: the imported files, with track volume, before processing. Processed: the "
                           "tracks delivered by the last render (processing + Master). The choice never changes "
                           "by itself."),
            QStringLiteral("Fuente: los archivos importados, con el volumen de pista, antes del procesado. "
                           "Procesado: las pistas entregadas por el último render (procesado + Master). La "
                           "elección no cambia sola.")));
    rowIcon_->setToolTip(L(K::rowHeight, lang));
    rowH_->setToolTip(L(K::rowHeight, lang));
    // Each slider named after what it sets, its value as the footer shows it.
    LevelSliderSpec rows = rowH_->spec();
    rows.ax = L(K::rowHeight, lang);
    rowH_->setSpec(rows);
    LevelSliderSpec vertical = vzoom_->spec();
    vertical.ax =
        tr3(lang, QStringLiteral("Zoom vertical"), QStringLiteral("Vertical zoom"), QStringLiteral("Zoom vertical"));
    // The spoken text converts the exponent back and uses the same formatting as the readout, so a
    // slider at 2 is announced as a zoom of 4.
    vertical.spoken = [](double v, Lang l) { return zoomReadout(std::exp2(v), l); };
    vertical.powerOfTwo = true;
    vzoom_->setSpec(vertical);
    LevelSliderSpec zoom = zoom_->spec();
    zoom.ax = L(K::zoomLabel, lang);
    // Announces the scale in whole px/s instead of the exponent the slider holds.
    zoom.spoken = [](double v, Lang l) {
        return NumFmt::format(NumFmt::roundHalfAway(std::exp2(v), 0), 0, l) + QStringLiteral(" px/s");
    };
    zoom.powerOfTwo = true;
    zoom_->setSpec(zoom);
    readout_->setToolTip(
        tr3(lang,
            QStringLiteral("Zoom vertical doar pentru afișare: mărește forma de undă pe ecran. Nu schimbă volumul, "
                           "sunetul sau exportul."),
            QStringLiteral("Vertical zoom for display only: enlarges the waveform on screen. It does not change "
                           "volume, sound or export."),
            QStringLiteral("Zoom vertical solo de visualización: amplía la forma de onda en pantalla. No cambia el "
                           "volumen, el sonido ni la exportación.")));
    auto fit = fit_->spec();
    fit.label = L(K::zoomFit, lang);
    fit_->setSpec(fit);
    zoom_->setToolTip(L(K::zoomLabel, lang));
    auto field = zoomField_->spec();
    field.lang = lang;
    field.ax = L(K::zoomLabel, lang);
    zoomField_->setSpec(field);
    refresh();
}

// The order matters: note() picks the first entry when nothing is rendered and the second when the
// render is outdated. refresh() reserves room for the whole list.
QStringList TimelineFooter::notes(Lang lang) {
    return {tr3(lang, QStringLiteral("nerandat încă"), QStringLiteral("not rendered yet"),
                QStringLiteral("aún sin render")),
            tr3(lang, QStringLiteral("învechit — reglajele s-au schimbat"),
                QStringLiteral("outdated — settings changed"),
                QStringLiteral("desactualizado — los ajustes cambiaron"))};
}

// Gives a note only for the processed view of a project with tracks. Missing waves are tested
// before the signature, so a project that was never rendered is not called outdated. Matching
// signatures give no note.
std::optional<QString> TimelineFooter::note(const ProjectModel& model, Lang lang) {
    if (model.viewState().waveMode() != WaveMode::Processed || model.tracks().empty()) return std::nullopt;
    if (model.results().procWaves().empty()) return notes(lang)[0];
    if (model.results().procWaveSig() != model.signature()) return notes(lang)[1];
    return std::nullopt;
}

QString TimelineFooter::zoomReadout(double zoom, Lang lang) {
    // One decimal below 10 and none from there on: 2.83 is shown as 2.8 and 12.4 as 12. The choice
    // uses the value before rounding, so 9.96 still counts as below 10.
    const int decimals = zoom < 10 ? 1 : 0;
    const double rounded = NumFmt::roundHalfAway(zoom, decimals);
    QString number = NumFmt::format(rounded, decimals, lang);
    // Falls back to Qt's own number text if the formatter returns nothing, so the readout is not
    // left without a number.
    if (number.isEmpty()) number = QString::number(rounded);
    return tr3(lang, QStringLiteral("Afișare ×"), QStringLiteral("Display ×"), QStringLiteral("Vista ×")) + number;
}

// Copies the state into every control and keeps nothing of its own, so any change signal may call
// it without regard to order.
void TimelineFooter::refresh() {
    const bool processed = model_.viewState().waveMode() == WaveMode::Processed;
    waves_->setSelected(processed ? 1 : 0);
    const auto n = note(model_, lang_);
    note_->setText(n.value_or(QString()));
    // Without a note the symbol goes as well, since it would still take up width beside an empty
    // text.
    note_->setSymbol(n ? QStringLiteral("clock.arrow.circlepath") : QString());
    // One width for both notes, so that one note following the other does
    // not move the row; without a note its room goes back to the row.
    note_->reserveWidthOf(n ? notes(lang_) : QStringList());
    note_->setVisible(n.has_value());
    rowH_->setValue(state_.rowH());
    readout_->setText(zoomReadout(model_.viewState().waveVZoom(), lang_));
    // The lower bound avoids the logarithm of zero or a negative number. A zoom of 1 gives 0, the
    // slider's left end.
    vzoom_->setValue(std::log2(std::max(model_.viewState().waveVZoom(), 1.0)));
    fit_->setOn(model_.viewState().fit());
    // While the timeline fits itself to the window, the manual scale has no use, so slider and
    // field are hidden and the fit button stays alone in its group.
    zoom_->setVisible(!model_.viewState().fit());
    zoomField_->setVisible(!model_.viewState().fit());
    // A stored scale below 20 puts the slider at its lowest position; the field on the next line
    // gets the stored number as it is.
    zoom_->setValue(std::log2(std::max(model_.viewState().pixelsPerSecond(), 20.0)));
    zoomField_->setValue(model_.viewState().pixelsPerSecond());
}

// Counts lines for the layout's current inner width, without its side margins, so the answer is
// valid only for the present size.
int TimelineFooter::lineCount() const { return flow_->lineCount(flow_->contentsRect().width()); }

void TimelineFooter::paintEvent(QPaintEvent*) {
    const Palette pal = themePalette(this);
    QPainter painter(this);
    painter.fillRect(rect(), pal.panelHi);
    painter.fillRect(QRect(0, 0, width(), 1), pal.line);
    // A 1 × 16 rule midway between neighbouring groups of one line.
    const QWidget* before = nullptr;
    for (const QWidget* g : groups_) {
        // Hidden groups are skipped without becoming the neighbour, so a rule is placed between
        // the groups that can be seen.
        if (g->isHidden()) continue;
        // Equal vertical centres mean the same line; where the row wraps, no rule is drawn.
        if (before && before->geometry().center().y() == g->geometry().center().y()) {
            // QRect::right() is the last pixel inside, hence the + 1. A group ending at pixel 109
            // and the next starting at 131 give (110 + 131) / 2 = 120, with ten free pixels on
            // either side of the rule.
            const int x = (before->geometry().right() + 1 + g->geometry().left()) / 2;
            painter.fillRect(QRect(x, g->geometry().center().y() - 7, 1, 16), pal.line);
        }
        before = g;
    }
}

} // namespace zuvo::app
