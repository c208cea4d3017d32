// The main window's menu bar: File (project files, Resolve, settings, quit),
// Edit (undo, redo), Transport and Tracks & view (every keyboard action with
// its current binding) and Help. Ctrl bindings are real menu shortcuts; the
// others are shown after the title and served by the shortcut centre.
// Titles, shortcuts and enabled states follow the bindings, the model and
// the language.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <map>

#include "shell/app_resources.h"
#include "shell/core/lang.h"
#include "shell/shortcut_action.h"

class QAction;
class QMenu;
class QMenuBar;

namespace zuvo::app {

class ProjectModel;
class Settings;
class ShortcutCenter;

struct MenuHooks {
    std::function<void()> openShortcuts;
    std::function<void()> openSettings;
    std::function<void()> quit;
    std::function<void()> importResolveEdit;
    std::function<void()> sendToResolve;
    std::function<void()> checkForUpdates;
    std::function<void()> exportDiagnostics;
    std::function<void()> uninstall;
    std::function<void(HelpDocument)> openDocument;
};

class AppMenus : public QObject {
    Q_OBJECT
public:
    AppMenus(QMenuBar& bar, ProjectModel& model, ShortcutCenter& center, Settings& settings, MenuHooks hooks);

    // The entry of a keyboard action (for tests).
    QAction* actionItem(ShortcutAction action) const { return items_.at(action); }
    QAction* undoItem() const { return undo_; }
    QAction* redoItem() const { return redo_; }
    QAction* resolveImportItem() const { return resolveImport_; }
    QAction* updatesItem() const { return updates_; }
    QAction* diagnosticsItem() const { return diagnostics_; }
    QAction* manualItem() const { return manual_; }
    QAction* noticesItem() const { return notices_; }
    QAction* showLogItem() const { return showLog_; }
    QAction* uninstallItem() const { return uninstall_; }
    QAction* resolveBackItem() const { return resolveBack_; }

    // Brings every title, shortcut and enabled state up to date.
    void refresh();

    // The text of an action's entry: its title, and for a binding without
    // Ctrl three spaces and the binding's label.
    static QString entryText(const QString& title, const KeyBinding& binding, Lang lang);

    // Menu titles with a mnemonic each ("&" before the first letter not
    // taken by an earlier title); "&" in a title is kept as text.
    static QStringList mnemonicTitles(const QStringList& titles);

private:
    QAction* addItem(QMenu* menu, ShortcutAction action);
    QAction* addPlain(QMenu* menu, std::function<void()> run);
    Lang lang() const;
    bool textEditing() const;

    ProjectModel& model_;
    ShortcutCenter& center_;
    Settings& settings_;
    MenuHooks hooks_;

    QMenu* file_ = nullptr;
    QMenu* edit_ = nullptr;
    QMenu* transport_ = nullptr;
    QMenu* tracks_ = nullptr;
    QMenu* help_ = nullptr;
    std::map<ShortcutAction, QAction*> items_;
    QAction* resolveImport_ = nullptr;
    QAction* resolveBack_ = nullptr;
    QAction* settingsItem_ = nullptr;
    QAction* quit_ = nullptr;
    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
    QAction* shortcutsItem_ = nullptr;
    QAction* showLog_ = nullptr;
    QAction* diagnostics_ = nullptr;
    QAction* manual_ = nullptr;
    QAction* notices_ = nullptr;
    QAction* updates_ = nullptr;
    QAction* uninstall_ = nullptr;
};

} // namespace zuvo::app
