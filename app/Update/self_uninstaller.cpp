/*
 * Deletes the program's data and moves its executables to the Trash. dataPaths() is the list of
 * what counts as data; existingPaths() narrows it to what is there, for the question in
 * confirmAndUninstall() and again for the removal in perform(). Deleting, trashing, starting tools
 * and quitting go through the functions in System, which System::running() fills with the real
 * ones. perform() goes on after a failed step, gathers the errors for one report and then quits.
 */
#include "Update/self_uninstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <filesystem>
#include <system_error>

#include "Update/desktop_files.h"
#include "Update/home_mask.h"
#include "Update/maint_lang.h"
#include "Update/running_program.h"
#include "model/files/dialogs.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"

namespace zuvo::app {

namespace {

constexpr Text3 kTitle{"Dezinstalezi ZUVO?", "Uninstall ZUVO?", "¿Desinstalar ZUVO?"};
constexpr Text3 kExplanation{
    "Se șterg setările, sesiunea și datele de lucru ZUVO, iar aplicația se mută la Coș. Printre ele sunt și copiile "
    "de lucru ale fișierelor importate, păstrate în folderul de suport: proiectele salvate care le folosesc vor rămâne "
    "fără acele piste. Fișierele de proiect și exporturile salvate de tine în altă parte nu se șterg.",
    "ZUVO's settings, session and working data are deleted and the app is moved to the Trash. This includes the "
    "working copies of imported files kept in the support folder: saved projects that use them will miss those "
    "tracks. Project files and exports you saved elsewhere are not deleted.",
    "Se borran los ajustes, la sesión y los datos de trabajo de ZUVO y la aplicación se mueve a la Papelera. Esto "
    "incluye las copias de trabajo de los archivos importados que se guardan en la carpeta de soporte: los proyectos "
    "guardados que las usan perderán esas pistas. Los archivos de proyecto y las exportaciones que guardaste en otro "
    "lugar no se borran."};
constexpr Text3 kUninstall{"Dezinstalează", "Uninstall", "Desinstalar"};
constexpr Text3 kCancel{"Anulează", "Cancel", "Cancelar"};
constexpr Text3 kIncomplete{"Dezinstalarea nu a fost completă", "The uninstall was not complete",
                            "La desinstalación no fue completa"};

void uninstallerLog(const QString& message) { Log::write(QStringLiteral("uninstall"), message); }

// An XDG base folder: the variable when it holds an absolute path, else the
// default below the home folder.
QString xdgFolder(const char* variable, const QString& home, const char* fallback) {
    // A relative value counts as unset. With home /home/ana, XDG_CACHE_HOME=cache gives
    // /home/ana/.cache, while XDG_CACHE_HOME=/data/c/ gives /data/c, since cleanPath drops the
    // trailing slash.
    const QString set = QFile::decodeName(qgetenv(variable));
    if (!set.isEmpty() && QDir::isAbsolutePath(set)) return QDir::cleanPath(set);
    return home + QLatin1Char('/') + QLatin1String(fallback);
}

bool existsHere(const QString& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, not at what it leads to, and the error_code form
    // reports a failed lookup without throwing.
    return std::filesystem::exists(std::filesystem::symlink_status(QFile::encodeName(path).toStdString(), ec));
}

} // namespace

QStringList SelfUninstaller::dataPaths(const QString& home) {
    const QString zuvo = QStringLiteral("/ZUVO");
    // The first four follow the XDG variables; the other three are fixed under the home folder, so
    // a changed XDG_DATA_HOME moves the data folder but not these.
    return {
        xdgFolder("XDG_DATA_HOME", home, ".local/share") + zuvo,
        xdgFolder("XDG_CACHE_HOME", home, ".cache") + zuvo,
        xdgFolder("XDG_CONFIG_HOME", home, ".config") + zuvo,
        xdgFolder("XDG_STATE_HOME", home, ".local/state") + zuvo,
        home + QStringLiteral("/.local/share/applications/zuvo.desktop"),
        home + QStringLiteral("/.local/share/icons/hicolor/scalable/apps/zuvo.svg"),
        // Last: perform() updates the file-type database when it goes.
        home + QStringLiteral("/.local/share/mime/packages/zuvo.xml"),
    };
}

QStringList SelfUninstaller::existingPaths(const QString& home) {
    QStringList found;
    for (const QString& path : dataPaths(home)) {
        if (existsHere(path)) found << path;
    }
    return found;
}

Result<void, QString> SelfUninstaller::removeTree(const QString& path) {
    std::error_code ec;
    // A path that does not exist is no error here. After a failure, part of the tree may already
    // be gone.
    std::filesystem::remove_all(QFile::encodeName(path).toStdString(), ec);
    if (!ec) return {};
    return QString::fromLocal8Bit(ec.message().c_str());
}

void SelfUninstaller::confirmAndUninstall(const System& system) {
    QStringList entries;
    for (const QString& path : existingPaths(system.home)) entries << maskHome(path, system.home);
    entries << system.programs;
    for (QString& entry : entries) entry.prepend(QStringLiteral("• "));
    const int answer = system.dialogs.alert(Alert{
        .style = Alert::Style::Warning,
        .message = kTitle.in(system.lang),
        .informative = kExplanation.in(system.lang) + QLatin1Char('\n') + entries.join(QLatin1Char('\n')),
        .buttons = {kUninstall.in(system.lang), kCancel.in(system.lang)},
    });
    // The answer is the index of the pressed button: 0 is the uninstall button, first in the list
    // above; any other value changes nothing.
    if (answer == 0) perform(system);
}

void SelfUninstaller::perform(const System& system) {
    uninstallerLog(QStringLiteral("Dezinstalare pornită"));

    // The settings go first, so that the store written back empty lands in
    // the settings folder that is removed next; a write at quitting is
    // removed by the shell two seconds later.
    const QString settingsFile = system.settings.filePath();
    system.settings.clear();

    std::vector<Failure> failures;
    // Looked up after the settings were cleared, so a file written by that is included, and before
    // the removals, so the list still tells below what was there.
    const QStringList paths = existingPaths(system.home);
    for (const QString& path : paths) {
        // A failed removal is noted and the loop goes on, so one stubborn folder does not keep the
        // rest in place.
        if (const auto removed = system.remove(path); !removed) failures.emplace_back(path, removed.error());
    }
    // Relies on the file-type package being the last entry of dataPaths(). The tool wants the
    // folder above "packages": /home/ana/.local/share/mime/packages/zuvo.xml leads to
    // /home/ana/.local/share/mime. It runs after the removals because it rebuilds the database
    // from the packages still present.
    const QString mime = dataPaths(system.home).constLast();
    if (paths.contains(mime))
        system.runTool(QStringLiteral("update-mime-database"),
                       {QDir::cleanPath(QFileInfo(mime).absolutePath() + QStringLiteral("/.."))});

    // sh takes the word after the command as $0 and the path as $1. Passed this way and quoted, a
    // path with spaces or quotes reaches rm as one argument instead of being read as shell text.
    system.startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 2; rm -f -- \"$1\""),
                                                     QStringLiteral("sh"), settingsFile});

    QStringList lines;
    for (const auto& [path, error] : failures) lines << path + QStringLiteral(": ") + error;
    for (const QString& program : system.programs) {
        if (const auto trashed = system.moveToTrash(program); !trashed) {
            uninstallerLog(QStringLiteral("EROARE: Aplicația nu a putut fi mutată la Coș: ") + program +
                           QStringLiteral(": ") + trashed.error());
            lines << program + QStringLiteral(": ") + trashed.error();
        }
    }
    // One alert covers both the data and the programs; quit() follows whether or not something
    // failed.
    if (!lines.isEmpty()) {
        system.dialogs.alert(Alert{
            .style = Alert::Style::Warning,
            .message = kIncomplete.in(system.lang),
            .informative = lines.join(QLatin1Char('\n')),
            .buttons = {QStringLiteral("OK")},
        });
    }
    system.quit();
}

SelfUninstaller::System SelfUninstaller::System::running(Dialogs& dialogs, Settings& settings,
                                                         std::function<void()> quit, Lang lang) {
    // Exactly the running program's own files, never files by their names:
    // the executable and the engine of its install folder.
    QStringList programs;
    // Without a confirmed path of the running file the list stays empty: the engine is found from
    // that path, so it is left alone too.
    if (const auto program = runningProgramFile()) {
        programs << *program;
        if (const auto engine = installedEngineFile(*program)) programs << *engine;
    }
    return System{
        .dialogs = dialogs,
        .settings = settings,
        .home = QDir::homePath(),
        .programs = programs,
        .remove = &SelfUninstaller::removeTree,
        .moveToTrash = moveFileToTrash,
        .startDetached = [](const QString& program,
                            const QStringList& arguments) { QProcess::startDetached(program, arguments); },
        .runTool = runDesktopTool,
        .quit = std::move(quit),
        .lang = lang,
    };
}

} // namespace zuvo::app
