// The keyboard shortcuts of the application: the current binding of every
// action (defaults plus the editor's overrides, stored in "shortcuts.v1"),
// the recording of a new binding, and one application-wide event filter
// that serves the bindings without Ctrl.
//
// The filter acts only in windows registered for transport keys (see
// TransportWindowMarker), never while a text field has the focus or a modal
// window is up, and leaves Ctrl combinations to the menus. A second rule
// ends text editing when the editor clicks outside the field, so that the
// keyboard returns to the transport.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

#include "shell/core/lang.h"
#include "shell/key_binding.h"
#include "shell/shortcut_action.h"

class QKeyEvent;
class QMouseEvent;

namespace zuvo::app {

class Settings;

class ShortcutCenter : public QObject {
    Q_OBJECT
public:
    static inline const QString kSettingsKey = QStringLiteral("shortcuts.v1");

    // Reads the overrides once; a missing or malformed value leaves the
    // defaults in force and is not touched until a binding changes.
    explicit ShortcutCenter(Settings& settings, QObject* parent = nullptr);

    // The centre of the process, over Settings::standard().
    static ShortcutCenter& shared();

    // Installs the event filter on the application, once.
    void install();
    bool installed() const { return installed_; }

    // Windows that accept the transport keys; a window leaves the set when
    // it is destroyed.
    void registerWindow(QWidget* window);
    bool isRegistered(const QWidget* window) const;

    // Overrides by action id (ids that name no action are kept and written
    // back, but never match).
    const std::map<QString, KeyBinding>& overrides() const { return overrides_; }
    KeyBinding binding(ShortcutAction action) const;
    bool isCustom(ShortcutAction action) const;
    // " (label)" for button help texts; empty when the action has no key.
    QString hint(ShortcutAction action, Lang lang) const;
    // The first action, in enumeration order, bound to `binding`.
    std::optional<ShortcutAction> actionFor(const KeyBinding& binding) const;

    // Stores a new binding; refuses one that another action holds (false,
    // conflict() says why). A binding equal to the default drops the override.
    bool set(ShortcutAction action, const KeyBinding& binding, Lang lang);
    // Back to the default without a conflict test.
    void reset(ShortcutAction action);
    void resetAll();

    std::optional<ShortcutAction> recording() const { return recording_; }
    // The key button of an action: starts recording it, or stops when it is
    // the one recording; clears the conflict.
    void toggleRecording(ShortcutAction action);
    void stopRecording();
    std::optional<QString> conflict() const { return conflict_; }

    // The key rules; true when the event is consumed.
    bool handleKey(QWidget* receiver, QKeyEvent* event);
    // The click rule: may end text editing; never consumes the click.
    void endTextEditing(QWidget* receiver, QMouseEvent* event);

    // Runs an action (see triggered()).
    void perform(ShortcutAction action);

signals:
    // Overrides, recording or conflict changed.
    void changed();
    // An action was performed; the application connects its operations.
    void triggered(zuvo::app::ShortcutAction action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void persist();
    void setConflict(std::optional<QString> text);
    Lang lang() const;
    bool passOn(QKeyEvent* event, const QString& reason);

    Settings& settings_;
    std::map<QString, KeyBinding> overrides_;
    std::optional<ShortcutAction> recording_;
    std::optional<QString> conflict_;
    std::vector<QPointer<QWidget>> windows_;
    bool installed_ = false;
    // The last key press logged as not reaching the transport: a press that
    // a widget ignores is offered to its parents with the same event.
    const QEvent* lastLogged_ = nullptr;
    quint64 lastLoggedStamp_ = 0;
};

// An invisible widget that registers the window it is placed in for the
// transport keys.
class TransportWindowMarker : public QWidget {
    Q_OBJECT
public:
    explicit TransportWindowMarker(QWidget* parent, ShortcutCenter& center = ShortcutCenter::shared());

protected:
    bool event(QEvent* event) override;

private:
    ShortcutCenter& center_;
};

} // namespace zuvo::app
