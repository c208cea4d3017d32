#include "views/main_window/main_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

#include "views/common/appearance.h"
#include "views/common/window_state.h"
#include "views/main_window/content_view.h"
#include "views/main_window/reading_order.h"

namespace zuvo::app {

MainWindow::MainWindow(ProjectModel& model, Settings& settings, SystemScheme& system, QWidget* parent)
    : QMainWindow(parent), state_(new WindowState(model, settings, system, this)),
      content_(new ContentView(*state_, this)) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("ZUVO"));
    setMinimumSize(kMinWidthPx, kMinHeightPx);
    resize(std::max(kDefaultWidthPx, kMinWidthPx), std::max(kDefaultHeightPx, kMinHeightPx));
    setCentralWidget(content_);
    connect(state_, &WindowState::paletteChanged, this, [this] {
        if (shownOnce_) applyAppearance();
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget*) {
        if (old && isAncestorOf(old)) left_ = FocusPlace(old);
    });
}

// The rows deleted with the window let the focus go: nothing is kept of it.
MainWindow::~MainWindow() { disconnect(qApp, &QApplication::focusChanged, this, nullptr); }

void MainWindow::applyAppearance() {
    zuvo::app::applyAppearance(state_->scheme(), state_->system(), state_->direction());
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    applyAppearance();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::NoModifier) {
        const QList<QAction*> menus = menuBar()->actions();
        if (!menus.isEmpty() && menus.first()->menu()) {
            menuBar()->setActiveAction(menus.first());
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

bool MainWindow::focusNextPrevChild(bool next) {
    // The focused widget hid or was disabled: the focus falls to the window,
    // where Space plays and the arrows move the playhead, not to a control
    // the editor never chose.
    if (QWidget* focus = QApplication::focusWidget();
        focus && isAncestorOf(focus) && !(focus->isVisible() && focus->isEnabled())) {
        focus->clearFocus();
        return true;
    }
    // Rows and tabs are built again as the project changes, each new widget
    // joining the chain at its end: put it back in the order shown first.
    sortFocusChain(this);
    // No widget holds the focus (it fell, or Enter or Esc ended a typed
    // entry): Tab goes on from where the focus left, as a browser does.
    if (!focusWidget()) {
        if (QWidget* stop = left_.stopFrom(this, next)) {
            stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return QMainWindow::focusNextPrevChild(next);
}

} // namespace zuvo::app
