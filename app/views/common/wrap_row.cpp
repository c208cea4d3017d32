/*
 * Lays out up to two items, held in fixed slots that may be empty. arrange() does the geometry for
 * both measuring and placing: heightForWidth() runs it without applying, setGeometry() runs it on
 * the real rectangle, so the two agree. wraps() makes the choice between one line and two. The
 * layout owns the items in its slots, and setPart() is where a slot is filled and its former item
 * deleted.
 */
#include "views/common/wrap_row.h"

#include <QWidget>

#include <algorithm>
#include <utility>

namespace zuvo::app {

namespace {

int heightAt(const QLayoutItem* item, int width) {
    // Items whose height depends on their width must be asked at the width they will really get,
    // so callers settle the width first.
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

int widthIn(const QLayoutItem* item, int room) { return std::min(room, item->maximumSize().width()); }

} // namespace

WrapRow::WrapRow(int spacingPx, QWidget* parent) : QLayout(parent), spacingPx_(spacingPx) {
    setContentsMargins(0, 0, 0, 0);
}

WrapRow::~WrapRow() {
    // The slot is emptied before the delete, so a call back into itemAt() or takeAt() during the
    // destruction cannot meet the dying item.
    for (QLayoutItem*& item : parts_) delete std::exchange(item, nullptr);
}

void WrapRow::setPart(Part part, QLayoutItem* item) {
    delete std::exchange(parts_[part], item);
    invalidate();
}

void WrapRow::setLeading(QWidget* widget) {
    // A layout item does not reparent its widget; addChildWidget() does that. Deleting the
    // QWidgetItem later leaves the widget itself alive.
    addChildWidget(widget);
    setPart(leading, new QWidgetItem(widget));
}

void WrapRow::setLeading(QLayout* layout) {
    addChildLayout(layout);
    setPart(leading, layout);
}

void WrapRow::setTrailing(QWidget* widget) {
    addChildWidget(widget);
    setPart(trailing, new QWidgetItem(widget));
}

void WrapRow::setTrailing(QLayout* layout) {
    addChildLayout(layout);
    setPart(trailing, layout);
}

void WrapRow::addItem(QLayoutItem* item) {
    // The first item fills the leading slot. Once that is taken, each further item goes to the
    // trailing slot and replaces what was there.
    if (!parts_[leading]) setPart(leading, item);
    else setPart(trailing, item);
}

int WrapRow::count() const {
    return int(std::count_if(parts_.begin(), parts_.end(), [](auto* i) { return i; }));
}

QLayoutItem* WrapRow::itemAt(int index) const {
    int i = 0;
    // Indexes count filled slots only: with just a trailing part, index 0 is that part. Past the
    // end the result is null, which is how Qt's loops over a layout stop.
    for (QLayoutItem* item : parts_)
        if (item && i++ == index) return item;
    return nullptr;
}

// The slot is cleared without a delete, so the item then belongs to the caller.
QLayoutItem* WrapRow::takeAt(int index) {
    QLayoutItem* item = itemAt(index);
    for (QLayoutItem*& part : parts_)
        if (part && part == item) part = nullptr;
    if (item) invalidate();
    return item;
}

bool WrapRow::wraps(int width) const {
    const QLayoutItem* lead = parts_[leading];
    const QLayoutItem* trail = parts_[trailing];
    if (!lead || !trail || lead->isEmpty() || trail->isEmpty()) return false;
    // With a leading minimum of 100, spacing 8 and a trailing hint of 60, the parts need 168: they
    // share a line at 168 and wrap at 167. A hidden part counts as empty and never causes a wrap.
    return lead->minimumSize().width() + spacingPx_ + trail->sizeHint().width() > width;
}

int WrapRow::arrange(const QRect& area, bool apply) const {
    QLayoutItem* lead = parts_[leading] && !parts_[leading]->isEmpty() ? parts_[leading] : nullptr;
    QLayoutItem* trail = parts_[trailing] && !parts_[trailing]->isEmpty() ? parts_[trailing] : nullptr;
    const int w = std::max(area.width(), 0);
    const int trailW = trail ? std::min(trail->sizeHint().width(), w) : 0;
    if (lead && trail && !wraps(w)) {
        // The leading part gets what the trailing one leaves: of 300 with a trailing width of 60
        // and spacing 8, that is 232, less if its maximum is smaller. The trailing part then
        // starts at 240.
        const int leadW = widthIn(lead, w - trailW - spacingPx_);
        const int leadH = heightAt(lead, leadW);
        const int trailH = heightAt(trail, trailW);
        const int h = std::max(leadH, trailH);
        if (apply) {
            lead->setGeometry(QRect(area.left(), area.top() + (h - leadH) / 2, leadW, leadH));
            trail->setGeometry(QRect(area.left() + w - trailW, area.top() + (h - trailH) / 2, trailW, trailH));
        }
        return h;
    }
    // Also the path for a single part, which gets no spacing; a lone trailing part still sits at
    // the right. With no visible part the height is 0.
    int y = area.top();
    if (lead) {
        const int leadW = widthIn(lead, w);
        const int leadH = heightAt(lead, leadW);
        if (apply) lead->setGeometry(QRect(area.left(), y, leadW, leadH));
        y += leadH;
    }
    if (trail) {
        if (lead) y += spacingPx_;
        const int trailH = heightAt(trail, trailW);
        if (apply) trail->setGeometry(QRect(area.left() + w - trailW, y, trailW, trailH));
        y += trailH;
    }
    return y - area.top();
}

int WrapRow::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    // Margins come off the width before measuring and go back onto the height after.
    return arrange(QRect(0, 0, width - m.left() - m.right(), 0), false) + m.top() + m.bottom();
}

QSize WrapRow::minimumSize() const {
    // As narrow as the wider part allows; the height is the width's.
    int w = 0;
    int h = 0;
    for (const QLayoutItem* item : parts_)
        if (item && !item->isEmpty()) {
            w = std::max(w, item->minimumSize().width());
            h = std::max(h, item->minimumSize().height());
        }
    const QMargins m = contentsMargins();
    return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
}

QSize WrapRow::sizeHint() const {
    // Both parts on one line.
    int w = 0;
    int h = 0;
    for (const QLayoutItem* item : parts_)
        if (item && !item->isEmpty()) {
            if (w > 0) w += spacingPx_;
            w += item->sizeHint().width();
            h = std::max(h, item->sizeHint().height());
        }
    const QMargins m = contentsMargins();
    return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
}

void WrapRow::setGeometry(const QRect& rect) {
    // The base class stores the rectangle that contentsRect() reads, so it must run first.
    QLayout::setGeometry(rect);
    arrange(contentsRect(), true);
}

} // namespace zuvo::app
