// Plain text (never markup) in a tone of the window's palette. On one line
// it is shortened in the middle when the room is short. Wrapped, it breaks
// between words and, where a word is wider than the line (a file name with
// no space), inside the word: no word asks for more width than
// kLongestWordChars average characters, so no name widens the column it
// sits in. A wrapped caption whose interaction flags allow it is selected
// with the mouse and copied from its context menu.
#pragma once

#include <QLabel>

#include "views/common/tone.h"

class QTextLayout;

namespace zuvo::app::insp {

class Caption : public QLabel {
    Q_OBJECT
public:
    static constexpr int kLongestWordChars = 12;

    Caption(const QString& text, Tone tone, const QFont& font, bool wrap, QWidget* parent = nullptr);
    void setTone(Tone tone);
    Tone tone() const { return tone_; }
    // The part of the text selected with the mouse; empty when none.
    QString selection() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Wrapped text handled here rather than by the label.
    bool wrapsHere() const { return wordWrap() && !text().isEmpty(); }
    bool selectable() const;
    // Lays the text out in lines of `width` pixels; returns the size taken.
    QSizeF layOut(QTextLayout& layout, qreal width) const;
    // The text position under a point of the widget.
    int positionAt(const QPoint& point) const;
    // Where the text starts in the widget, by the vertical alignment.
    QPointF origin(qreal textHeight) const;
    void select(int anchor, int position);
    // A selection of the text on show: a new text drops it.
    bool hasSelection() const;

    Tone tone_;
    int anchor_ = 0;
    int position_ = 0;
    QString selectedIn_; // the text the selection was made in
};

} // namespace zuvo::app::insp
