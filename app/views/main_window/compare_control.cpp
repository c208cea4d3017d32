/*
 * Shows whether the processed mix is current and lets the user switch between it and the original.
 * refresh() reads the model's flags through CompareInputs::of(), compareStatus() turns them into
 * texts without touching the model, and the result goes to the switch, the lines and the tooltip.
 * A choice travels the other way, from the switch to the transport. Nothing here listens to the
 * model, so refresh() must be called when the model or the language changes.
 */
#include "views/main_window/compare_control.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>

#include "controls/segmented.h"
#include "model/project_model.h"
#include "model/render_results.h"
#include "model/transport.h"
#include "views/common/busy_widgets.h"
#include "views/common/view_fonts.h"
#include "views/common/window_state.h"

namespace zuvo::app {

namespace {

// Segment order of the switch: the labels in refresh() and the index 0 enabled there must follow
// it, since a chosen index is looked up here.
const QList<Variant> kVariants{Variant::Original, Variant::Processed};

QString notUpdated(Lang lang) {
    return tr3(lang, QStringLiteral("neactualizat"), QStringLiteral("not updated"), QStringLiteral("sin actualizar"));
}

} // namespace

CompareInputs CompareInputs::of(const ProjectModel& model) {
    CompareInputs in;
    in.hasProcessing = model.hasProcessing();
    in.processedUpdating = model.results().processedUpdating();
    in.renderFailed = model.results().renderBlocked().has_value();
    in.levelsMatched = model.transport().levelsMatched();
    in.origReady = model.transport().origReady();
    return in;
}

CompareStatus compareStatus(const CompareInputs& in, Lang lang) {
    CompareStatus s;
    s.hasProcessing = in.hasProcessing;
    s.updating = in.processedUpdating;
    s.failed = in.renderFailed;
    if (!s.hasProcessing) {
        s.firstLine = L(K::compareNone, lang);
    } else {
        // A failed render wins over a running update in the wording.
        const QString word = s.failed ? notUpdated(lang) : s.updating ? L(K::updating, lang) : L(K::upToDate, lang);
        s.firstLine = L(K::processed, lang) + QStringLiteral(": ") + word;
        // Matched levels win over the wait for the original; with neither to report, the second
        // line stays empty and the status takes one line.
        if (in.levelsMatched) s.secondLine = L(K::levelMatched, lang);
        else if (!in.origReady) s.secondLine = L(K::compareWait, lang);
    }
    s.help = L(K::compareExplain, lang);
    if (s.hasProcessing) {
        s.help += QLatin1Char('\n') + L(K::processed, lang) + QStringLiteral(": ") +
                  L(s.updating ? K::updating : K::upToDate, lang);
        if (in.levelsMatched) s.help += QStringLiteral(" · ") + L(K::levelMatched, lang);
    }
    return s;
}

CompareLines::CompareLines(bool withText, QWidget* parent)
    : QWidget(parent), withText_(withText), spinner_(new Spinner(7, this)) {
    setFont(viewFont(10));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    spinner_->hide();
}

void CompareLines::setStatus(const CompareStatus& status) {
    // Compared before status_ is overwritten, and only on what sizeHint() depends on; any other
    // change needs just a repaint.
    const bool resized = status.firstLine != status_.firstLine || status.secondLine != status_.secondLine ||
                         status.hasProcessing != status_.hasProcessing;
    status_ = status;
    spinner_->setVisible(status_.hasProcessing && status_.updating);
    if (resized) updateGeometry();
    update();
}

QSize CompareLines::sizeHint() const {
    const QFontMetrics fm(font());
    const int indicator = status_.hasProcessing ? 10 : 0;
    if (!withText_) return QSize(indicator, 10);
    // With a line height of 13, a first text 80 wide and a second 95 wide, the size is max(10 + 4
    // + 80, 95) = 95 by 2 * 13 + 1 = 27.
    const int first = (indicator ? indicator + 4 : 0) + fm.horizontalAdvance(status_.firstLine);
    const int second = fm.horizontalAdvance(status_.secondLine);
    const int lines = status_.secondLine.isEmpty() ? 1 : 2;
    return QSize(std::max(first, second), lines * fm.height() + (lines - 1));
}

void CompareLines::paintEvent(QPaintEvent*) {
    const Palette pal = themePalette(this);
    const QFontMetrics fm(font());
    const QSize hint = sizeHint();
    const int top = (height() - hint.height()) / 2;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The indicator centres on the first text line, not on the widget, unless it stands alone. At
    // height 40 with the 27-pixel block above, top is 6 and the middle is 12.
    const int lineMid = withText_ ? top + fm.height() / 2 : height() / 2;
    int x = 0;
    if (status_.hasProcessing) {
        const QRect indicator(0, lineMid - 5, 10, 10);
        spinner_->move(indicator.topLeft() + QPoint(1, 1));
        if (!status_.updating) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(status_.failed ? pal.warn : pal.music);
            painter.drawEllipse(QRectF(indicator).adjusted(2, 2, -2, -2));
        }
        // The same 10 + 4 that sizeHint() reserves; change both together.
        x = 14;
    }
    if (!withText_) return;
    painter.setPen(pal.dim);
    painter.drawText(QPoint(x, top + fm.ascent()), status_.firstLine);
    // Starts at the left edge, under the indicator, one pixel below the first line as counted in
    // sizeHint().
    if (!status_.secondLine.isEmpty())
        painter.drawText(QPoint(0, top + fm.height() + 1 + fm.ascent()), status_.secondLine);
}

CompareControl::CompareControl(WindowState& state, bool compact, QWidget* parent)
    : QWidget(parent), state_(state), compact_(compact), switch_(new Segmented({}, this)),
      lines_(new CompareLines(!compact, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8 - 3); // the switch keeps a 3-pixel outset
    row->addWidget(switch_);
    row->addWidget(lines_);
    // Never squeezed: a narrow row takes its room elsewhere.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    connect(switch_, &Segmented::chosen, this, [this](int index) {
        // An index outside kVariants is ignored rather than looked up.
        if (index >= 0 && index < kVariants.size()) state_.model().transport().choose(kVariants[index]);
    });
    refresh();
}

void CompareControl::refresh() {
    const Lang lang = state_.lang();
    const ProjectModel& model = state_.model();
    status_ = compareStatus(CompareInputs::of(model), lang);

    SegmentedSpec spec;
    spec.labels = {L(K::original, lang), L(K::processed, lang)};
    spec.muted = !status_.hasProcessing;
    // The spec is replaced only when a label or the muting differs, while selection and enabling
    // are applied on each refresh.
    if (spec.labels != switch_->spec().labels || spec.muted != switch_->spec().muted) switch_->setSpec(spec);
    switch_->setSelected(Segmented::indexOf(kVariants, model.transport().variant()));
    // The original can be listened to once its mix is made.
    switch_->setSegmentEnabled(0, model.transport().origReady());
    switch_->setAccessibleName(L(K::compareSwitch, lang));
    lines_->setStatus(status_);
    setToolTip(status_.help);
}

} // namespace zuvo::app
