/*
 * Answers assistive technologies with the string a widget currently displays. Queries for the text
 * or its length call the stored function afresh, so nothing is cached that could go stale. Changes
 * are not noticed here: the widget's code has to report them through tellChanged.
 */
#include "views/common/shown_text.h"

#include <algorithm>

namespace zuvo::app {

ShownTextAccessible::ShownTextAccessible(QWidget* widget, QAccessible::Role role, std::function<QString()> shown)
    : QAccessibleWidget(widget, role), shown_(std::move(shown)) {}

QString ShownTextAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Value) return shown_();
    return QAccessibleWidget::text(kind);
}

void* ShownTextAccessible::interface_cast(QAccessible::InterfaceType type) {
    // Without this cast Qt would not find the text interface, and the offset queries below would
    // go unused.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString ShownTextAccessible::text(int startOffset, int endOffset) const {
    const QString all = shown_();
    const int start = std::clamp(startOffset, 0, int(all.size()));
    // A negative end means the end of the text. Clamping against start keeps the length from going
    // negative: on 8 characters, (5, 2) becomes 5 to 5, an empty string.
    const int end = endOffset < 0 ? int(all.size()) : std::clamp(endOffset, start, int(all.size()));
    return all.mid(start, end - start);
}

int ShownTextAccessible::characterCount() const { return int(shown_().size()); }

void ShownTextAccessible::selection(int, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = 0;
}

QRect ShownTextAccessible::characterRect(int) const { return {}; }

QString ShownTextAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = std::clamp(offset, 0, characterCount());
    *endOffset = *startOffset;
    return {};
}

void ShownTextAccessible::tellChanged(QWidget* widget, const QString& before, const QString& now) {
    QAccessibleTextUpdateEvent event(widget, 0, before, now);
    QAccessible::updateAccessibility(&event);
}

} // namespace zuvo::app
