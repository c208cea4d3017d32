// Removing ZUVO from the user's account at the editor's request: its data
// folders, its settings, the desktop entry and file types, and the programs
// (to the Trash). Projects and exports saved elsewhere are never touched.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/result.h"
#include "shell/core/lang.h"

namespace zuvo::app {

class Dialogs;
class Settings;

class SelfUninstaller {
public:
    // What the uninstaller needs of the system; tests replace parts of it.
    struct System {
        Dialogs& dialogs;
        Settings& settings;
        QString home;
        QStringList programs; // the running program and the engine it starts
        // Removes a file or a folder with its contents (a link, not its
        // target); the error's text on failure.
        std::function<Result<void, QString>(const QString& path)> remove;
        std::function<Result<void, QString>(const QString& path)> moveToTrash;
        std::function<void(const QString& program, const QStringList& arguments)> startDetached;
        // Runs a tool (waited for) when the machine has it.
        std::function<void(const QString& tool, const QStringList& arguments)> runTool;
        std::function<void()> quit;
        Lang lang = Lang::ro;

        static System running(Dialogs& dialogs, Settings& settings, std::function<void()> quit, Lang lang);
    };

    using Failure = std::pair<QString, QString>; // path, error

    // In order: the support, work, settings and log folders (under the XDG
    // folders when those are set to absolute paths), the desktop entry and
    // the file-type package of the install in <home>/.local.
    static QStringList dataPaths(const QString& home);
    // The data paths where something exists (a dangling link counts).
    static QStringList existingPaths(const QString& home);

    // The confirmation; on the first button, perform().
    static void confirmAndUninstall(const System& system);
    // Settings, data, programs to the Trash, a report when incomplete, quit.
    static void perform(const System& system);

    // std::filesystem::remove_all: never follows a link.
    static Result<void, QString> removeTree(const QString& path);
};

} // namespace zuvo::app
