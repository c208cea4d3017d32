// The compact numeric field: a right-aligned number with its unit. Dragging
// across the number adjusts it (200 pixels sweep the whole range, ten times
// slower with Alt, snapped to `step` or `fine`); a click opens a text editor
// where a value is typed in the interface language's way and confirmed with
// Enter (or by leaving the editor) or dropped with Esc. Every change is one
// edit: touched(), began(), valueEdited(v), ended(). A typed number outside
// the range is held to it, and bounded(typed) follows the edit. A typed
// text that is not a number changes nothing and shows the number in the
// warning colour.
// Tab reaches the field and opens its editor with the number selected, so
// that a value is typed from the keyboard; Tab and Shift+Tab go on from the
// editor (confirming it), and Enter or Esc leave the focus on the field.
// While the editor has the keyboard, FocusFlags::textEditing() is true.
#pragma once

#include <QString>

#include <optional>

#include "controls/control.h"
#include "shell/core/lang.h"

class QLineEdit;

namespace zuvo::app {

struct ParamFieldSpec {
    double lo = 0;
    double hi = 1;
    double step = 0.1;     // snapping of a plain drag; one accessibility step
    double fine = 0.01;    // snapping of a drag with Alt held
    int decimals = 1;      // fraction digits shown
    QString unit;          // written after the number and a space; a ratio's ":1" without
                           // the space; may be empty
    bool showSign = false; // "+" before positive values
    Lang lang = Lang::ro;
    int widthPx = 60;
    QString ax; // accessibility label; empty: the unit
};

class ParamField : public Control {
    Q_OBJECT
public:
    static constexpr double kDragThresholdPx = 3;
    static constexpr double kSweepPx = 200; // a plain drag of this length spans the range
    static constexpr double kFineFactor = 0.1;
    static constexpr int kRingRoomPx = 4; // right of the number

    explicit ParamField(ParamFieldSpec spec = {}, QWidget* parent = nullptr);
    ~ParamField() override;

    const ParamFieldSpec& spec() const { return spec_; }
    void setSpec(ParamFieldSpec spec);
    double value() const { return value_; }
    // Sets the shown value without reporting it; leaves the warning colour.
    void setValue(double value);

    // What the field shows while not editing: sign, number, space, unit
    // ("+1,5 dB", "2,5:1").
    QString displayText() const;
    bool editing() const { return editor_ != nullptr; }
    bool bad() const { return bad_; }
    QLineEdit* editor() const { return editor_; }
    // The rectangle of the shown text: the part of the field that takes the pointer.
    QRect textRect() const;
    QString editorHelp() const;

    QSize sizeHint() const override;
    QAccessible::Role axRole() const override { return QAccessible::Slider; }
    QString axValue() const override;
    // A step works also while the editor is open; a number set from outside
    // is ignored then.
    void axStep(int direction) override;
    std::optional<AxNumber> axNumber() const override;
    void axSetNumber(double value) override;

signals:
    void touched();
    void began();
    void ended();
    void valueEdited(double value);
    // A typed number outside the range was held to it.
    void bounded(double typed);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // `keyboard`: reached by Tab, the number selected for typing over.
    void openEditor(bool keyboard = false);
    // `leaving`: the focus left the editor.
    void commit(bool leaving = false);
    void cancel();
    void closeEditor();
    void write(double value);
    double clampToRange(double value) const;
    QString number(double value) const;
    // The number text followed by the unit.
    QString withUnit(const QString& number) const;

    ParamFieldSpec spec_;
    double value_ = 0;
    QLineEdit* editor_ = nullptr;
    double acc_ = 0; // unsnapped running value of the drag
    std::optional<double> lastX_;
    std::optional<QPointF> pressAt_;
    bool dragging_ = false;
    bool bad_ = false;
    bool keyboardEntry_ = false; // the open editor was reached by Tab
    bool refocusing_ = false;    // the focus comes back from the editor
};

} // namespace zuvo::app
