// A row of items that wraps onto further lines when the width is short:
// items keep their preferred widths and go left to right, `spacingPx`
// apart; an item that would cross the right edge starts the next line.
// Every line is at least `lineHeightPx` high and centres its items
// vertically. The layout's height follows its width.
#pragma once

#include <QLayout>
#include <QList>

namespace zuvo::app {

class FlowLayout : public QLayout {
public:
    FlowLayout(int spacingPx, int lineHeightPx, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // Where each visible item goes for a content width (without margins).
    QList<QRect> placements(int width) const;
    // The number of lines at a content width.
    int lineCount(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the visible items in `area`; returns the height used.
    int arrange(const QRect& area, QList<QRect>* out, int* lineCount = nullptr) const;

    QList<QLayoutItem*> items_;
    int spacingPx_;
    int lineHeightPx_;
};

} // namespace zuvo::app
