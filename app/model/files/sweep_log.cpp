#include "model/files/sweep_log.h"

#include <algorithm>

#include "shell/core/log.h"

namespace zuvo::app {

namespace {

QString andMore(const QStringList& first, qsizetype count) {
    QString text = first.join(QStringLiteral(", "));
    if (count > first.size()) text += QStringLiteral(", … (%1 în total)").arg(count);
    return text;
}

} // namespace

void SweepLog::add(const QString& kind, const QString& item) {
    auto it = std::find_if(kinds_.begin(), kinds_.end(), [&](const Kind& k) { return k.text == kind; });
    if (it == kinds_.end()) it = kinds_.insert(kinds_.end(), Kind{kind, 0, {}});
    ++it->count;
    // The first items in name order, kept as they come.
    QStringList& first = it->first;
    if (first.size() == kNamed && item >= first.last()) return;
    first.insert(std::upper_bound(first.begin(), first.end(), item) - first.begin(), item);
    if (first.size() > kNamed) first.removeLast();
}

void SweepLog::write() const {
    for (const Kind& k : kinds_) logWarning(k.text + QStringLiteral(": ") + andMore(k.first, k.count));
}

void logWarning(const QString& what) { Log::write(QStringLiteral("app"), QStringLiteral("AVERTISMENT: ") + what); }

void logUnopened(const FileError& error) {
    logWarning(QStringLiteral("resturile proceselor oprite nu pot fi căutate: ") + error.message);
}

QString SweepLog::named(QStringList items) {
    const qsizetype count = items.size();
    std::sort(items.begin(), items.end());
    return andMore(items.mid(0, kNamed), count);
}

} // namespace zuvo::app
