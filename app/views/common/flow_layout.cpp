/*
 * Wraps items onto lines and answers Qt's size questions about the result. One routine computes
 * the placement for both the height query and the real geometry, so the two agree for the same
 * width. Empty items, such as hidden widgets, take no place or spacing. The layout owns its items
 * until takeAt() hands them out.
 */
#include "views/common/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace zuvo::app {

FlowLayout::FlowLayout(int spacingPx, int lineHeightPx, QWidget* parent)
    : QLayout(parent), spacingPx_(spacingPx), lineHeightPx_(lineHeightPx) {}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

// value() gives null past the end, which is how Qt's loops over a layout know to stop.
QLayoutItem* FlowLayout::itemAt(int index) const { return items_.value(index); }

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

// Works in two passes, because centring an item needs the final height of its line.
int FlowLayout::arrange(const QRect& area, QList<QRect>* out, int* lineCount) const {
    struct Line {
        QList<std::pair<QLayoutItem*, QSize>> items;
        int height = 0;
    };
    QList<Line> lines(1);
    int x = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        const int w = std::min(hint.width(), std::max(area.width(), 0));
        // The first item of a line never wraps, so an item too wide leaves no blank line before
        // it. With width 100 and spacing 10, items of 40, 40 and 30 break before the third: 90 +
        // 10 + 30 exceeds 100.
        if (!lines.back().items.isEmpty() && x + spacingPx_ + w > area.width()) {
            lines.append(Line{});
            x = 0;
        }
        if (!lines.back().items.isEmpty()) x += spacingPx_;
        lines.back().items.append({item, QSize(w, hint.height())});
        lines.back().height = std::max({lines.back().height, hint.height(), lineHeightPx_});
        x += w;
    }
    int y = area.top();
    for (const Line& line : lines) {
        int left = area.left();
        for (const auto& [item, size] : line.items) {
            const QRect r(left, y + (line.height - size.height()) / 2, size.width(), size.height());
            if (out) out->append(r);
            left += size.width() + spacingPx_;
        }
        y += line.height;
    }
    // An empty layout still counts one line, though its height is 0.
    if (lineCount) *lineCount = int(lines.size());
    return y - area.top();
}

QList<QRect> FlowLayout::placements(int width) const {
    QList<QRect> out;
    arrange(QRect(0, 0, width, 0), &out);
    return out;
}

int FlowLayout::lineCount(int width) const {
    int lines = 1;
    arrange(QRect(0, 0, width, 0), nullptr, &lines);
    return lines;
}

int FlowLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    // The margins come off the width before wrapping and are added back to the height.
    return arrange(QRect(0, 0, width - m.left() - m.right(), 0), nullptr) + m.top() + m.bottom();
}

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest item; as high as one line.
    int w = 0;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) w = std::max(w, item->minimumSize().width());
    const QMargins m = contentsMargins();
    return QSize(w + m.left() + m.right(), lineHeightPx_ + m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // Everything on one line.
    int w = 0, h = lineHeightPx_;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        if (w > 0) w += spacingPx_;
        w += item->sizeHint().width();
        h = std::max(h, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    QList<QRect> places;
    arrange(contentsRect(), &places);
    int i = 0;
    // The index advances only for items that arrange() placed; counting empty ones would shift
    // every later item onto a wrong rectangle.
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) item->setGeometry(places.value(i++));
}

} // namespace zuvo::app
