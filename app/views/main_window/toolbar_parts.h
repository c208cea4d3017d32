// The toolbar's small items that are not controls: the application mark, the
// thin dividers between groups and the time readout in its inset well. Each
// keeps the controls' 3-pixel outset, so that the gaps between faces match.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace zuvo::app {

// The application mark from the resources (":/zuvo/zuvo-mark.png"), loaded
// once; null when it is missing.
const QPixmap& markImage();

class MarkItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSidePx = 30;
    explicit MarkItem(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A vertical line 1 × 22 in the palette's line colour.
class GroupDivider : public QWidget {
    Q_OBJECT
public:
    explicit GroupDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The playhead time, 14 px medium with digits of equal width, 10 px of room
// each side, 26 high, on an inset well; as wide as its text. Assistive
// technologies read it as a text named by its accessible name, with the
// time as its value.
class TimeReadout : public QWidget {
    Q_OBJECT
public:
    explicit TimeReadout(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

} // namespace zuvo::app
