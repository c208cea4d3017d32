/*
 * Builds the menu bar and keeps its texts, shortcuts and enabled states in step with the app. The
 * constructor creates the menus and items without text, and refresh fills in everything at once,
 * so each signal that can change a menu simply leads there. A chosen item goes to the shortcut
 * center, to the model's undo and redo, or to a hook given by the caller. Shortcuts the editor can
 * change are set before the fixed ones, which give way to them.
 */
#include "shell/app_menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "Update/diagnostics.h"
#include "controls/focus_flags.h"
#include "model/project_model.h"
#include "model/undo_history.h"
#include "model/view_state.h"
#include "shell/core/settings.h"
#include "shell/shortcut_center.h"

namespace zuvo::app {

namespace {

// A menu text shows "&" only when doubled.
QString menuText(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void setText(QAction* action, const QString& text) { action->setText(menuText(text)); }

} // namespace

// Gives each title the first of its letters that no earlier title took: "Transport" and "Tracks"
// become "&Transport" and "T&racks". Earlier titles choose first, and one with no letter left
// stays without a mark.
QStringList AppMenus::mnemonicTitles(const QStringList& titles) {
    QStringList out;
    QString taken;
    for (const QString& title : titles) {
        QString text = menuText(title);
        // Runs over the text with "&" already doubled; those signs are no letters and are passed
        // over. The loop must end once the mark is in, as the insertion shifts the text and a
        // second mark would follow.
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i).toLower();
            if (!c.isLetter() || taken.contains(c)) continue;
            taken += c;
            text.insert(i, QLatin1Char('&'));
            break;
        }
        out << text;
    }
    return out;
}

// The menu bar is the parent and so owns this object. The items must all exist before the refresh
// at the end, which uses every one of them without a check.
AppMenus::AppMenus(QMenuBar& bar, ProjectModel& model, ShortcutCenter& center, Settings& settings, MenuHooks hooks)
    : QObject(&bar), model_(model), center_(center), settings_(settings), hooks_(std::move(hooks)) {
    using SA = ShortcutAction;

    file_ = bar.addMenu(QString());
    for (SA a : {SA::importAudio, SA::openProject, SA::saveProject, SA::exportMix}) addItem(file_, a);
    file_->addSeparator();
    // This hook and the next are handed over as they are, so an empty one leaves its item
    // disabled. Refresh doesn't enable this item again; for resolveBack_ it works the state out
    // anew.
    resolveImport_ = addPlain(file_, hooks_.importResolveEdit);
    resolveBack_ = addPlain(file_, hooks_.sendToResolve);
    file_->addSeparator();
    // The wrapper is never empty, so the item stays enabled even without a hook, and the hook is
    // tested when the item is chosen.
    settingsItem_ = addPlain(file_, [this] {
        if (hooks_.openSettings) hooks_.openSettings();
    });
    // On macOS the roles of this item and of quit move them to the application menu, whatever
    // their text or language.
    settingsItem_->setMenuRole(QAction::PreferencesRole);
    quit_ = addPlain(file_, [this] {
        if (hooks_.quit) hooks_.quit();
    });
    quit_->setMenuRole(QAction::QuitRole);

    edit_ = bar.addMenu(QString());
    undo_ = addPlain(edit_, [this] { model_.undo(); });
    redo_ = addPlain(edit_, [this] { model_.redo(); });

    transport_ = bar.addMenu(QString());
    addItem(transport_, SA::playPause);
    addItem(transport_, SA::toStart);
    transport_->addSeparator();
    for (SA a : {SA::back1, SA::fwd1, SA::back10, SA::fwd10}) addItem(transport_, a);

    tracks_ = bar.addMenu(QString());
    addItem(tracks_, SA::prevTrack);
    addItem(tracks_, SA::nextTrack);
    tracks_->addSeparator();
    for (SA a : {SA::muteSel, SA::soloSel, SA::removeSel}) addItem(tracks_, a);
    tracks_->addSeparator();
    for (SA a : {SA::zoomIn, SA::zoomOut, SA::zoomFit, SA::toggleInspector}) addItem(tracks_, a);

    help_ = bar.addMenu(QString());
    shortcutsItem_ = addPlain(help_, [this] {
        if (hooks_.openShortcuts) hooks_.openShortcuts();
    });
    // The inner function copies `which`, since it runs long after this call has returned.
    const auto document = [this](HelpDocument which) {
        return [this, which] {
            if (hooks_.openDocument) hooks_.openDocument(which);
        };
    };
    showLog_ = addPlain(help_, document(HelpDocument::log));
    diagnostics_ = addPlain(help_, [this] {
        if (hooks_.exportDiagnostics) hooks_.exportDiagnostics();
    });
    help_->addSeparator();
    manual_ = addPlain(help_, document(HelpDocument::manual));
    notices_ = addPlain(help_, document(HelpDocument::notices));
    updates_ = addPlain(help_, [this] {
        if (hooks_.checkForUpdates) hooks_.checkForUpdates();
    });
    help_->addSeparator();
    uninstall_ = addPlain(help_, [this] {
        if (hooks_.uninstall) hooks_.uninstall();
    });
    // The documents are looked up again each time the menu opens.
    connect(help_, &QMenu::aboutToShow, this, &AppMenus::refresh);

    connect(&center_, &ShortcutCenter::changed, this, &AppMenus::refresh);
    connect(&settings_, &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("lang")) refresh();
    });
    // Only these two fields decide whether the timeline can be sent back; other changes of the
    // model, such as those during playback, needn't rebuild the menus.
    connect(&model_, &ProjectModel::changed, this, [this](ProjectModel::Field field) {
        using F = ProjectModel::Field;
        if (field == F::Tracks || field == F::ResolveRef) refresh();
    });
    connect(&model_.undoHistory(), &parts::UndoHistory::changed, this, &AppMenus::refresh);
    // Undo and redo are off while a text field is being edited, so a change of focus has to update
    // them.
    connect(&FocusFlags::shared(), &FocusFlags::textEditingChanged, this, &AppMenus::refresh);
    refresh();
}

QAction* AppMenus::addItem(QMenu* menu, ShortcutAction action) {
    QAction* item = menu->addAction(QString());
    // Lets the shortcut work from any window of the app, not just the one that holds the menu bar.
    item->setShortcutContext(Qt::ApplicationShortcut);
    connect(item, &QAction::triggered, this, [this, action] { center_.perform(action); });
    // Refresh finds the binding and text of an item through this map. It holds one item per
    // action: adding an action to a second menu would replace the entry and leave the first item
    // without text.
    items_[action] = item;
    return item;
}

QAction* AppMenus::addPlain(QMenu* menu, std::function<void()> run) {
    QAction* item = menu->addAction(QString());
    item->setShortcutContext(Qt::ApplicationShortcut);
    // An item with nothing to run is disabled, not left to do nothing when chosen.
    if (run) connect(item, &QAction::triggered, this, std::move(run));
    else item->setEnabled(false);
    return item;
}

Lang AppMenus::lang() const { return currentLang(settings_); }

bool AppMenus::textEditing() const { return FocusFlags::shared().textEditing(); }

// Qt draws a menu shortcut beside the item by itself. A key that can't be one is written into the
// text after three spaces, so the editor still sees it; an unbound action shows its title alone.
QString AppMenus::entryText(const QString& title, const KeyBinding& binding, Lang lang) {
    if (binding.menuShortcut() || binding.key.isEmpty()) return title;
    return title + QStringLiteral("   ") + binding.label(lang);
}

void AppMenus::refresh() {
    const Lang l = lang();

    // Alt and a letter open a menu; the letters are chosen per language.
    const QStringList titles = mnemonicTitles({
        L(K::scFile, l),
        tr3(l, QStringLiteral("Editare"), QStringLiteral("Edit"), QStringLiteral("Edición")),
        L(K::menuTransport, l),
        L(K::menuTracks, l),
        tr3(l, QStringLiteral("Ajutor"), QStringLiteral("Help"), QStringLiteral("Ayuda")),
    });
    // Same order as the titles above, as they are matched by position: a menu added to one list
    // must go into the other at the same place.
    const QList<QMenu*> menus{file_, edit_, transport_, tracks_, help_};
    for (int i = 0; i < menus.size(); ++i) menus[i]->setTitle(titles[i]);

    QList<QKeySequence> claimed;
    for (const auto& [action, item] : items_) {
        const KeyBinding binding = center_.binding(action);
        setText(item, entryText(L(actionLabel(action), l), binding, l));
        // The empty sequence matters: it takes away the shortcut an item had before its binding
        // changed.
        item->setShortcut(binding.menuShortcut().value_or(QKeySequence()));
        if (!item->shortcut().isEmpty()) claimed << item->shortcut();
    }
    // Two items with one shortcut would both go dead: a binding the editor
    // chose wins over the fixed shortcut of these items.
    const auto fixed = [&claimed](QAction* item, QKeySequence keys) {
        item->setShortcut(claimed.contains(keys) ? QKeySequence() : keys);
    };
    // Must follow the loop above, which completes `claimed`. If the editor gives Ctrl+Z to play,
    // undo loses its shortcut but can still be chosen from the menu; once that binding is changed
    // back, the next refresh restores it.
    fixed(settingsItem_, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    fixed(quit_, QKeySequence(Qt::CTRL | Qt::Key_Q));
    fixed(undo_, QKeySequence(Qt::CTRL | Qt::Key_Z));
    fixed(redo_, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));

    setText(resolveImport_, L(K::resolveEditImport, l));
    setText(resolveBack_, L(K::resolveBackItem, l));
    const auto& ref = model_.resolveRef();
    // Sending back needs the hook, a reference that knows its origin frame, and at least one
    // track. A reference made from names alone doesn't enable it unless it has that frame.
    resolveBack_->setEnabled(hooks_.sendToResolve && ref && ref->originFrame && !model_.tracks().empty());
    setText(settingsItem_, tr3(l, QStringLiteral("Setări…"), QStringLiteral("Settings…"), QStringLiteral("Ajustes…")));
    setText(quit_,
            tr3(l, QStringLiteral("Ieșire din ZUVO"), QStringLiteral("Quit ZUVO"), QStringLiteral("Salir de ZUVO")));

    setText(undo_, tr3(l, QStringLiteral("Anulează"), QStringLiteral("Undo"), QStringLiteral("Deshacer")));
    setText(redo_, tr3(l, QStringLiteral("Refă"), QStringLiteral("Redo"), QStringLiteral("Rehacer")));
    // A disabled item doesn't take its shortcut, so Ctrl+Z typed in a text field reaches the field
    // and leaves the project's history alone.
    undo_->setEnabled(!model_.undoHistory().undoStack().empty() && !textEditing());
    redo_->setEnabled(!model_.undoHistory().redoStack().empty() && !textEditing());

    setText(shortcutsItem_, L(K::scTitle, l));
    setText(showLog_, L(K::showLog, l));
    setText(diagnostics_, Diagnostics::title(l));
    setText(manual_, manualTitle(l));
    // The path depends on the language, so a change of language can turn this item on or off.
    manual_->setEnabled(manualPath(l).has_value());
    setText(notices_, noticesTitle(l));
    notices_->setEnabled(noticesPath().has_value());
    setText(updates_, tr3(l, QStringLiteral("Caută actualizări…"), QStringLiteral("Check for updates…"),
                          QStringLiteral("Buscar actualizaciones…")));
    setText(uninstall_,
            tr3(l, QStringLiteral("Dezinstalează complet aplicația…"), QStringLiteral("Uninstall the app completely…"),
                QStringLiteral("Desinstalar la aplicación por completo…")));
}

} // namespace zuvo::app
