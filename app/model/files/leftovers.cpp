/*
 * Deletes unfinished hidden files directly inside the support folder and its "Imported" folder,
 * and counts the files and bytes removed.
 */
#include "model/files/leftovers.h"

#include <QRegularExpression>

#include <cerrno>
#include <functional>

#include "model/files/sweep_log.h"
#include "shell/core/atomic_file.h"
#include "shell/core/log.h"
#include "shell/core/open_folder.h"

namespace zuvo::app {

namespace {

// Removes the files of the opened `folder` whose names `matches` takes,
// adding them to `swept`; each is looked at and unlinked by its name there.
void sweep(const OpenFolder& folder, const std::function<bool(const QString& name)>& matches, Swept& swept) {
    for (const QString& name : folder.names()) {
        if (!matches(name)) continue;
        // Taken before the removal, since the size is still needed for the count afterwards.
        const auto id = folder.identityOf(name);
        if (!isFile(id)) continue;
        if (FileStatus removed = folder.removeFile(name); !removed.ok()) {
            logWarning(QStringLiteral("rest neșters: ") + Log::shortName(removed.error().message));
            // A file that stays is not counted, and the sweep goes on with the next name.
            continue;
        }
        swept.add(id->size);
    }
}

} // namespace

Swept sweepSupportLeftovers(const QString& supportDir, FileOps& ops) {
    // Takes ".take.partial.wav", but neither "take.partial.wav" nor ".partial.wav", which has no
    // name between the dots.
    static const QRegularExpression partialName(QStringLiteral("^\\..+\\.partial\\.wav$"));
    const auto leftover = [](bool imported) {
        return [imported](const QString& name) {
            return hiddenTempTarget(name).has_value() || (imported && partialName.match(name).hasMatch());
        };
    };
    Swept swept;
    const auto support = OpenFolder::named(ops, supportDir);
    if (!support) {
        logUnopened(support.error());
        return swept;
    }
    // A missing "Imported" passes silently; another failure is logged, and the support folder
    // itself is swept either way.
    if (const auto imported = support->folder(QStringLiteral("Imported"))) sweep(*imported, leftover(true), swept);
    else if (imported.error().errorNumber != ENOENT) logUnopened(imported.error());
    sweep(*support, leftover(false), swept);
    return swept;
}

} // namespace zuvo::app
