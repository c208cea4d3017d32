// The inspector column's content: the tab row (Track, Master, and on the
// Master tab the current mix style's name), a rule, and the chosen tab in a
// vertical scroll area (no scroll area in a still-image render). It follows
// the model's changes and the window state; a refresh keeps the scroll
// position and never replaces a control while it is in use.
#pragma once

#include <QPointer>
#include <QWidget>

#include "views/inspector/track_tab.h"

class QScrollArea;
class QVBoxLayout;

namespace zuvo::app {

class Segmented;
class WindowState;

namespace insp {
class Caption;
class MasterTab;
} // namespace insp

class InspectorColumn : public QWidget {
    Q_OBJECT
public:
    explicit InspectorColumn(WindowState& state, TrackOps ops = {}, QWidget* parent = nullptr);

    TrackOps& ops() { return ops_; }
    Segmented* tabSwitch() const { return tabs_; }
    QWidget* tabContent() const { return content_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // Rebuilds what changed shape and refreshes the rest.
    void sync();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    // Watches the ancestors for the still-image render flag.
    void watchAncestors();
    insp::Shape shape() const;

    WindowState& state_;
    TrackOps ops_;
    Segmented* tabs_;
    insp::Caption* presetName_;
    QVBoxLayout* stack_;
    QScrollArea* scroll_ = nullptr;
    QPointer<QWidget> content_;
    insp::Shape built_;    // the shape content_ was built for
    insp::HeldFades held_; // the fades' notes, across the Track tab's rebuilds
    bool staticLayout_ = false;
    int lastScrollY_ = 0; // the scroll position outside still renders
    bool pending_ = false;
};

} // namespace zuvo::app
