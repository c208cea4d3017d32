// A row of two parts with flexible room between them: the leading part at
// the left, the trailing part (usually the row's controls) at the right.
// When the width holds the leading part at its minimum beside the trailing
// part, both share one line, centred vertically, and the leading part takes
// the room left; otherwise the trailing part goes onto a line of its own
// under the leading one, still at the right. Parts keep at most their
// maximum width. The height follows the width.
#pragma once

#include <QLayout>

#include <array>

namespace zuvo::app {

class WrapRow : public QLayout {
public:
    // `spacingPx` between the parts, on one line or one above the other.
    explicit WrapRow(int spacingPx, QWidget* parent = nullptr);
    ~WrapRow() override;

    void setLeading(QWidget* widget);
    void setLeading(QLayout* layout);
    void setTrailing(QWidget* widget);
    void setTrailing(QLayout* layout);
    // Whether the trailing part goes under the leading one at a content
    // width (without margins).
    bool wraps(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    enum Part { leading, trailing };
    void setPart(Part part, QLayoutItem* item);
    // Places the parts in `area`; returns the height used.
    int arrange(const QRect& area, bool apply) const;

    std::array<QLayoutItem*, 2> parts_{};
    int spacingPx_;
};

} // namespace zuvo::app
