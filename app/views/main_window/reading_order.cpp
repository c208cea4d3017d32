#include "views/main_window/reading_order.h"

#include <QWidget>

#include <algorithm>
#include <vector>

namespace zuvo::app {

namespace {

std::vector<QWidget*> childrenInReadingOrder(const QWidget* parent) {
    std::vector<QWidget*> shown;
    std::vector<QWidget*> hidden;
    for (QObject* object : parent->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow()) continue;
        (child->isHidden() ? hidden : shown).push_back(child);
    }
    std::stable_sort(shown.begin(), shown.end(), [](const QWidget* a, const QWidget* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    std::vector<QWidget*> ordered;
    ordered.reserve(shown.size() + hidden.size());
    for (auto first = shown.begin(); first != shown.end();) {
        int bottom = (*first)->geometry().bottom() + 1;
        auto last = std::next(first);
        for (; last != shown.end() && (*last)->y() < bottom; ++last)
            bottom = std::max(bottom, (*last)->geometry().bottom() + 1);
        std::stable_sort(first, last, [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
        ordered.insert(ordered.end(), first, last);
        first = last;
    }
    ordered.insert(ordered.end(), hidden.begin(), hidden.end());
    return ordered;
}

void collect(const QWidget* parent, QList<QWidget*>& out) {
    for (QWidget* child : childrenInReadingOrder(parent)) {
        out.append(child);
        collect(child, out);
    }
}

} // namespace

QList<QWidget*> readingOrder(QWidget* root) {
    QList<QWidget*> out;
    if (root) collect(root, out);
    return out;
}

void sortFocusChain(QWidget* window) {
    QWidget* previous = nullptr;
    for (QWidget* w : readingOrder(window)) {
        if (w->focusPolicy() == Qt::NoFocus) continue;
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

} // namespace zuvo::app
