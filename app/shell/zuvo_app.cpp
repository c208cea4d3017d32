/*
 * Wires the application together: settings, project model, shortcuts, updater and windows meet
 * here, mostly through callbacks that capture this object. start() restores the session, shows the
 * main window and leaves the maintenance prompts to the first turn of the event loop. The
 * secondary windows are made on first request and then reused, all through bringForward(). The
 * windows have no parent here, so the destructor deletes them, in an order that follows what they
 * refer to.
 */
#include "shell/zuvo_app.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFileInfo>
#include <QIcon>
#include <QMenuBar>
#include <QTimer>

#include "Update/app_mover.h"
#include "Update/diagnostics.h"
#include "Update/maint_lang.h"
#include "Update/place_files.h"
#include "Update/self_uninstaller.h"
#include "Update/self_updater.h"
#include "Update/update_checker.h"
#include "controls/focus_flags.h"
#include "media/import/audio_kind.h"
#include "model/files/session.h"
#include "model/project_import.h"
#include "model/project_model.h"
#include "model/records/project_file.h"
#include "model/video_part.h"
#include "model/view_state.h"
#include "resolve/handoff/resolve_import.h"
#include "resolve/send/send_flow.h"
#include "resolve/track_names.h"
#include "shell/app_menus.h"
#include "shell/app_resources.h"
#include "shell/core/file_ops.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"
#include "shell/desktop_opener.h"
#include "shell/qt_dialogs.h"
#include "shell/qt_texts.h"
#include "shell/settings_window.h"
#include "shell/shortcut_actions.h"
#include "shell/shortcut_center.h"
#include "shell/shortcuts_window.h"
#include "shell/theme/current_theme.h"
#include "views/common/window_place.h"
#include "views/common/window_state.h"
#include "views/inspector/inspector_column.h"
#include "views/main_window/content_view.h"
#include "views/main_window/main_window.h"
#include "views/main_window/toolbar.h"
#include "views/main_window/toolbar_parts.h"
#include "views/resolve_send/file_viewer.h"
#include "views/resolve_send/send_card_view.h"
#include "views/timeline/timeline_area.h"
#include "views/video/video_dock.h"
#include "views/video/video_toolbar_buttons.h"
#include "views/video/video_window.h"

namespace zuvo::app {

OpenedFiles routeOpenedFiles(const QList<QUrl>& urls) {
    OpenedFiles routed;
    for (const QUrl& url : urls) {
        // The suffix alone is not enough: a name that undecodableName() reports is handled as an
        // ordinary file.
        const bool handoff =
            url.fileName().endsWith(QLatin1String(kHandoffSuffix)) && !undecodableName(url.toLocalFile());
        if (!handoff) routed.others << url;
        else if (!routed.handoff) routed.handoff = url;
    }
    return routed;
}

// Members are initialised in the order the class declares them, so sendClock_ must stay declared
// before resolveSend_, whose constructor receives a reference to it.
ZuvoApp::ZuvoApp(Settings& settings, ProjectModel& model, ShortcutCenter& center, SystemScheme& systemScheme,
                 QObject* parent)
    : QObject(parent), settings_(settings), model_(model), systemScheme_(systemScheme), center_(center),
      theme_(new CurrentTheme(settings, systemScheme, this)), qtTexts_(new QtTexts(settings, {}, this)),
      resolveImport_(new ResolveImport(model, settings, this)), sendClock_(std::make_unique<SystemSendClock>()),
      fileViewer_(std::make_unique<SystemFileViewer>()),
      resolveSend_(new ResolveSend(model, settings, *sendClock_, this)) {
    connect(&center_, &ShortcutCenter::triggered, this,
            [this](ShortcutAction action) { runShortcutAction(model_, settings_, action); });

    // Static, so that the dialogs outlive this object and the two updaters that are given them.
    static QtDialogs onScreen;
    dialogs_ = &onScreen;
    opener_ = new DesktopOpener(this);
    selfUpdater_ = new SelfUpdater(
        settings_, onScreen, UpdateSetup::system(), [] { QApplication::quit(); }, this);
    updateChecker_ = new UpdateChecker(
        settings_, onScreen,
        [this](const QUrl& package, const QString& version, const std::optional<QString>& sha256) {
            // The checker only finds a version; the download and installation are passed on to the
            // updater made just above.
            selfUpdater_->downloadAndInstall(package, version, sha256);
        },
        this);
}

// The updater and the checker were given their own dialogs at construction, so all three are
// switched together. The object is kept by address and must outlive its use here.
void ZuvoApp::setDialogs(Dialogs& dialogs) {
    dialogs_ = &dialogs;
    selfUpdater_->setDialogs(dialogs);
    updateChecker_->setDialogs(dialogs);
}

// Members are destroyed before QObject deletes the children, so leaving resolveSend_ to its parent
// would let sendClock_ go first. The windows are held in QPointers, and deleting one that was
// never made or is already gone does nothing.
ZuvoApp::~ZuvoApp() {
    delete shortcuts_;
    delete settingsWindow_;
    delete videoWindow_; // before the main window whose state it shows
    delete main_;
    delete resolveSend_; // before the clock it uses
}

MainWindow* ZuvoApp::mainWindow() const { return main_; }
ShortcutsWindow* ZuvoApp::shortcutsWindow() const { return shortcuts_; }
SettingsWindow* ZuvoApp::settingsWindow() const { return settingsWindow_; }

void ZuvoApp::start() {
    // Every window shows the application's mark, the icon its desktop entry names.
    QApplication::setWindowIcon(QIcon(markImage()));
    // Comes before showMain(), so the main window is built on a model that already holds the
    // session.
    if (!qEnvironmentVariableIsSet("ZUVO_NO_RESTORE")) restoreSession(model_);
    center_.install();
    showMain();
    // Runs once the event loop turns: the window is up before a prompt appears, and quit() has a
    // running loop to end.
    QTimer::singleShot(0, this, [this] {
        // A start made by an update says so before anything may ask the
        // editor, so that its install script keeps this version; a version
        // the update did not announce ends, and the script puts the
        // previous one back.
        if (selfUpdater_->confirmStart() == SelfUpdater::Start::refused) {
            QApplication::quit();
            return;
        }
        // A copy started from elsewhere offers to install itself first; after
        // a move this process ends and the installed copy starts.
        static FileSteps steps;
        const auto system = AppMover::System::running(
            *dialogs_, steps, [] { QApplication::quit(); }, U::lang(settings_));
        if (AppMover::promptIfNeeded(system) == AppMover::Outcome::moved) return;
        // Reached only by a copy that stays where it is; a refused start or a move has returned by
        // now.
        selfUpdater_->reportUnfinished();
        updateChecker_->checkAtLaunch();
    });
}

// On a failed read the model is left untouched.
void ZuvoApp::restoreSession(ProjectModel& model) {
    const QString path = SessionFile::path();
    const auto bytes = readRegularFile(path, kMaxProjectBytes);
    if (!bytes) {
        // No session yet is a first start; anything else in its place is said.
        if (const QFileInfo item(path); item.exists() || item.isSymLink())
            Log::write(QStringLiteral("project"),
                       QStringLiteral("sesiunea nu a fost restaurată: ") + Log::shortName(bytes.error().message));
        return;
    }
    model.apply(*bytes, SessionFile::label());
}

void ZuvoApp::showMain() {
    // The window is built once; a later call only brings it to the front.
    if (main_) return bringForward(main_);
    main_ = new MainWindow(model_, settings_, systemScheme_);
    // Closing then merely hides the window, and main_ with the state behind it stays valid for the
    // callbacks that use them.
    main_->setAttribute(Qt::WA_DeleteOnClose, false);
    WindowState& state = main_->state();
    state.openSettings = [this] { openSettings(); };
    state.shortcutHint = [this](const QString& id, Lang lang) {
        // An id that names no action gives an empty hint.
        const auto action = actionFromId(id);
        return action ? center_.hint(*action, lang) : QString();
    };
    // Passes a changed shortcut on as a change of the window state, so views listening to it can
    // refresh their hints.
    connect(&center_, &ShortcutCenter::changed, &state, &WindowState::changed);
    TrackOps ops = modelTrackOps(model_);
    // Replaces one operation of the model's set and must be done before ops is moved into the
    // inspector below. The language is read at the call, so a later switch is respected.
    ops.importResolveNames = [this](const QString& id) { importResolveNames(model_, id, currentLang(settings_)); };
    main_->content()->setInspector(new InspectorColumn(state, std::move(ops)));
    main_->content()->setTimelineArea(new TimelineArea(state));
    state.sendToResolve = [this] { resolveSend_->sendToResolve(false); };
    // The card can ask for a forced send, while the toolbar state and the menu pass false.
    new ResolveSendView(*main_->content()->sendPanel(), state,
                        {[this](bool force) { resolveSend_->sendToResolve(force); },
                         [this] { resolveSend_->dismissSendCard(); }, fileViewer_.get()});
    new TransportWindowMarker(main_, center_);
    // The video monitor: docked at the top of the inspector column, two
    // toolbar buttons, and the separate window while detached.
    QWidget* column = main_->content()->inspectorColumn();
    // The dock needs a box layout to be inserted at position 0; with another kind of layout it is
    // not made.
    if (auto* stack = qobject_cast<QBoxLayout*>(column->layout()))
        stack->insertWidget(0, new VideoDock(state, state.model().videoPart().monitor(), column));
    // Each row gets its own buttons, because a widget can sit in only one layout.
    for (ToolbarRow* row : {main_->content()->toolbar()->fullRow(), main_->content()->toolbar()->compactRow()})
        row->videoSlot()->layout()->addWidget(new VideoToolbarButtons(state));
    new VideoWindowController(
        model_.videoPart().monitor(),
        [this, &state] {
            if (!videoWindow_) {
                videoWindow_ = new DetachedVideoWindow(state);
                new TransportWindowMarker(videoWindow_, center_);
                theme_->applyTo(videoWindow_);
            }
            return videoWindow_.data();
        },
        main_, main_);
    // The hooks look up dialogs_ and the language when a menu item is chosen, so a later
    // setDialogs() or language change takes effect without rebuilding the menus.
    menus_ = new AppMenus(*main_->menuBar(), model_, center_, settings_,
                          MenuHooks{
                              .openShortcuts = [this] { openShortcuts(); },
                              .openSettings = [this] { openSettings(); },
                              .quit = [] { QApplication::quit(); },
                              .importResolveEdit = [this] { resolveImport_->importFromPanel(); },
                              .sendToResolve = [this] { resolveSend_->sendToResolve(false); },
                              .checkForUpdates = [this] { updateChecker_->checkManually(); },
                              .exportDiagnostics =
                                  [this] {
                                      // The status bar says where it went.
                                      Diagnostics::exportArchive(
                                          *dialogs_, currentLang(settings_),
                                          [this](const QString& archive) { opener_->reveal(archive, {}); },
                                          [this](const QString& archive) {
                                              model_.setNotice(Notice{K::diagSaved, archive});
                                          });
                                  },
                              .uninstall =
                                  [this] {
                                      SelfUninstaller::confirmAndUninstall(SelfUninstaller::System::running(
                                          *dialogs_, settings_, [] { QApplication::quit(); }, U::lang(settings_)));
                                  },
                              .openDocument =
                                  [this](HelpDocument document) {
                                      openHelpDocument(document, currentLang(settings_), *dialogs_, *opener_);
                                  },
                          });
    // Applied before show(), so the first paint already uses the chosen theme.
    theme_->applyTo(main_);
    main_->show();
}

void ZuvoApp::openShortcuts() {
    // Made on first use and kept, so asking again brings forward the same window.
    if (!shortcuts_) {
        shortcuts_ = new ShortcutsWindow(center_, settings_);
        shortcuts_->setAttribute(Qt::WA_QuitOnClose, false); // the main window's close quits
        theme_->applyTo(shortcuts_);
    }
    bringForward(shortcuts_);
}

void ZuvoApp::openSettings() {
    if (!settingsWindow_) {
        settingsWindow_ = new SettingsWindow(settings_);
        // As with the shortcuts window, closing this one must not count towards quitting.
        settingsWindow_->setAttribute(Qt::WA_QuitOnClose, false);
        theme_->applyTo(settingsWindow_);
    }
    bringForward(settingsWindow_);
}

void ZuvoApp::bringForward(QWidget* window) {
    // Only a window that is not open is placed; one already on screen stays where the user put it.
    if (!window->isVisible()) placeOver(window, main_);
    // showNormal() is kept for minimised windows, since it would also undo a maximised state;
    // show() leaves that as it is.
    if (window->isMinimized()) window->showNormal();
    else window->show();
    window->raise();
    window->activateWindow();
}

// The files are sorted at once, but imported on a later turn of the event loop. The closure owns
// its copies because the caller's list may be gone by then, and if this object is destroyed first,
// neither the import nor `taken` runs.
void ZuvoApp::openFiles(const QList<QUrl>& urls, std::function<void()> taken) {
    const OpenedFiles routed = routeOpenedFiles(urls);
    if (main_) bringForward(main_);
    QTimer::singleShot(0, this, [this, routed, taken = std::move(taken)] {
        // The hand-off goes before the other files, and `taken` comes last, also when the list was
        // empty.
        if (routed.handoff) resolveImport_->importHandoff(routed.handoff->toLocalFile());
        if (!routed.others.isEmpty()) importMixed(model_, routed.others);
        if (taken) taken();
    });
}

} // namespace zuvo::app
