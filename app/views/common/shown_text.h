// What assistive technologies read of a widget that shows a text the editor
// does not change (the playhead's time, a percent): a text interface over
// that text, as a label's, with its name as the widget names itself. No
// value interface: the AT-SPI bridge would list Increase and Decrease for
// it, which a shown text such as the time does not take (a progress bar
// adds one: screen readers read its figure there).
#pragma once

#include <QAccessibleWidget>

#include <functional>

namespace zuvo::app {

class ShownTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    ShownTextAccessible(QWidget* widget, QAccessible::Role role, std::function<QString()> shown);

    // The shown text is also the accessible value.
    QString text(QAccessible::Text kind) const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // Tells assistive technologies that the shown text went from `before`
    // to what it is now.
    static void tellChanged(QWidget* widget, const QString& before, const QString& now);

private:
    std::function<QString()> shown_;
};

} // namespace zuvo::app
