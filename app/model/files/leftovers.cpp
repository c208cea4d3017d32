#include "model/files/leftovers.h"

#include <QRegularExpression>

#include <functional>

#include "model/files/sweep_log.h"
#include "shell/core/atomic_file.h"
#include "shell/core/open_folder.h"

namespace zuvo::app {

namespace {

// Removes the files of `dir` whose names `matches` takes, adding them to
// `swept`; each is looked at and unlinked by its name in the opened folder.
void sweep(FileOps& ops, const QString& dir, const std::function<bool(const QString& name)>& matches, Swept& swept) {
    const auto folder = OpenFolder::open(ops, dir);
    if (!folder) return;
    for (const QString& name : folder->names()) {
        if (!matches(name)) continue;
        const auto id = folder->identityOf(name);
        if (!isFile(id)) continue;
        if (FileStatus removed = folder->removeFile(name); !removed.ok()) {
            logWarning(QStringLiteral("rest neșters: ") + removed.error().message);
            continue;
        }
        swept.add(id->size);
    }
}

} // namespace

Swept sweepSupportLeftovers(const QString& supportDir, FileOps& ops) {
    static const QRegularExpression partialName(QStringLiteral("^\\..+\\.partial\\.wav$"));
    const auto leftover = [](bool imported) {
        return [imported](const QString& name) {
            return hiddenTempTarget(name).has_value() || (imported && partialName.match(name).hasMatch());
        };
    };
    Swept swept;
    sweep(ops, supportDir + QStringLiteral("/Imported"), leftover(true), swept);
    sweep(ops, supportDir, leftover(false), swept);
    return swept;
}

} // namespace zuvo::app
