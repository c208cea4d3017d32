// Moving a copy of ZUVO started from elsewhere into the user's programs
// folder (~/.local/bin, with its documents in ~/.local/share/ZUVO, the
// desktop entry and the file types), once per graphical start, before the
// launch update check.
#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "Update/install_tree.h"
#include "base/result.h"
#include "shell/core/lang.h"

namespace zuvo::app {

class Dialogs;
class FileSteps;

class AppMover {
public:
    // What the mover needs of the system; tests replace parts of it.
    struct System {
        Dialogs& dialogs;
        FileSteps& steps;
        QString program; // the running ZUVO, canonical
        QString home;
        std::optional<QString> skipVariable; // ZUVO_SKIP_APPMOVER's value, if set
        // Starts a program that outlives this process.
        std::function<void(const QString& program, const QStringList& arguments)> startDetached;
        // Runs a desktop database tool (waited for) when the machine has it.
        std::function<void(const QString& tool, const QStringList& arguments)> runTool;
        // Moves one file to the Trash; the error's text on failure.
        std::function<Result<void, QString>(const QString& path)> moveToTrash;
        std::function<void()> quit;
        Lang lang = Lang::ro;

        // The running process's own.
        static System running(Dialogs& dialogs, FileSteps& steps, std::function<void()> quit, Lang lang);
    };

    enum class Outcome { nothing, skipped, newerInstalled, declined, failed, moved };

    // The decision at launch, the question and the move.
    static Outcome promptIfNeeded(const System& system);

    // Installed: the canonical program path starts with "<home>/.local/bin/",
    // "/usr/bin/", "/usr/local/bin/" or "/opt/".
    static bool isInstalledPlace(const QString& canonicalProgram, const QString& home);
    // A CMakeCache.txt in one of the program's parent folders.
    static bool isInBuildTree(const QString& program);
    // The text of "share/ZUVO/version" of a tree, trimmed; none when missing.
    static std::optional<QString> version(const InstallTree& tree);

    // Copies the running tree into `destination`; the error's text on failure.
    static Result<void, QString> install(const InstallTree& running, const InstallTree& destination,
                                         const System& system);
};

} // namespace zuvo::app
