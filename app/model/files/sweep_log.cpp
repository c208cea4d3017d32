/*
 * Groups swept items by kind, so that write() logs one warning per kind with its full count and
 * only the first few names.
 */
#include "model/files/sweep_log.h"

#include <algorithm>

#include "shell/core/log.h"

namespace zuvo::app {

void SweepLog::add(const QString& kind, const QString& item) {
    auto it = std::find_if(kinds_.begin(), kinds_.end(), [&](const Kind& k) { return k.text == kind; });
    if (it == kinds_.end()) it = kinds_.insert(kinds_.end(), Kind{kind, 0, {}});
    ++it->count;
    // The first items in name order, kept as they come.
    QStringList& first = it->first;
    // With the list full, an item not before the last name cannot enter; it has already been
    // counted above.
    if (first.size() == Log::kNamed && item >= first.last()) return;
    // Inserting at the upper bound keeps the list sorted, which the comparison with last() relies
    // on.
    first.insert(std::upper_bound(first.begin(), first.end(), item) - first.begin(), item);
    if (first.size() > Log::kNamed) first.removeLast();
}

void SweepLog::write() const {
    for (const Kind& k : kinds_) logWarning(k.text + QStringLiteral(": ") + Log::named(k.first, k.count));
}

void logWarning(const QString& what) { Log::write(QStringLiteral("app"), QStringLiteral("AVERTISMENT: ") + what); }

void logUnopened(const FileError& error) {
    logWarning(QStringLiteral("resturile proceselor oprite nu pot fi căutate: ") + Log::shortName(error.message));
}

} // namespace zuvo::app
