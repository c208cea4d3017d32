#include "views/main_window/reading_order.h"

#include <QGuiApplication>
#include <QStyleHints>

#include <algorithm>
#include <numeric>

namespace zuvo::app {

namespace {

// The indices of `rects` in reading order: by lines, top to bottom, each
// left to right. Of rectangles at the same place, the one given first is
// read first.
std::vector<std::size_t> byLines(const std::vector<QRect>& rects) {
    std::vector<std::size_t> order(rects.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return rects[a].y() != rects[b].y() ? rects[a].y() < rects[b].y() : rects[a].x() < rects[b].x();
    });
    for (auto first = order.begin(); first != order.end();) {
        int bottom = rects[*first].bottom() + 1;
        auto last = std::next(first);
        for (; last != order.end() && rects[*last].y() < bottom; ++last)
            bottom = std::max(bottom, rects[*last].bottom() + 1);
        std::stable_sort(first, last, [&](std::size_t a, std::size_t b) { return rects[a].x() < rects[b].x(); });
        first = last;
    }
    return order;
}

std::vector<QWidget*> shownChildren(const QWidget* parent) {
    std::vector<QWidget*> shown;
    for (QObject* object : parent->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && !child->isHidden()) shown.push_back(child);
    }
    return shown;
}

std::vector<QWidget*> childrenInReadingOrder(const QWidget* parent) {
    const std::vector<QWidget*> shown = shownChildren(parent);
    std::vector<QRect> rects;
    rects.reserve(shown.size());
    for (const QWidget* child : shown) rects.push_back(child->geometry());
    std::vector<QWidget*> ordered;
    for (std::size_t i : byLines(rects)) ordered.push_back(shown[i]);
    for (QObject* object : parent->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && child->isHidden()) ordered.push_back(child);
    }
    return ordered;
}

void collect(const QWidget* parent, QList<QWidget*>& out) {
    for (QWidget* child : childrenInReadingOrder(parent)) {
        out.append(child);
        collect(child, out);
    }
}

// Whether Tab, going on (`next`) or back, stops at `widget`, as Qt's own
// focus chain decides it.
bool isTabStop(const QWidget* widget, const QWidget* window, bool next) {
    const QWidget* proxy = widget;
    while (proxy->focusProxy()) proxy = proxy->focusProxy();
    if (proxy != widget && (next ? proxy->isAncestorOf(widget) : widget->isAncestorOf(proxy))) return false;
    const int need =
        QGuiApplication::styleHints()->tabFocusBehavior() == Qt::TabFocusAllControls ? Qt::TabFocus : Qt::StrongFocus;
    return (proxy->focusPolicy() & need) == need && widget->isEnabled() && widget->isVisibleTo(window);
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

FocusPlace::FocusPlace(QWidget* widget) {
    if (!widget || widget->isWindow()) return;
    for (QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
        path_.insert(path_.begin(), Step{w, QByteArray(w->metaObject()->className()), w->objectName(), w->geometry()});
}

std::optional<std::pair<qsizetype, qsizetype>> FocusPlace::bounds(const QList<QWidget*>& order, QWidget* window) const {
    // The first index after order[i] and what it holds.
    const auto after = [&](qsizetype i) {
        qsizetype j = i + 1;
        while (j < order.size() && order[i]->isAncestorOf(order[j])) ++j;
        return j;
    };
    const auto stands = [&](const QWidget* w) {
        return w && (w == window || (window->isAncestorOf(w) && w->isVisibleTo(window)));
    };
    // The deepest widget of the path still shown in the window.
    std::size_t level = path_.size();
    while (level > 0 && !stands(path_[level - 1].widget)) --level;
    if (level == 0) return std::nullopt;
    QWidget* parent = path_[level - 1].widget;
    if (level == path_.size()) { // the widget stands, disabled maybe
        const qsizetype i = order.indexOf(parent);
        return std::pair{i, after(i)};
    }
    // Below it, each widget of the path that is gone is looked for as built
    // again (of its class and name, where it stood); the first that is not
    // is the place, read among what its parent shows now before what
    // stands at the same spot.
    for (std::size_t j = level; j < path_.size(); ++j) {
        const Step& step = path_[j];
        const std::vector<QWidget*> shown = shownChildren(parent);
        const auto again = std::find_if(shown.begin(), shown.end(), [&](const QWidget* c) {
            return c->objectName() == step.name && step.className == c->metaObject()->className() &&
                   c->geometry().contains(step.geometry.center());
        });
        if (again != shown.end() && j + 1 == path_.size()) {
            const qsizetype i = order.indexOf(*again);
            return std::pair{i, after(i)};
        }
        if (again != shown.end()) {
            parent = *again;
            continue;
        }
        std::vector<QRect> rects{step.geometry};
        for (const QWidget* child : shown) rects.push_back(child->geometry());
        const std::vector<std::size_t> lines = byLines(rects);
        const auto at = std::find(lines.begin(), lines.end(), std::size_t{0});
        const qsizetype i = std::next(at) != lines.end() ? order.indexOf(shown[*std::next(at) - 1])
                            : parent == window           ? order.size()
                                                         : after(order.indexOf(parent));
        return std::pair{i, i};
    }
    return std::nullopt;
}

QWidget* FocusPlace::stopFrom(QWidget* window, bool next) const {
    if (!window || empty() || path_.front().widget != window) return nullptr;
    const QList<QWidget*> order = readingOrder(window);
    const auto b = bounds(order, window);
    if (!b) return nullptr;
    const qsizetype n = order.size();
    for (qsizetype k = 0; k < n; ++k) {
        const qsizetype i = next ? (b->second + k) % n : ((b->first - 1 - k) % n + n) % n;
        if (isTabStop(order[i], window, next)) return order[i];
    }
    return nullptr;
}

} // namespace zuvo::app
