// The graphical start of ZUVO and its windows: the session restore, the
// keyboard shortcuts, the main window with its menus, the shortcuts and
// settings windows (one of each, brought forward when asked again), and the
// routing of files opened with the application.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zuvo::app {

class AppMenus;
class CurrentTheme;
class Dialogs;
class MainWindow;
class ProjectModel;
class Settings;
class SettingsWindow;
class ShortcutCenter;
class ShortcutsWindow;
class SystemScheme;
class SelfUpdater;
class UpdateChecker;
class DetachedVideoWindow;
class QtTexts;

// Opened files split by name: the first Resolve hand-off file (name ending
// ".zuvo-resolve.json", case-sensitive), and every other file in order.
struct OpenedFiles {
    std::optional<QUrl> handoff;
    QList<QUrl> others;
};
OpenedFiles routeOpenedFiles(const QList<QUrl>& urls);

inline constexpr char kHandoffSuffix[] = ".zuvo-resolve.json";

class ResolveImport;
class ResolveSend;
class SendClock;
class FileViewer;
class DesktopOpener;

class ZuvoApp : public QObject {
    Q_OBJECT
public:
    ZuvoApp(Settings& settings, ProjectModel& model, ShortcutCenter& center, SystemScheme& systemScheme,
            QObject* parent = nullptr);
    ~ZuvoApp() override;

    // Restores the session unless ZUVO_NO_RESTORE is set (any value),
    // installs the shortcuts and shows the main window; then offers the move
    // into the user's programs folder, and unless the copy moved, reports an
    // update that was not installed and starts the launch update check.
    void start();

    // Reads "session.zuvo" from the support folder into the model. A missing
    // file leaves the project empty; so does anything in its place that is
    // not a regular file of a project's size (a pipe, a device), which is
    // logged. Nothing is shown.
    static void restoreSession(ProjectModel& model);

    // Hands opened files on, on the main thread after the caller returns;
    // `taken` is called once the import has them.
    void openFiles(const QList<QUrl>& urls, std::function<void()> taken = {});

    void openShortcuts();
    void openSettings();

    MainWindow* mainWindow() const;
    AppMenus* menus() const { return menus_; }
    ResolveImport& resolveImport() const { return *resolveImport_; }
    ResolveSend& resolveSend() const { return *resolveSend_; }
    UpdateChecker* updateChecker() const { return updateChecker_; }
    SelfUpdater* selfUpdater() const { return selfUpdater_; }
    // The dialogs of the maintenance prompts (tests script them).
    void setDialogs(Dialogs& dialogs);
    ShortcutsWindow* shortcutsWindow() const;
    SettingsWindow* settingsWindow() const;

private:
    void showMain();
    // Shows `window` in front; one not open opens over the main window.
    void bringForward(QWidget* window);

    Settings& settings_;
    ProjectModel& model_;
    SystemScheme& systemScheme_;
    ShortcutCenter& center_;
    CurrentTheme* theme_ = nullptr;
    QtTexts* qtTexts_ = nullptr; // Qt's dialogs in the interface language
    QPointer<MainWindow> main_;
    AppMenus* menus_ = nullptr;
    ResolveImport* resolveImport_ = nullptr; // a child
    std::unique_ptr<SendClock> sendClock_;
    std::unique_ptr<FileViewer> fileViewer_;
    ResolveSend* resolveSend_ = nullptr; // a child
    QPointer<ShortcutsWindow> shortcuts_;
    QPointer<SettingsWindow> settingsWindow_;
    QPointer<DetachedVideoWindow> videoWindow_; // one, made on first detach
    SelfUpdater* selfUpdater_ = nullptr;
    UpdateChecker* updateChecker_ = nullptr;
    Dialogs* dialogs_ = nullptr;
    DesktopOpener* opener_ = nullptr; // a child: the Help menu's documents and the diagnostics archive
};

} // namespace zuvo::app
