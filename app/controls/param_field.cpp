#include "controls/param_field.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

#include "controls/focus_flags.h"
#include "controls/num_fmt.h"

namespace zuvo::app {

namespace {

QFont fieldFont() {
    QFont font = QApplication::font();
    font.setPixelSize(12);
    return font;
}

QString dragHelp(Lang lang) {
    return tr3(lang, QStringLiteral("Trage pentru reglaj (Alt = fin); clic pentru a scrie valoarea"),
               QStringLiteral("Drag to adjust (Alt = fine); click to type a value"),
               QStringLiteral("Arrastra para ajustar (Alt = fino); clic para escribir un valor"));
}

} // namespace

ParamField::ParamField(ParamFieldSpec spec, QWidget* parent) : Control(parent) {
    // Tab reaches it; a click opens the editor, which takes the focus itself.
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSpec(std::move(spec));
}

ParamField::~ParamField() {
    // An open entry is dropped, as when the window closes under it.
    if (editor_) {
        editor_->removeEventFilter(this);
        delete std::exchange(editor_, nullptr);
        FocusFlags::shared().setTextEditing(false);
    }
}

void ParamField::setSpec(ParamFieldSpec spec) {
    spec_ = std::move(spec);
    setAccessibleName(spec_.ax.isEmpty() ? spec_.unit : spec_.ax);
    setToolTip(dragHelp(spec_.lang));
    setFixedWidth(spec_.widthPx);
    updateGeometry();
    update();
}

void ParamField::setValue(double value) {
    if (value == value_) return;
    value_ = value;
    update();
    axNumberChanged();
}

QString ParamField::number(double value) const { return NumFmt::format(value, spec_.decimals, spec_.lang); }

QString ParamField::withUnit(const QString& number) const {
    // A ratio's ":1" follows its number: "2,5:1".
    if (spec_.unit.startsWith(QLatin1Char(':'))) return number + spec_.unit;
    return number + QLatin1Char(' ') + spec_.unit;
}

QString ParamField::displayText() const {
    const bool plus = spec_.showSign && NumFmt::roundHalfAway(value_, spec_.decimals) > 0;
    return withUnit((plus ? QStringLiteral("+") : QString()) + number(value_));
}

QString ParamField::editorHelp() const {
    return tr3(spec_.lang, QStringLiteral("Enter confirmă, Esc anulează. Interval "),
               QStringLiteral("Enter confirms, Esc cancels. Range "),
               QStringLiteral("Intro confirma, Esc cancela. Rango ")) +
           number(spec_.lo) + QStringLiteral(" \u2026 ") + withUnit(number(spec_.hi));
}

QString ParamField::axValue() const { return withUnit(number(value_)); }

// The number ends short of the right edge by the room of a focus ring drawn
// around it.
QRect ParamField::textRect() const {
    const QFontMetrics m(fieldFont());
    const int room = std::max(width() - kRingRoomPx, 0);
    const int w = std::min(m.horizontalAdvance(displayText()), room);
    return QRect(room - w, 0, w, height());
}

QSize ParamField::sizeHint() const { return QSize(spec_.widthPx, QFontMetrics(fieldFont()).height() + 4); }

double ParamField::clampToRange(double value) const {
    return std::clamp(value, spec_.lo, std::max(spec_.lo, spec_.hi));
}

void ParamField::write(double value) {
    if (value == value_) return;
    setValue(value);
    emit valueEdited(value);
}

void ParamField::axStep(int direction) {
    emit touched();
    emit began();
    write(clampToRange(value_ + direction * spec_.step));
    emit ended();
}

std::optional<Control::AxNumber> ParamField::axNumber() const {
    return AxNumber{value_, spec_.lo, std::max(spec_.lo, spec_.hi), spec_.step};
}

void ParamField::axSetNumber(double value) {
    if (editing()) return;
    emit touched();
    emit began();
    write(clampToRange(value));
    emit ended();
}

void ParamField::paintEvent(QPaintEvent*) {
    if (editing()) return;
    const Palette p = pal();
    QPainter painter(this);
    painter.setFont(fieldFont());
    painter.setPen(bad_ ? p.warn : p.text);
    painter.drawText(QRect(0, 0, std::max(width() - kRingRoomPx, 0), height()),
                     Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, displayText());
    if (focusVisible()) paintFocusRing(painter, QRectF(textRect()).adjusted(-2, kOutsetPx, 1, -kOutsetPx), 3);
}

void ParamField::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || editing() || !textRect().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    pressAt_ = event->position();
}

void ParamField::mouseMoveEvent(QMouseEvent* event) {
    if (!pressAt_) {
        // Hovering: the resize cursor over the text only.
        if (!editing() && textRect().contains(event->position().toPoint())) setCursor(Qt::SizeHorCursor);
        else unsetCursor();
        return;
    }
    const double x = event->position().x();
    if (!dragging_) {
        if (QLineF(*pressAt_, event->position()).length() < kDragThresholdPx) return;
        dragging_ = true;
        acc_ = value_;
        lastX_ = pressAt_->x();
        emit touched();
        emit began();
    }
    const bool fineMode = event->modifiers() & Qt::AltModifier;
    const double prev = lastX_.value_or(x);
    lastX_ = x;
    acc_ = clampToRange(acc_ + (fineMode ? kFineFactor : 1.0) * (x - prev) * (spec_.hi - spec_.lo) / kSweepPx);
    write(clampToRange(NumFmt::snap(acc_, fineMode ? spec_.fine : spec_.step)));
}

void ParamField::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressAt_) return;
    pressAt_.reset();
    if (dragging_) {
        dragging_ = false;
        lastX_.reset();
        emit ended();
        return;
    }
    emit touched();
    openEditor();
}

void ParamField::leaveEvent(QEvent* event) {
    unsetCursor();
    Control::leaveEvent(event);
}

void ParamField::focusInEvent(QFocusEvent* event) {
    Control::focusInEvent(event);
    if (focusVisible() && !refocusing_ && !editing() && isEnabled()) openEditor(true);
}

void ParamField::openEditor(bool keyboard) {
    bad_ = false;
    keyboardEntry_ = keyboard;
    editor_ = new QLineEdit(this);
    editor_->setFrame(false);
    editor_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    editor_->setFont(fieldFont());
    editor_->setToolTip(editorHelp());
    editor_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette colours = editor_->palette();
    const Palette p = pal();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, p.text);
    editor_->setPalette(colours);
    editor_->setText(number(value_));
    editor_->setGeometry(rect());
    editor_->setAccessibleName(accessibleName());
    editor_->setAccessibleDescription(editorHelp());
    editor_->installEventFilter(this);
    unsetCursor();
    // Shift+Tab from the editor passes over the field to the control before it.
    setFocusPolicy(Qt::NoFocus);
    editor_->show();
    editor_->setFocus(keyboard ? Qt::TabFocusReason : Qt::MouseFocusReason);
    if (keyboard) editor_->selectAll();
    if (editor_->hasFocus()) FocusFlags::shared().setTextEditing(true);
    update();
}

bool ParamField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_) {
        if (event->type() == QEvent::KeyPress) {
            // The key that ends the entry stays here: a line edit passes
            // Return on to its parents, where it would reach the window's keys.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape) {
                cancel();
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                commit();
                return true;
            }
        }
        if (event->type() == QEvent::FocusIn) FocusFlags::shared().setTextEditing(true);
        // A context menu of the editor takes the focus only for a moment.
        if (event->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            FocusFlags::shared().setTextEditing(false);
            commit(true);
        }
    }
    return Control::eventFilter(watched, event);
}

void ParamField::closeEditor() {
    QLineEdit* editor = editor_;
    editor_ = nullptr; // first: closing moves the focus, which must not commit again
    FocusFlags::shared().setTextEditing(false);
    editor->removeEventFilter(this);
    setFocusPolicy(Qt::TabFocus);
    // An entry reached by Tab and ended by Enter or Esc leaves the keyboard
    // on the field, as an entry ended by Tab leaves it on the next control.
    if (keyboardEntry_ && editor->hasFocus()) {
        refocusing_ = true;
        setFocus(Qt::TabFocusReason);
        refocusing_ = false;
    }
    keyboardEntry_ = false;
    editor->hide();
    editor->deleteLater();
    update();
}

void ParamField::commit(bool leaving) {
    if (!editor_) return;
    const QString text = editor_->text();
    // An entry Tab passed through without typing is no edit (nor a touch).
    const bool passed = leaving && keyboardEntry_ && !editor_->isModified();
    closeEditor();
    if (passed) return;
    const std::optional<double> typed = NumFmt::parse(text, spec_.lang);
    if (!typed) {
        bad_ = true;
        update();
        return;
    }
    emit touched();
    emit began();
    const double hi = std::max(spec_.lo, spec_.hi);
    write(std::isnan(*typed) ? spec_.lo : clampToRange(*typed));
    emit ended();
    if (*typed < spec_.lo || *typed > hi) emit bounded(*typed);
}

void ParamField::cancel() {
    if (editor_) closeEditor();
}

} // namespace zuvo::app
