#include "views/main_window/content_view.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/static_render.h"
#include "model/project_import.h"
#include "shell/core/log.h"
#include "shell/theme/surface.h"
#include "views/common/window_state.h"
#include "views/main_window/banner.h"
#include "views/main_window/inspector_divider.h"
#include "views/main_window/send_panel.h"
#include "views/main_window/status_bar.h"
#include "views/main_window/summary_bar.h"
#include "views/main_window/toolbar.h"

namespace zuvo::app {

namespace {

// Stacks what the column holds: the column's scroll area sizes it by their
// least heights, so that it scrolls only when those do not fit, not
// whenever the heights they would like at their width do not.
class ColumnStack : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;
    bool hasHeightForWidth() const override { return false; }
};

// The inspector column: the panel fill behind what it holds one above the
// other (the docked video, the inspector), in a scroll area that scrolls
// only when the middle row is shorter than they need together, rather than
// squeezing them; a still image shows their top, with no scroll bar.
class InspectorColumn : public QWidget {
public:
    explicit InspectorColumn(QWidget* parent) : QWidget(parent), scroll_(new QScrollArea(this)) {
        auto* fill = new QVBoxLayout(this);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(scroll_);
        scroll_->setObjectName(QStringLiteral("columnScroll"));
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->viewport()->setAutoFillBackground(false);
        auto* body = new QWidget;
        body->setAutoFillBackground(false);
        auto* column = new ColumnStack(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        scroll_->setWidget(body);
        scroll_->viewport()->installEventFilter(this);
    }
    QWidget* body() const { return scroll_->widget(); }
    // The whole column scrolls too: a focus stop of its own.
    void setName(const QString& name) { scroll_->setAccessibleName(name); }
    void setStill(bool still) {
        scroll_->setVerticalScrollBarPolicy(still ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), themePalette(this).panel); }
    // Never wider than what shows, scroll bar or not: the column's width
    // is the editor's, and its rows fit into it as they did unscrolled.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == scroll_->viewport() && event->type() == QEvent::Resize)
            body()->setMaximumWidth(scroll_->viewport()->width());
        return QWidget::eventFilter(watched, event);
    }

private:
    QScrollArea* scroll_;
};

} // namespace

ContentView::ContentView(WindowState& state, QWidget* parent)
    : QWidget(parent), state_(state), toolbar_(new Toolbar(state, this)), banner_(new Banner(state, this)),
      sendPanel_(new SendPanel(state, this)), middle_(new QWidget(this)), middleRow_(new QHBoxLayout(middle_)),
      timeline_(new QWidget(middle_)), divider_(new InspectorDivider(state, middle_)),
      column_(new InspectorColumn(middle_)), summaryBar_(new SummaryBar(state, this)),
      statusBar_(new StatusBar(state, this)) {
    setAcceptDrops(true);
    importer = [this](const QList<QUrl>& urls) { importMixed(state_.model(), urls); };

    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(toolbar_);
    rows->addWidget(banner_);
    rows->addWidget(sendPanel_);
    rows->addWidget(middle_, 1);
    rows->addWidget(summaryBar_);
    rows->addWidget(statusBar_);

    middleRow_->setContentsMargins(0, 0, 0, 0);
    middleRow_->setSpacing(0);
    timeline_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    middleRow_->addWidget(timeline_, 1);
    middleRow_->addWidget(divider_);
    middleRow_->addWidget(column_);

    setThemePalette(this, state_.pal());
    connect(&state_, &WindowState::paletteChanged, this, [this] { setThemePalette(this, state_.pal()); });
    // Every row follows the model and the window state itself; here only
    // the middle row's arrangement.
    connect(&state_, &WindowState::changed, this, [this] {
        divider_->refresh();
        relayoutMiddle();
    });
    relayoutMiddle();
}

void ContentView::refresh() {
    toolbar_->refresh();
    banner_->refresh();
    sendPanel_->refresh();
    summaryBar_->refresh();
    statusBar_->refresh();
    divider_->refresh();
    relayoutMiddle();
}

void ContentView::relayoutMiddle() {
    const bool shown = !state_.inspHidden();
    divider_->setVisible(shown);
    column_->setVisible(shown);
    column_->setFixedWidth(int(std::lround(InspectorDivider::shownWidth(state_.inspW(), width()))));
    static_cast<InspectorColumn*>(column_)->setStill(staticRender(this));
    static_cast<InspectorColumn*>(column_)->setName(L(K::inspectorColumn, state_.lang()));
}

QWidget* ContentView::inspectorColumn() const { return static_cast<InspectorColumn*>(column_)->body(); }

void ContentView::setTimelineArea(QWidget* area) {
    if (!area || area == timeline_) return;
    middleRow_->replaceWidget(timeline_, area);
    delete timeline_;
    timeline_ = area;
    timeline_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    middleRow_->setStretchFactor(timeline_, 1);
    timeline_->show();
}

void ContentView::setInspector(QWidget* inspector) {
    if (inspector == inspector_) return;
    delete inspector_;
    inspector_ = inspector;
    if (inspector_) {
        inspectorColumn()->layout()->addWidget(inspector_);
        inspector_->show();
    }
}

QImage ContentView::renderImage(QSize logicalSize, qreal devicePixelRatio) {
    const bool wasStatic = staticRender(this);
    setStaticRender(this, true);
    resize(logicalSize);
    refresh();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (layout()) layout()->activate();
    QImage image((QSizeF(logicalSize) * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    render(&image);
    setStaticRender(this, wasStatic);
    relayoutMiddle();
    return image;
}

void ContentView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), themePalette(this).bg); }

void ContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayoutMiddle(); // the column's room follows the window's width
}

void ContentView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ContentView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ContentView::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    Log::write(QStringLiteral("import"), QStringLiteral("drop: %1 elemente").arg(urls.size()));
    // One import per file, each on its own turn of the event loop, in order.
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        QTimer::singleShot(0, this, [this, url] {
            if (importer) importer({url});
        });
    }
    event->acceptProposedAction();
}

} // namespace zuvo::app
