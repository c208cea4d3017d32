/*
 * Holds the editor's overrides on top of the default bindings and routes key presses and clicks
 * caught by an application-wide event filter. eventFilter() hands key presses to handleKey(),
 * which records a binding, lets the key go on to its widget, or finds an action and emits
 * triggered(). Changes to bindings go through set() and the resets, which store the overrides and
 * then emit changed(). Nothing is caught until install() has run, and outside recording a window's
 * keys count once it is registered.
 */
#include "shell/shortcut_center.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "controls/focus_flags.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"
#include "shell/core/text_format.h"

namespace zuvo::app {

namespace {

using PlainJson = nlohmann::json;

const QString kKeys = QStringLiteral("keys");

std::map<QString, KeyBinding> readOverrides(const Settings& settings) {
    const auto text = settings.text(ShortcutCenter::kSettingsKey);
    if (!text) return {};
    const QByteArray bytes = text->toUtf8();
    // With exceptions turned off, text that is not valid JSON yields a discarded value, which the
    // is_object() test below rejects together with arrays and numbers.
    const PlainJson doc = PlainJson::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!doc.is_object()) return {};
    std::map<QString, KeyBinding> overrides;
    for (const auto& [id, value] : doc.items()) {
        const auto binding = KeyBinding::fromJson(value);
        if (!binding) return {}; // one bad entry: the whole value does not decode
        overrides.emplace(QString::fromStdString(id), *binding);
    }
    return overrides;
}

// The widget that owns a focused editor: a spin box or combo box owns its
// inner line edit.
QWidget* editorOwner(QWidget* editor) {
    QWidget* parent = editor->parentWidget();
    if (parent && (qobject_cast<QAbstractSpinBox*>(parent) || qobject_cast<QComboBox*>(parent))) return parent;
    return editor;
}

// The window types share bits, for instance Qt::Window, so the whole type is compared instead of
// testing single flags.
bool isPanel(const QWidget* window) {
    const Qt::WindowType type = window->windowType();
    return type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool || type == Qt::Popup || type == Qt::Drawer;
}

} // namespace

ShortcutCenter::ShortcutCenter(Settings& settings, QObject* parent)
    : QObject(parent), settings_(settings), overrides_(readOverrides(settings)) {}

ShortcutCenter& ShortcutCenter::shared() {
    // Not deleted, so the centre stays usable while other static objects are destroyed at exit.
    static ShortcutCenter* center = new ShortcutCenter(Settings::standard());
    return *center;
}

void ShortcutCenter::install() {
    if (installed_) return;
    qApp->installEventFilter(this);
    installed_ = true;
}

void ShortcutCenter::registerWindow(QWidget* window) {
    if (!window || isRegistered(window)) return;
    // Destroyed windows leave null pointers behind; they are cleared out here, when the next
    // window is added.
    std::erase_if(windows_, [](const QPointer<QWidget>& w) { return w.isNull(); });
    windows_.emplace_back(window);
}

bool ShortcutCenter::isRegistered(const QWidget* window) const {
    // The null test comes first because the null entry of a destroyed window would otherwise equal
    // a null argument.
    return window &&
           std::any_of(windows_.begin(), windows_.end(), [window](const QPointer<QWidget>& w) { return w == window; });
}

// An override with an empty key is a real entry: the action then has no key and does not fall back
// to its default.
KeyBinding ShortcutCenter::binding(ShortcutAction action) const {
    const auto it = overrides_.find(actionId(action));
    return it != overrides_.end() ? it->second : defaultBinding(action);
}

bool ShortcutCenter::isCustom(ShortcutAction action) const { return overrides_.count(actionId(action)) != 0; }

QString ShortcutCenter::hint(ShortcutAction action, Lang lang) const {
    const KeyBinding b = binding(action);
    if (b.key.isEmpty()) return {};
    return QStringLiteral(" (") + b.label(lang) + QStringLiteral(")");
}

// Compares with the bindings in force: once playPause is moved to "p", the space key finds nothing
// unless another action holds it. An empty key is turned away first, or it would match an action
// without a key.
std::optional<ShortcutAction> ShortcutCenter::actionFor(const KeyBinding& wanted) const {
    if (wanted.key.isEmpty()) return std::nullopt;
    for (const ShortcutAction action : allShortcutActions())
        if (binding(action) == wanted) return action;
    return std::nullopt;
}

// The conflict test comes before any change, so a refusal leaves overrides and store as they were:
// giving soloSel the "m" that muteSel holds returns false. Giving an action the key it already has
// is no conflict.
bool ShortcutCenter::set(ShortcutAction action, const KeyBinding& newBinding, Lang lang) {
    if (!newBinding.key.isEmpty()) {
        const auto holder = actionFor(newBinding);
        if (holder && *holder != action) {
            setConflict(fillPrintf(L(K::scConflict, lang), {newBinding.label(lang), L(actionLabel(*holder), lang)}));
            return false;
        }
    }
    conflict_.reset();
    // If soloSel was moved to "x" and is set back to "s", its entry goes and isCustom() is false
    // again.
    if (newBinding == defaultBinding(action)) overrides_.erase(actionId(action));
    else overrides_[actionId(action)] = newBinding;
    persist();
    emit changed();
    return true;
}

// If another action has taken the default key meanwhile, both hold it, and actionFor() returns the
// one earlier in the enumeration.
void ShortcutCenter::reset(ShortcutAction action) {
    overrides_.erase(actionId(action));
    conflict_.reset();
    persist();
    emit changed();
}

void ShortcutCenter::resetAll() {
    overrides_.clear();
    conflict_.reset();
    persist();
    emit changed();
}

void ShortcutCenter::toggleRecording(ShortcutAction action) {
    conflict_.reset();
    // An empty recording_ equals no action, so idle turns to recording; naming a different action
    // switches over without a stop between.
    recording_ = recording_ == action ? std::nullopt : std::optional(action);
    emit changed();
}

void ShortcutCenter::stopRecording() {
    if (!recording_ && !conflict_) return;
    recording_.reset();
    conflict_.reset();
    emit changed();
}

void ShortcutCenter::setConflict(std::optional<QString> text) {
    conflict_ = std::move(text);
    emit changed();
}

// Writes the whole map each time; with no overrides left the stored text is "{}", which reads back
// as all defaults.
void ShortcutCenter::persist() {
    PlainJson doc = PlainJson::object();
    for (const auto& [id, b] : overrides_) doc[id.toStdString()] = b.toJson();
    settings_.setText(kSettingsKey, QString::fromStdString(doc.dump()));
}

Lang ShortcutCenter::lang() const { return currentLang(settings_); }

// Returns false in every case, so handleKey() can log and decline in one statement. The timestamp
// is compared as well as the address because a later event may occupy the address of an earlier
// one.
bool ShortcutCenter::passOn(QKeyEvent* event, const QString& reason) {
    if (event->key() == Qt::Key_Space && (event != lastLogged_ || event->timestamp() != lastLoggedStamp_)) {
        lastLogged_ = event;
        lastLoggedStamp_ = event->timestamp();
        Log::write(kKeys, QStringLiteral("Spațiu NU a ajuns la transport: ") + reason);
    }
    return false;
}

// The order of the tests matters. Recording comes first and so takes keys even in text fields and
// unregistered windows; then the window, a text field and the focused control can each claim the
// key before the bindings are searched.
bool ShortcutCenter::handleKey(QWidget* receiver, QKeyEvent* event) {
    if (recording_) {
        // Plain Escape ends the recording and so cannot be recorded itself.
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            recording_.reset();
            emit changed();
            return true;
        }
        const auto recorded = KeyBinding::fromEvent(*event);
        // A refused key leaves recording on, so the editor can try another at once. After success
        // set() has emitted changed() while recording_ was still set, hence the second signal once
        // it is cleared.
        if (recorded && set(*recording_, *recorded, lang())) {
            recording_.reset();
            emit changed();
        }
        return true;
    }

    QWidget* window = receiver ? receiver->window() : QApplication::activeWindow();
    if (!window) return passOn(event, QStringLiteral("fără fereastră (nici cheie)"));
    if (!isRegistered(window) || isPanel(window) || QApplication::activeModalWidget())
        return passOn(event, QStringLiteral("fereastră neînregistrată/panou/foaie/modal: ") +
                                 QString::fromLatin1(window->metaObject()->className()));

    QWidget* focus = window->focusWidget();
    if (FocusFlags::shared().textEditing(focus)) {
        const int key = event->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            QPointer<QWidget> guarded(window);
            // Runs on a later turn of the event loop, so the field handles its Return or Escape
            // first. By then the window may be gone or the focus elsewhere, so both are checked
            // again.
            QTimer::singleShot(0, this, [guarded] {
                if (!guarded) return;
                QWidget* now = guarded->focusWidget();
                if (!FocusFlags::isTextEditor(now)) return;
                now->clearFocus();
                Log::write(kKeys, QStringLiteral("editare încheiată după Return/Esc: tastatura "
                                                 "revine transportului"));
            });
        }
        const QWidget* named = focus ? focus : receiver;
        return passOn(event,
                      QStringLiteral("câmp de text activ: ") + QString::fromLatin1(named->metaObject()->className()));
    }

    // A key the focused control takes (a slider's arrows, the keys that work
    // a control the keyboard reached) goes to it.
    if (FocusFlags::controlKey(focus, *event) != ControlKey::none)
        return passOn(event, QStringLiteral("control cu focus de la tastatură: ") +
                                 QString::fromLatin1(focus->metaObject()->className()));

    const auto pressed = KeyBinding::fromEvent(*event);
    if (!pressed || pressed->hasCtrl()) return false;
    const auto action = actionFor(*pressed);
    if (!action) return false;
    // The repeats are consumed, not passed on, so holding "m" mutes once and the focused widget
    // does not receive repeats of a press it was not given.
    if (event->isAutoRepeat() && !actionRepeats(*action)) return true;
    perform(*action);
    return true;
}

void ShortcutCenter::endTextEditing(QWidget* receiver, QMouseEvent* event) {
    QWidget* window = receiver->window();
    if (!isRegistered(window) || isPanel(window)) return;
    QWidget* focus = window->focusWidget();
    // focusWidget() also reports the remembered focus of an inactive window, so hasFocus() is
    // needed to tell that the field is really being edited.
    if (!focus || !focus->hasFocus() || !FocusFlags::isTextEditor(focus)) return;
    const QPoint inWindow = receiver->mapTo(window, event->position().toPoint());
    QWidget* hit = window->childAt(inWindow);
    // Testing against the owner keeps a click on a spin box's arrows inside the field. A click on
    // the bare window gives no hit and ends the editing.
    QWidget* owner = editorOwner(focus);
    if (hit && (hit == owner || owner->isAncestorOf(hit))) return;
    Log::write(kKeys, QStringLiteral("clic în afara câmpului de text: editarea se încheie, "
                                     "tastatura revine transportului"));
    focus->clearFocus();
}

void ShortcutCenter::perform(ShortcutAction action) { emit triggered(action); }

bool ShortcutCenter::eventFilter(QObject* watched, QEvent* event) {
    // Key and mouse events are first offered to the window handle, then to
    // widgets; the rules work on widgets only.
    if (event->type() == QEvent::ShortcutOverride && recording_) {
        // While recording, Ctrl combinations are recorded, not run by the menus.
        event->accept();
        // Qt sends this event before it tries the shortcuts; once accepted, the same key arrives
        // as an ordinary KeyPress, which handleKey() records.
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        if (auto* widget = qobject_cast<QWidget*>(watched)) return handleKey(widget, static_cast<QKeyEvent*>(event));
    } else if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && mouse->button() == Qt::LeftButton)
            endTextEditing(widget, mouse);
    }
    return false;
}

TransportWindowMarker::TransportWindowMarker(QWidget* parent, ShortcutCenter& center)
    : QWidget(parent), center_(center) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    resize(0, 0);
    // Without a parent, window() would be the marker itself; event() then registers the real
    // window when the marker is placed in one.
    if (parent) center_.registerWindow(window());
}

bool TransportWindowMarker::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange && parentWidget()) center_.registerWindow(window());
    return QWidget::event(event);
}

} // namespace zuvo::app
