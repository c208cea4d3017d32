/*
 * Shows how a send is going, or the strip of the timeline the project came from, in one row that
 * hides when it has neither. Free functions turn a phase into a tone and a symbol name, and the
 * two frames lay out the widgets handed to them over a background they paint. SendPanel builds and
 * replaces the frames, and refresh decides what is visible, both after such a change and when the
 * window state or the model reports one.
 */
#include "views/main_window/send_panel.h"

#include <QPainter>
#include <QVBoxLayout>

#include "controls/icons.h"
#include "model/project_model.h"
#include "shell/theme/surface.h"
#include "views/common/busy_widgets.h"
#include "views/common/view_fonts.h"
#include "views/common/window_state.h"

namespace zuvo::app {

namespace {

QColor panelAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

class PhaseSymbol : public QWidget {
public:
    explicit PhaseSymbol(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }
    SendPhase phase = SendPhase::waiting;

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette pal = themePalette(this);
        QPainter painter(this);
        Icons::paint(painter, sendSymbol(phase), QRectF(rect()), sendTone(phase, pal));
    }
};

} // namespace

bool sendBusy(SendPhase phase) {
    return phase == SendPhase::checking || phase == SendPhase::rendering || phase == SendPhase::writing;
}

QColor sendTone(SendPhase phase, const Palette& palette) {
    if (phase == SendPhase::failed) return palette.warn;
    if (phase == SendPhase::done) return palette.music;
    return palette.accent;
}

QString sendSymbol(SendPhase phase) {
    switch (phase) {
    case SendPhase::failed:
        return QStringLiteral("exclamationmark.triangle.fill");
    case SendPhase::done:
        return QStringLiteral("checkmark.circle.fill");
    case SendPhase::already:
        return QStringLiteral("info.circle.fill");
    case SendPhase::waiting:
        return QStringLiteral("paperplane.fill");
    default:
        return {};
    }
}

SendCardFrame::SendCardFrame(QWidget* texts, QWidget* buttons, QWidget* parent)
    : QWidget(parent), spinner_(new Spinner(13, this)), symbol_(new PhaseSymbol(this)) {
    setFont(viewFont(11)); // 11.5 in the design; Qt sizes fonts in whole pixels here
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    auto* mark = new QWidget(this);
    mark->setFixedSize(16, 16);
    spinner_->setParent(mark);
    spinner_->move(1, 1);
    symbol_->setParent(mark);
    row->addWidget(mark, 0, Qt::AlignTop);
    // The texts take the width the buttons leave; they sit at the left.
    if (texts) row->addWidget(texts, 1, Qt::AlignTop);
    // Without texts this stretch takes the free width and pushes the buttons to the right; with
    // texts its factor is 0 and the texts' own factor of 1 does that.
    row->addStretch(texts ? 0 : 1);
    // -2 pixels, taken off the row's spacing of 10, leave 8 before the buttons.
    row->addSpacing(8 - 10);
    if (buttons) row->addWidget(buttons, 0, Qt::AlignTop);
    setPhase(SendPhase::checking);
}

void SendCardFrame::setPhase(SendPhase phase) {
    phase_ = phase;
    spinner_->setVisible(sendBusy(phase));
    symbol_->setVisible(!sendBusy(phase));
    // The cast holds because the constructor makes symbol_ a PhaseSymbol. Setting the field
    // repaints nothing by itself; the update below redraws the card in its new tone and the symbol
    // lying on it.
    static_cast<PhaseSymbol*>(symbol_)->phase = phase;
    update();
}

void SendCardFrame::paintEvent(QPaintEvent*) {
    const QColor tone = sendTone(phase_, themePalette(this));
    QPainter painter(this);
    painter.fillRect(rect(), panelAlpha(tone, 0.14));
    painter.fillRect(QRect(0, height() - 1, width(), 1), panelAlpha(tone, 0.5));
}

ResolveStripFrame::ResolveStripFrame(QWidget* lines, QWidget* parent) : QWidget(parent) {
    setFont(viewFont(11));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 5, 12, 5);
    column->setSpacing(3);
    if (lines) column->addWidget(lines);
}

void ResolveStripFrame::paintEvent(QPaintEvent*) {
    const Palette pal = themePalette(this);
    QPainter painter(this);
    painter.fillRect(rect(), pal.panelHi);
    painter.fillRect(QRect(0, height() - 1, width(), 1), pal.line);
}

SendPanel::SendPanel(WindowState& state, QWidget* parent) : QWidget(parent), state_(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    connect(&state_, &WindowState::changed, this, &SendPanel::refresh);
    connect(&state_.model(), &ProjectModel::changed, this, [this] { refresh(); });
    refresh();
}

// A phase alone keeps the present card and its columns. Handing in either column builds a new
// card, and deleting the old one deletes both its columns, so pass both again as new widgets.
// Without a phase the columns handed in are not taken and stay with the caller.
void SendPanel::setCard(std::optional<SendPhase> phase, QWidget* texts, QWidget* buttons) {
    if (!phase) {
        delete card_;
        card_ = nullptr;
    } else {
        if (!card_ || texts || buttons) {
            delete card_;
            card_ = new SendCardFrame(texts, buttons, this);
            static_cast<QVBoxLayout*>(layout())->insertWidget(0, card_);
        }
        card_->setPhase(*phase);
        card_->show();
    }
    refresh();
}

void SendPanel::setStripLines(QWidget* lines) {
    delete strip_;
    strip_ = lines ? new ResolveStripFrame(lines, this) : nullptr;
    if (strip_) layout()->addWidget(strip_);
    refresh();
}

void SendPanel::refresh() {
    const auto& ref = state_.model().resolveRef();
    // The test is for a card, not for a running send: a finished one keeps the strip hidden until
    // setCard is called without a phase.
    const bool stripShows = !card_ && strip_ && ref && ref->originFrame;
    if (strip_) strip_->setVisible(stripShows);
    setVisible(card_ || stripShows);
}

} // namespace zuvo::app
