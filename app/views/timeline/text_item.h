// One line of text in a palette colour, elided to the room it gets, with an
// optional symbol before it. The colour is looked up at paint time, so a
// palette change shows at once.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "views/common/tone.h"

namespace zuvo::app {

class TextItem : public QWidget {
    Q_OBJECT
public:
    TextItem(const QFont& font, Tone tone, Qt::TextElideMode elide = Qt::ElideRight, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    void setSymbol(const QString& name);
    // Keeps the width of the widest of `texts` (with a symbol), whatever
    // text it shows.
    void reserveWidthOf(const QStringList& texts);
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int symbolW() const;

    QFont font_;
    Tone tone_;
    Qt::TextElideMode elide_;
    QString text_;
    QString symbol_;
    QStringList reserved_;
};

} // namespace zuvo::app
