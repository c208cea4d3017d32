// The transport check: the Space key through the shortcut centre's rules
// on the application's shared model, with real windows: a play request held
// while the mix renders, Space stopping, Space typed into a text field,
// a click and Return ending the field's editing, Space in a window not
// registered for shortcuts and in an Open dialog.
#pragma once

#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

#include "checks/check_result.h"

class QKeyEvent;
class QMouseEvent;
class QWidget;

namespace zuvo::app {
class ProjectModel;
}

namespace zuvo::app::checks {

// What the check uses of the shortcut centre, which lives above this
// library: the shell hands in the centre's own functions.
struct TransportKeys {
    // The play/pause action, run as the centre runs it.
    std::function<void()> playPause;
    // The key rules; true when the event was consumed.
    std::function<bool(QWidget* receiver, QKeyEvent* event)> key;
    // The click rule (may end text editing).
    std::function<void(QWidget* receiver, QMouseEvent* event)> click;
    // Adds a window to those that take the transport keys.
    std::function<void(QWidget* window)> registerWindow;
};

// The check on `model` (the application's shared model) with `wav`.
QCoro::Task<CheckResult> transportCheck(QString wav, ProjectModel& model, TransportKeys keys);

} // namespace zuvo::app::checks
