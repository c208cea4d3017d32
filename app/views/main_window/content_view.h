// Everything under the main window's menu bar, top to bottom: toolbar,
// banner, send panel, the middle row (timeline area, then the divider and
// the inspector column unless hidden), summary bar and status bar. It
// assembles the rows, keeps them current with the model and the window
// state, and takes dropped files to the import. It can be rendered alone
// into an image.
#pragma once

#include <QImage>
#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QVBoxLayout;

namespace zuvo::app {

class Banner;
class InspectorDivider;
class SendPanel;
class StatusBar;
class SummaryBar;
class Toolbar;
class WindowState;

class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(WindowState& state, QWidget* parent = nullptr);

    WindowState& state() const { return state_; }
    Toolbar* toolbar() const { return toolbar_; }
    Banner* banner() const { return banner_; }
    SendPanel* sendPanel() const { return sendPanel_; }
    SummaryBar* summaryBar() const { return summaryBar_; }
    StatusBar* statusBar() const { return statusBar_; }
    InspectorDivider* divider() const { return divider_; }

    // The timeline area takes the width the inspector leaves. The widget is
    // reparented; a later call replaces (and deletes) the earlier one.
    void setTimelineArea(QWidget* area);
    QWidget* timelineArea() const { return timeline_; }
    // The inspector's content, shown in the column (`inspW` wide, panel fill).
    void setInspector(QWidget* inspector);
    // What the column holds, one above the other in its layout; it scrolls
    // when the window's middle row is shorter than they need.
    QWidget* inspectorColumn() const;
    QWidget* inspector() const { return inspector_; }

    // What a drop hands each file to; importMixed() into the model by default.
    std::function<void(const QList<QUrl>&)> importer;

    // Brings every row up to date.
    void refresh();

    // The view drawn at `logicalSize` and `devicePixelRatio`, laid out for a
    // still image (setStaticRender) while it draws.
    QImage renderImage(QSize logicalSize, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void relayoutMiddle();

    WindowState& state_;
    Toolbar* toolbar_;
    Banner* banner_;
    SendPanel* sendPanel_;
    QWidget* middle_;
    QHBoxLayout* middleRow_;
    QWidget* timeline_;
    InspectorDivider* divider_;
    QWidget* column_;
    QWidget* inspector_ = nullptr;
    SummaryBar* summaryBar_;
    StatusBar* statusBar_;
};

} // namespace zuvo::app
