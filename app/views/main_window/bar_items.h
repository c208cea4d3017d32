// The pieces the summary and status bars are made of: the bar's frame, a
// line of plain text in one of the palette's tones, a warning with its
// triangle, and a borderless text button.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

#include "controls/control.h"
#include "views/common/tone.h"

class QHBoxLayout;

namespace zuvo::app {

// A fixed-height bar: a fill, a 1-pixel rule along the top, a row of items
// 14 apart inside 12 pixels of side room, every text 11 px with digits of
// equal width.
class BarFrame : public QWidget {
    Q_OBJECT
public:
    enum class Fill { panel, panelHi };
    BarFrame(int heightPx, Fill fill, QWidget* parent = nullptr);
    QHBoxLayout* row() const { return row_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Fill fill_;
    QHBoxLayout* row_;
};

// Plain text (never markup) in a tone of the palette, elided in the middle
// when `elide` is set and the room is short.
class ToneLabel : public QLabel {
    Q_OBJECT
public:
    explicit ToneLabel(Tone tone = Tone::text, QWidget* parent = nullptr);
    void setTone(Tone tone);
    Tone tone() const { return tone_; }
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    void setElide(bool on);
    // The text as painted: the full text, or elided to the width it got.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize minimumSizeHint() const override;

private:
    Tone tone_;
    QString full_;
    bool elide_ = false;
};

// A symbol and a text, both in one tone.
class SymbolText : public QWidget {
    Q_OBJECT
public:
    SymbolText(const QString& symbol, Tone tone, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    ToneLabel* label() const { return label_; }

private:
    ToneLabel* label_;
};

// A borderless button of plain text in a tone, optionally led by a symbol:
// a click, or Space or Return while it holds the keyboard's focus, presses it, and
// assistive technologies read a push button named as it shows and can
// press it. A click leaves the keyboard where it was.
class TextButton : public Control {
    Q_OBJECT
public:
    explicit TextButton(Tone tone, const QString& symbol = {}, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    // Shortened when the row gives it less room than its text: in the
    // middle, or, a notice's line of parts, each part after its own words.
    void setElide(bool on);
    // The text as painted: the full text, or elided to the room it got.
    QString shownText() const;
    void click() { emit clicked(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void axPress() override { emit clicked(); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The symbol's box and the gap after it; 0 without a symbol.
    int symbolRoomPx() const;

    Tone tone_;
    QString symbol_;
    QString text_;
    bool elide_ = false;
};

} // namespace zuvo::app
