// The application's push button, drawn like a key of a console: a raised
// face at rest, a lit face when latched on or prominent, a darker face while
// held down, and its own focus ring. clicked() fires once per completed
// click (press and release on the button), or Space or Return while it
// holds the keyboard's focus (FocusFlags::controlKey).
#pragma once

#include <QColor>
#include <QString>

#include <optional>

#include "controls/control.h"

namespace zuvo::app {

struct KeyButtonSpec {
    QString label;              // may be empty for a symbol-only button
    QString icon;               // symbol name (Icons), empty for none
    bool on = false;            // latched on
    std::optional<QColor> tint; // lit face colour while on
    double minWidthPx = 0;
    bool compact = false;   // 22 pixels high instead of 26
    bool expand = false;    // takes the full width offered
    bool prominent = false; // the main action of its group: lit even when off
    QString help;           // tooltip; empty for none
    // Given less room than its label needs, the label breaks between words
    // onto further lines and the face grows; never narrower than its
    // longest word (or minWidthPx).
    bool wrap = false;
    // A switch: assistive technologies read it as a check box, checked while on.
    bool toggle = false;
    // What assistive technologies call the button; empty: its label, else its help.
    QString name = {};
};

class KeyButton : public Control {
    Q_OBJECT
public:
    explicit KeyButton(KeyButtonSpec spec = {}, QWidget* parent = nullptr);

    const KeyButtonSpec& spec() const { return spec_; }
    void setSpec(KeyButtonSpec spec);
    void setOn(bool on);
    void setLabel(const QString& label);
    void setIcon(const QString& icon);
    void setHelp(const QString& help);
    bool pressed() const { return pressed_; }

    // Face geometry and colours, pure functions of the spec and the palette.
    static double radiusPx(const Palette& palette);
    static double heightPx(bool compact);
    static QColor textColor(const KeyButtonSpec& spec, const Palette& palette);
    // The face's natural width: content plus padding, at least minWidthPx.
    static double faceWidthPx(const KeyButtonSpec& spec);
    // Name, else label, else help, else the symbol name.
    static QString accessibleLabel(const KeyButtonSpec& spec);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return spec_.wrap; }
    int heightForWidth(int width) const override;

    QAccessible::Role axRole() const override { return spec_.toggle ? QAccessible::CheckBox : QAccessible::Button; }
    bool axCheckable() const override { return spec_.toggle || spec_.on; }
    bool axSelected() const override { return spec_.on; }
    void axPress() override;

signals:
    void clicked();

protected:
    // The opacity of the whole button: 1, or 0.45 while disabled.
    virtual double faceOpacity() const;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void specChanged();

    KeyButtonSpec spec_;
    bool pressed_ = false;
    bool holding_ = false; // the mouse went down on the button and is still down
};

} // namespace zuvo::app
