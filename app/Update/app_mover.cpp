/*
 * Decides at launch whether the running program should be copied to the user's folder, asks, and
 * carries out the move. promptIfNeeded makes the decision and hands over to move, which installs
 * the copy, compares versions, starts a waiting shell that will launch the copy, trashes the
 * originals and asks to quit. The originals are touched only after the copy is in place and its
 * version matches. Effects such as dialogs, processes, the Trash and quitting go through the
 * System passed along.
 */
#include "Update/app_mover.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

#include <vector>

#include "Update/desktop_files.h"
#include "Update/maint_lang.h"
#include "Update/place_files.h"
#include "Update/update_constants.h"
#include "Update/version_compare.h"
#include "base/app_version.h"
#include "model/files/dialogs.h"
#include "shell/core/log.h"

namespace zuvo::app {

namespace {

constexpr Text3 kQuestionTitle{"Mutare în ~/.local/bin?", "Move to ~/.local/bin?", "¿Mover a ~/.local/bin?"};
constexpr Text3 kQuestionBody{
    "ZUVO rulează în afara folderului ~/.local/bin. Pentru actualizări și permisiuni corecte, se recomandă mutarea "
    "în ~/.local/bin.",
    "ZUVO is running outside the ~/.local/bin folder. For updates and correct permissions, moving it to "
    "~/.local/bin is recommended.",
    "ZUVO se está ejecutando fuera de la carpeta ~/.local/bin. Para las actualizaciones y los permisos correctos, "
    "se recomienda moverlo a ~/.local/bin."};
constexpr Text3 kMoveButton{"Mută în ~/.local/bin", "Move to ~/.local/bin", "Mover a ~/.local/bin"};
constexpr Text3 kNotNow{"Nu acum", "Not now", "Ahora no"};
constexpr Text3 kFailureTitle{"Mutare eșuată", "Move failed", "No se pudo mover"};
constexpr Text3 kFailureBody{
    "Nu am putut muta aplicația automat (%1). Mut-o manual în ~/.local/bin din managerul de fișiere.",
    "The app could not be moved automatically (%1). Move it to ~/.local/bin manually in the file manager.",
    "No se pudo mover la aplicación automáticamente (%1). Muévela manualmente a ~/.local/bin desde el gestor de "
    "archivos."};
constexpr Text3 kVersionMismatch{"copia din ~/.local/bin are versiunea %1", "the copy in ~/.local/bin has version %1",
                                 "la copia en ~/.local/bin tiene la versión %1"};

void moverLog(const QString& message) { Log::write(QStringLiteral("appmover"), message); }

// Device and inode numbers are compared first, so two paths to one file match even through links.
// If either stat fails, the resolved paths decide; a missing file resolves to an empty path, and
// two missing files do not count as the same.
bool sameFile(const QString& a, const QString& b) {
    struct stat sa {
    }, sb{};
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

void fail(const AppMover::System& system, const QString& error) {
    moverLog(QStringLiteral("EROARE: Mutarea în ~/.local/bin a eșuat: ") + error);
    system.dialogs.alert(Alert{
        .style = Alert::Style::Warning,
        .message = kFailureTitle.in(system.lang),
        .informative = kFailureBody.in(system.lang).arg(error),
        .buttons = {QStringLiteral("OK")},
    });
}

// The alert's answer is compared with 0, the position of the move button in the list, so the order
// of the two buttons matters.
bool askToMove(const AppMover::System& system) {
    return system.dialogs.alert(Alert{
               .style = Alert::Style::Informational,
               .message = kQuestionTitle.in(system.lang),
               .informative = kQuestionBody.in(system.lang),
               .buttons = {kMoveButton.in(system.lang), kNotNow.in(system.lang)},
           }) == 0;
}

// Has no result of its own: success shows only in the call of system.quit at the end, since both
// failure paths return through fail before it. promptIfNeeded relies on this.
void move(const InstallTree& running, const InstallTree& destination, const AppMover::System& system) {
    if (const auto installed = AppMover::install(running, destination, system); !installed)
        return fail(system, installed.error());
    const auto copied = AppMover::version(destination);
    // Two trees without a version file compare equal and pass. If only the copy lacks one, the
    // message shows "?" for its version.
    if (copied != AppMover::version(running))
        return fail(system, kVersionMismatch.in(system.lang).arg(copied.value_or(QStringLiteral("?"))));
    moverLog(QStringLiteral("Copiată în ") + destination.program());

    // The shell polls this process with signal 0, which only tests that it exists, every 0.2
    // seconds and then replaces itself with the new copy. The copy therefore starts only after
    // this process has ended. The path travels as "$1" (the "sh" before it fills "$0"), so blanks
    // or quotes in it are not parsed as shell code.
    system.startDetached(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"),
                          QStringLiteral("while /bin/kill -0 %1 2>/dev/null; do /bin/sleep 0.2; done; exec \"$1\"")
                              .arg(QCoreApplication::applicationPid()),
                          QStringLiteral("sh"), destination.program()});

    // The originals, one file at a time (never a folder).
    QStringList originals{running.program(), running.engine()};
    for (const QString& document : InstallTree::documents()) {
        const QString path = running.docsDir + QLatin1Char('/') + document;
        if (QFileInfo(path).isFile()) originals << path;
    }
    for (const QString& original : originals) {
        // Finds where the original was copied to by swapping the folder prefix: with docsDir
        // "/a/share/ZUVO", the file "/a/share/ZUVO/version" leaves "/version", which is appended
        // to the destination's docsDir. The program and the engine take the binDir branch.
        const QString target = original.startsWith(running.docsDir + QLatin1Char('/'))
                                   ? destination.docsDir + original.mid(running.docsDir.size())
                                   : destination.binDir + original.mid(running.binDir.size());
        // When the two trees share a file, for example through a link, trashing the original would
        // remove the installed file as well.
        if (sameFile(original, target)) continue;
        // An original that cannot be trashed is only logged; the copy already works, so the move
        // still counts as done.
        if (const auto trashed = system.moveToTrash(original); !trashed)
            moverLog(QStringLiteral("AVERTISMENT: Originalul rămâne în ") + original + QStringLiteral(": ") +
                     trashed.error());
        else moverLog(QStringLiteral("Originalul mutat la Coș: ") + original);
    }
    system.quit();
}

} // namespace

// The comparison is plain text, which is why the path must be canonical. The closing slash of each
// prefix keeps similar names out: "/opt/zuvo/zuvo" matches, "/optional/zuvo" does not.
bool AppMover::isInstalledPlace(const QString& canonicalProgram, const QString& home) {
    const QStringList prefixes{home + QStringLiteral("/.local/bin/"), QStringLiteral("/usr/bin/"),
                               QStringLiteral("/usr/local/bin/"), QStringLiteral("/opt/")};
    for (const QString& prefix : prefixes) {
        if (canonicalProgram.startsWith(prefix)) return true;
    }
    return false;
}

// Starts in the program's own folder and climbs until cdUp fails at the root. For
// "/w/build/app/zuvo" it looks in "/w/build/app", "/w/build", "/w" and "/".
bool AppMover::isInBuildTree(const QString& program) {
    QDir dir = QFileInfo(program).absoluteDir();
    while (true) {
        if (QFileInfo(dir.filePath(QStringLiteral("CMakeCache.txt"))).isFile()) return true;
        if (!dir.cdUp()) return false;
    }
}

// An empty file gives an empty string, which is not the same as none.
std::optional<QString> AppMover::version(const InstallTree& tree) {
    QFile file(tree.docsDir + QStringLiteral("/version"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(file.readAll()).trimmed();
}

// The desktop entry is made first, so a path that cannot be written into one fails before any file
// is placed. Documents missing from the running tree are left out, while the program and the
// engine are listed unconditionally.
Result<void, QString> AppMover::install(const InstallTree& running, const InstallTree& destination,
                                        const System& system) {
    const auto entry = desktopEntryFor(destination.program());
    if (!entry) return destination.program() + QStringLiteral(": the path cannot be written into a desktop entry");
    std::vector<Placement> files{
        {destination.program(), running.program(), InstallTree::kProgramMode},
        {destination.engine(), running.engine(), InstallTree::kProgramMode},
    };
    for (const QString& document : InstallTree::documents()) {
        const QString source = running.docsDir + QLatin1Char('/') + document;
        if (QFileInfo(source).isFile())
            files.push_back({destination.docsDir + QLatin1Char('/') + document, source, InstallTree::kDocumentMode});
    }
    files.push_back({destination.desktopEntry(), *entry, InstallTree::kDocumentMode});
    files.push_back({destination.mimePackage(), mimePackage(), InstallTree::kDocumentMode});
    files.push_back({destination.icon(), iconImage(), InstallTree::kDocumentMode});
    if (StepStatus placed = placeFiles(files, system.steps); !placed) return placed;

    // The tools build their databases from the files just placed, so they run last. They report
    // nothing back, and the install succeeds whatever they do.
    system.runTool(QStringLiteral("update-desktop-database"), {destination.shareDir + QStringLiteral("/applications")});
    system.runTool(QStringLiteral("update-mime-database"), {destination.shareDir + QStringLiteral("/mime")});
    return {};
}

// The order of the tests decides the outcome: a build tree is left alone before the skip variable
// is looked at, and an installed program is never asked about. Only "1" skips; an unset variable
// or "0" goes on.
AppMover::Outcome AppMover::promptIfNeeded(const System& system) {
    if (isInBuildTree(system.program)) return Outcome::nothing;
    if (system.skipVariable == QStringLiteral("1")) {
        moverLog(QStringLiteral("Mutarea în ~/.local/bin sărită (ZUVO_SKIP_APPMOVER)"));
        return Outcome::skipped;
    }
    if (isInstalledPlace(system.program, system.home)) return Outcome::nothing;

    const InstallTree running = InstallTree::ofProgram(system.program);
    const InstallTree destination = InstallTree::ofHome(system.home);
    const auto installed = version(destination);
    // A running copy without a version file falls back to the version compiled into it.
    const QString mine = version(running).value_or(QLatin1String(kZuvoVersion));
    // Only a strictly newer installed copy stops the move. With an equal or older version, or none
    // at all, the user is asked.
    if (installed && compareVersions(*installed, mine) > 0) {
        moverLog(
            QStringLiteral("AVERTISMENT: În ~/.local/bin este deja versiunea %1, mai nouă decât %2; nu o înlocuiesc")
                .arg(*installed, mine));
        return Outcome::newerInstalled;
    }

    moverLog(QStringLiteral("Pornită din afara ~/.local/bin: ") + system.program);
    if (!askToMove(system)) {
        moverLog(QStringLiteral("Mutarea a fost refuzată"));
        return Outcome::declined;
    }
    bool quit = false;
    System moving = system;
    // The copy of System carries a quit that only sets a flag, which is how the outcome of move is
    // learned. The caller's real quit runs afterwards, once success is known.
    moving.quit = [&quit] { quit = true; };
    move(running, destination, moving);
    if (!quit) return Outcome::failed;
    system.quit();
    return Outcome::moved;
}

// The result holds references to `dialogs` and `steps`, so both must outlive it.
AppMover::System AppMover::System::running(Dialogs& dialogs, FileSteps& steps, std::function<void()> quit, Lang lang) {
    std::optional<QString> skip;
    // Testing for presence first keeps a variable set to nothing apart from one that is not set.
    if (qEnvironmentVariableIsSet("ZUVO_SKIP_APPMOVER")) skip = QString::fromLocal8Bit(qgetenv("ZUVO_SKIP_APPMOVER"));
    return System{
        .dialogs = dialogs,
        .steps = steps,
        .program = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath(),
        .home = QDir::homePath(),
        .skipVariable = skip,
        .startDetached = [](const QString& program,
                            const QStringList& arguments) { QProcess::startDetached(program, arguments); },
        .runTool = runDesktopTool,
        .moveToTrash = moveFileToTrash,
        .quit = std::move(quit),
        .lang = lang,
    };
}

} // namespace zuvo::app
