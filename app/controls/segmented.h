// The choice of one value out of a few: a row of segments sunk into an inset
// track, the chosen one lit. The caller keeps the chosen value; a click on a
// segment reports chosen(index), also when that segment is already chosen.
// While the switch holds the keyboard's focus it answers a tab bar's keys:
// Left and Right choose the neighbour of the chosen segment, Space and
// Return the chosen one again (the first when none is). Callers map their
// own value type to indices (see indexOf).
#pragma once

#include <QColor>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <optional>

#include "controls/control.h"

namespace zuvo::app {

class Segment;

struct SegmentedSpec {
    QStringList labels;
    std::optional<QList<QColor>> tints; // one per label: the chosen segment's lit face
    bool compact = false;               // 22 pixels high instead of 26
    bool muted = false;                 // quiet colours, still operable
    // Short of room, the segments go onto further lines inside the track,
    // and a label wider than the track is shortened with an ellipsis.
    bool wrap = false;
};

class Segmented : public Control {
    Q_OBJECT
public:
    explicit Segmented(SegmentedSpec spec = {}, QWidget* parent = nullptr);

    const SegmentedSpec& spec() const { return spec_; }
    void setSpec(SegmentedSpec spec);
    // The chosen segment; none lights no segment.
    std::optional<int> selected() const { return selected_; }
    void setSelected(std::optional<int> index);
    // A segment that cannot be chosen for now reads as disabled, draws
    // quietly and takes neither a click, a key nor a press.
    void setSegmentEnabled(int index, bool on);
    bool segmentEnabled(int index) const { return !off_.contains(index); }

    // Muted, or disabled.
    bool quiet() const { return spec_.muted || !isEnabled(); }
    static double radiusPx(const Palette& palette);
    static double heightPx(bool compact);
    // A segment's text colour.
    static QColor textColor(bool chosen, bool quiet, std::optional<QColor> tint, const Palette& palette);
    // Where segment i lies, in widget coordinates.
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return spec_.wrap; }
    int heightForWidth(int width) const override;
    QAccessible::Role axRole() const override { return QAccessible::PageTabList; }
    void axPress() override;

    // The index of `value` in `values`, none when it is not there.
    template <class T, class V>
    static std::optional<int> indexOf(const QList<T>& values, const V& value) {
        const auto it = std::find(values.begin(), values.end(), value);
        if (it == values.end()) return std::nullopt;
        return int(it - values.begin());
    }

signals:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyStep(int direction, const QKeyEvent& event) override;

private:
    friend class Segment;
    void rebuild();
    void layoutSegments();
    // Where each segment lies in a widget `width` wide; the number of lines.
    QList<QRect> placements(int width, int* lines = nullptr) const;

    SegmentedSpec spec_;
    std::optional<int> selected_;
    QList<Segment*> segments_;
    QList<int> off_; // the segments that cannot be chosen
};

} // namespace zuvo::app
