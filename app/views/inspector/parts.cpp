/*
 * Builds the inspector's shared pieces: rules, status lines, foldable sections, function cards and
 * rows with a stepped slider. Fold headers read and write the open keys through WindowState, while
 * sections and cards look at the open state once, in their constructor, to decide whether a body
 * is created. Opening or closing one therefore needs the widget to be built anew. Values,
 * summaries and warnings go the other way: the owner pushes them in through set() or refresh(),
 * and user edits leave through the callbacks given at construction.
 */
#include "views/inspector/parts.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

#include "controls/icons.h"
#include "controls/info_button.h"
#include "controls/pill_switch.h"
#include "controls/step_slider.h"
#include "shell/theme/surface.h"
#include "shell/theme/typo.h"
#include "views/common/edit_binding.h"
#include "views/common/view_fonts.h"
#include "views/common/window_state.h"
#include "views/common/wrap_row.h"
#include "views/inspector/open_state.h"

namespace zuvo::app::insp {

// The literals are decoded as UTF-8, which their accented letters need.
QString t3(Lang lang, const char* ro, const char* en, const char* es) {
    return tr3(lang, QString::fromUtf8(ro), QString::fromUtf8(en), QString::fromUtf8(es));
}

// ---------------------------------------------------------------- Rule

Rule::Rule(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Rule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The colour is looked up at each paint, so a repaint is enough to follow a changed palette.
    painter.fillRect(rect(), themePalette(this).line);
}

// ---------------------------------------------------------------- StatusLine

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 0, 0, 0); // 14 for the symbol, 6 apart
    row->setSpacing(0);
    text_ = new Caption(QString(), Tone::dim, viewFont(11), true, this);
    row->addWidget(text_, 1);
}

void StatusLine::set(const QString& symbol, const QString& text, Tone tone) {
    symbol_ = symbol;
    tone_ = tone;
    text_->setText(text);
    text_->setTone(tone);
    // The caption looks after its own text, but the symbol is painted by this widget and needs its
    // own repaint.
    update();
}

QString StatusLine::text() const { return text_->text(); }

void StatusLine::paintEvent(QPaintEvent*) {
    // Without a symbol the text keeps its indent, so lines with and without one stay aligned.
    if (symbol_.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = 11;
    // Centres the 11-pixel symbol in the 14-pixel column: (14 - 11) / 2 leaves 1.5 on either side.
    Icons::paint(painter, symbol_, QRectF((14 - side) / 2, 2, side, side), toneColor(tone_, themePalette(this)));
}

// ---------------------------------------------------------------- FoldHeader

FoldHeader::FoldHeader(WindowState& state, QString key, QString title, bool openWhenAbsent, bool card, QWidget* parent)
    : Control(parent), state_(state), key_(std::move(key)), title_(std::move(title)), openWhenAbsent_(openWhenAbsent),
      card_(card) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title_);
    if (card_) setToolTip(title_);
}

// A stored key means "differs from the default". With openWhenAbsent_ true, an absent key gives
// false != true, so open, and a stored key gives true != true, so closed. With it false, stored
// simply means open.
bool FoldHeader::open() const { return isOpen(state_, key_) != openWhenAbsent_; }

void FoldHeader::setSummary(const QString& summary, Tone tone) {
    summary_ = summary;
    summaryTone_ = tone;
    update();
}

// Changes the stored state and nothing else. The body isn't created or removed here; that takes a
// rebuild by the owner.
void FoldHeader::toggle() { toggleOpen(state_, key_); }

QSize FoldHeader::sizeHint() const { return {120, card_ ? 30 : 28}; }

QString FoldHeader::axValue() const {
    const Lang lang = state_.lang();
    return open() ? tr3(lang, QStringLiteral("deschis"), QStringLiteral("expanded"), QStringLiteral("abierto"))
                  : tr3(lang, QStringLiteral("închis"), QStringLiteral("collapsed"), QStringLiteral("cerrado"));
}

void FoldHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette pal = themePalette(this);
    const QRectF r = rect();
    // Chevron: 12 wide, turned down while open.
    const double side = 9;
    // Starting at 1.5, the 9-pixel symbol sits centred in its 12-pixel column.
    const QRectF box(1.5, (r.height() - side) / 2, side, side);
    painter.save();
    // Moves the origin to the symbol's centre so that it turns in place; a quarter turn makes the
    // right-pointing chevron point down. Without the save and restore around it, the title and
    // summary would be turned as well.
    painter.translate(box.center());
    if (open()) painter.rotate(90);
    painter.translate(-box.center());
    Icons::paint(painter, QStringLiteral("chevron.right"), box, pal.dim);
    painter.restore();

    const QFont titleFont = card_ ? Typo::label() : viewFont(12, QFont::DemiBold);
    const QFont sumFont = card_ ? digitsFont(11) : Typo::help();
    const double x = 18;
    const QFontMetricsF sm(sumFont);
    const QFontMetricsF tm(titleFont);
    // The title keeps its room; the summary takes what is left.
    const double room = std::max(0.0, r.width() - x);
    // The extra pixel keeps a text that just fits from being elided. At a width of 200 the room is
    // 182: a title of 100 takes 101, and a summary of 90 gets min(91, 182 - 101 - 4) = 77 and is
    // elided. A title that fills the room leaves the summary a width of 0.
    const double titleW = std::min(tm.horizontalAdvance(title_) + 1, room);
    const double sumW = std::min(sm.horizontalAdvance(summary_) + 1, std::max(0.0, room - titleW - 4));
    painter.setFont(titleFont);
    painter.setPen(pal.text);
    const QRectF titleRect(x, 0, titleW, r.height());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, tm.elidedText(title_, Qt::ElideRight, titleW));
    if (!summary_.isEmpty()) {
        painter.setFont(sumFont);
        painter.setPen(toneColor(summaryTone_, pal));
        const QRectF sumRect(r.width() - sumW, 0, sumW, r.height());
        painter.drawText(sumRect, Qt::AlignRight | Qt::AlignVCenter,
                         sm.elidedText(summary_, Qt::ElideRight, sumRect.width()));
    }
}

void FoldHeader::mouseReleaseEvent(QMouseEvent* event) {
    // Acts on release, and only inside the header, so a press can be cancelled by dragging off
    // before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) toggle();
}

// ---------------------------------------------------------------- FoldSection

FoldSection::FoldSection(WindowState& state, QString key, QString title, bool openWhenAbsent, int indentPx,
                         int spacingPx, QWidget* parent)
    : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    header_ = new FoldHeader(state, std::move(key), std::move(title), openWhenAbsent, false, this);
    stack->addWidget(header_);
    // The body is created only when the section is open at construction, so callers must check for
    // an open section before adding rows to it.
    if (header_->open()) {
        auto* content = new QWidget(this);
        body_ = new QVBoxLayout(content);
        body_->setContentsMargins(indentPx, 0, 0, 8);
        body_->setSpacing(spacingPx);
        stack->addWidget(content);
    }
    stack->addWidget(new Rule(this));
}

// ---------------------------------------------------------------- ModuleCard

namespace {

QString offWord(Lang lang) {
    return tr3(lang, QStringLiteral("oprit"), QStringLiteral("off"), QStringLiteral("apagado"));
}

// A warning symbol beside a caption of at most two lines.
class WarnRow : public QWidget {
public:
    // Hands the caption back through the reference, so the card can set its text later. The row
    // stays its Qt parent and deletes it.
    explicit WarnRow(Caption*& caption, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        // 18 lines the symbol up with the header's title; the 16 after it hold the 12-pixel symbol
        // and a gap of 4.
        row->setContentsMargins(18 + 16, 0, 0, 6);
        row->setSpacing(0);
        caption = new Caption(QString(), Tone::warn, Typo::help(), true, this);
        // Measured with the caption's own font; if one changes, the other must too, or the second
        // line gets cut.
        caption->setMaximumHeight(2 * QFontMetrics(Typo::help()).lineSpacing() + 1);
        row->addWidget(caption, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Icons::paint(painter, QStringLiteral("exclamationmark.triangle.fill"), QRectF(18, 1, 12, 12),
                     themePalette(this).warn);
    }
};

} // namespace

// Stacks the header row with its switch, the warning row, the optional body and a closing rule.
// The header is made with openWhenAbsent false, so a card stays closed until its key is stored.
ModuleCard::ModuleCard(WindowState& state, CardSpec spec, std::function<void(bool)> setOn, QWidget* parent)
    : QWidget(parent), state_(state) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* headerRow = new QWidget(this);
    auto* hr = new QHBoxLayout(headerRow);
    hr->setContentsMargins(0, 0, 0, 0);
    hr->setSpacing(6);
    header_ = new FoldHeader(state, spec.key, spec.shortTitle.isEmpty() ? spec.title : spec.shortTitle, false, true,
                             headerRow);
    // Named as shown, which voice control matches; the whole title is told
    // after it.
    if (header_->title() != spec.title) header_->setAccessibleDescription(spec.title);
    // Replaces the tooltip the header set from its own, possibly shortened, title.
    header_->setToolTip(spec.title);
    pill_ = new PillSwitch(false, headerRow);
    pill_->setAccessibleName(spec.title);
    hr->addWidget(header_, 1);
    hr->addWidget(pill_);
    headerRow->setMinimumHeight(30);
    stack->addWidget(headerRow);
    // The callback is copied into the lambda, since the parameter is gone once the constructor
    // returns.
    connect(pill_, &PillSwitch::toggled, this, [setOn](bool on) { setOn(on); });

    // Made whether the card is open or closed, because refresh() sets its text in both cases. It
    // starts hidden so that no bare symbol shows before the first refresh.
    warnRow_ = new WarnRow(warn_, this);
    warnRow_->hide();
    stack->addWidget(warnRow_);

    // As in FoldSection, a closed card gets no body.
    if (header_->open()) {
        auto* content = new QWidget(this);
        body_ = new QVBoxLayout(content);
        body_->setContentsMargins(18, 0, 0, 10);
        body_->setSpacing(8);
        auto* desc = new QWidget(content);
        auto* dr = new QHBoxLayout(desc);
        dr->setContentsMargins(0, 0, 0, 0);
        dr->setSpacing(6);
        dr->addWidget(
            new Caption(spec.title + QStringLiteral(" — ") + spec.description, Tone::dim, Typo::help(), true, desc), 1);
        auto* info = new InfoButton(spec.info, InfoButton::nameFor(spec.title, state.lang()), desc);
        dr->addWidget(info, 0, Qt::AlignTop);
        body_->addWidget(desc);
        stack->addWidget(content);
    }
    stack->addWidget(new Rule(this));
    if (spec.dim) {
        // Fades the whole card, switch included, but disables nothing: its controls still respond.
        // The card owns the effect once it is set.
        auto* faint = new QGraphicsOpacityEffect(this);
        faint->setOpacity(0.6);
        setGraphicsEffect(faint);
    }
}

// Can be called at any time after construction, as it touches only the widgets that exist in both
// the open and the closed card.
void ModuleCard::refresh(bool on, const QString& value, const QString& warning) {
    const Lang lang = state_.lang();
    pill_->setOn(on);
    pill_->setToolTip(on ? tr3(lang, QStringLiteral("Pornit — clic pentru oprire"),
                               QStringLiteral("On — click to turn off"), QStringLiteral("Encendido — clic para apagar"))
                         : tr3(lang, QStringLiteral("Oprit — clic pentru pornire"),
                               QStringLiteral("Off — click to turn on"),
                               QStringLiteral("Apagado — clic para encender")));
    // While the function is off, its value gives way to the word for "off", so the summary never
    // shows a setting that isn't in effect.
    header_->setSummary(on ? value : offWord(lang), on ? Tone::text : Tone::dim);
    warn_->setText(warning);
    // The warning is for the closed card only; its text is kept up to date even while the row is
    // hidden.
    warnRow_->setVisible(!warning.isEmpty() && !header_->open());
}

// ---------------------------------------------------------------- rows

QWidget* titledRow(const QString& title, const QString& info, Lang lang, QWidget* content, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(5);
    header->addWidget(new SectionTitle(title, row));
    if (!info.isEmpty()) header->addWidget(new InfoButton(info, InfoButton::nameFor(title, lang), row));
    header->addStretch(1);
    stack->addLayout(header);
    // The row takes over the content and deletes it with itself, so the caller must not.
    content->setParent(row);
    stack->addWidget(content);
    return row;
}

// Wants an exact match and returns its index, not its value; with duplicates the first one wins.
std::optional<int> namedStop(const Stops& stops, int value) {
    for (std::size_t i = 0; i < stops.size(); ++i)
        if (stops[i].first == value) return int(i);
    return std::nullopt;
}

// The strict comparison lets the earlier stop win a tie: with stops at 10 and 20, a value of 15
// gives index 0 and 16 gives index 1. An empty list also gives 0, which is then no valid index.
int nearestStop(const Stops& stops, int value) {
    int best = 0;
    for (std::size_t i = 1; i < stops.size(); ++i)
        if (std::abs(stops[i].first - value) < std::abs(stops[best].first - value)) best = int(i);
    return best;
}

// The slider works in stop indexes while the owner works in values. The conversion happens in two
// places: the edit callback turns an index into a value, and refresh() turns a value into the
// nearest index.
StopRow::StopRow(WindowState& state, K title, K info, Stops stops, std::function<void(int)> set, QWidget* parent)
    : QWidget(parent), state_(state), stops_(std::move(stops)), set_(std::move(set)) {
    const Lang lang = state.lang();
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    // The title takes the room the stop's name leaves, wrapping when short;
    // shorter still, the name and the exact value go under the title.
    auto* header = new WrapRow(5);
    auto* titled = new QHBoxLayout;
    titled->setSpacing(5);
    titled->addWidget(new Caption(L(title, lang), Tone::text, viewFont(12), true, this), 1);
    titled->addWidget(new InfoButton(L(info, lang), InfoButton::nameFor(L(title, lang), lang), this), 0, Qt::AlignTop);
    auto* named = new QHBoxLayout;
    named->setSpacing(5);
    name_ = new Caption(QString(), Tone::accent, Typo::label(), false, this);
    name_->setAlignment(Qt::AlignRight);
    exact_ = new Caption(QString(), Tone::dim, digitsFont(11), false, this);
    exact_->setAlignment(Qt::AlignRight);
    named->addWidget(name_);
    named->addWidget(exact_);
    stack->addLayout(header);
    header->setLeading(titled);
    header->setTrailing(named);
    slider_ = new StepSlider(int(stops_.size()), 0, std::nullopt, this);
    slider_->setAccessibleName(L(title, lang));
    // One text per stop in the same order, so that the slider's index picks the matching name.
    QStringList spoken;
    for (const auto& stop : stops_) spoken << L(stop.second, lang);
    slider_->setValueTexts(spoken);
    stack->addWidget(slider_);
    auto* binding = new EditBinding(
        state.model(), QStringLiteral("master"),
        [this](double i) {
            // The binding passes a double, so it is turned back into an index and checked against
            // the list before it is used to look up a value.
            const int index = int(i);
            if (index >= 0 && index < int(stops_.size())) set_(stops_[index].first);
        },
        slider_);
    // All three signals go through the binding, so a drag reaches it as one begin, its values and
    // one end. Dropping the begin or the end would leave an edit without its bounds.
    connect(slider_, &StepSlider::began, binding, &EditBinding::begin);
    connect(slider_, &StepSlider::indexEdited, binding, [binding](int i) { binding->value(i); });
    connect(slider_, &StepSlider::ended, binding, &EditBinding::end);
}

// Shows a value that may lie between stops. With stops at 0, 50 and 100, a value of 60 gets the
// custom name while the slider stands at index 1. Only the display moves to the nearest stop; the
// value itself isn't changed here.
void StopRow::refresh(int value, const QString& exact) {
    const Lang lang = state_.lang();
    const auto named = namedStop(stops_, value);
    const QString name = named ? L(stops_[*named].second, lang) : L(K::customValue, lang);
    name_->setText(name);
    // Reserves the full width of the name, with 2 pixels to spare, so that the title is what wraps
    // when room is short. It is measured anew at each refresh because the name changes.
    name_->setMinimumWidth(name_->fontMetrics().horizontalAdvance(name) + 2);
    exact_->setText(exact);
    exact_->setMinimumWidth(exact_->fontMetrics().horizontalAdvance(exact) + 2);
    // The exact text is set even while hidden.
    exact_->setVisible(state_.showExact());
    slider_->setIndex(nearestStop(stops_, value));
}

QString StopRow::shownName() const { return name_->text(); }

} // namespace zuvo::app::insp
