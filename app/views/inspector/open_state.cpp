/*
 * Reads and rewrites the stored list of keys. The overloads taking a WindowState fetch its raw
 * text and pass it to the string versions, which do the work.
 */
#include "views/inspector/open_state.h"

#include <QStringList>

#include <set>

#include "views/common/window_state.h"

namespace zuvo::app {

namespace {

QStringList openKeys(const QString& raw) { return raw.split(QLatin1Char(','), Qt::SkipEmptyParts); }

} // namespace

bool isOpen(const QString& raw, const QString& key) { return openKeys(raw).contains(key); }

QString toggledOpen(const QString& raw, const QString& key) {
    const QStringList old = openKeys(raw);
    std::set<QString> keys(old.begin(), old.end());
    // erase() returns 0 for an absent key, which is then inserted: "b,a" toggled with "c" gives
    // "a,b,c".
    if (!keys.erase(key)) keys.insert(key);
    QStringList sorted;
    for (const QString& k : keys) sorted << k;
    return sorted.join(QLatin1Char(','));
}

bool isOpen(const WindowState& state, const QString& key) { return isOpen(state.inspOpenRaw(), key); }

void toggleOpen(WindowState& state, const QString& key) { state.setInspOpenRaw(toggledOpen(state.inspOpenRaw(), key)); }

} // namespace zuvo::app
