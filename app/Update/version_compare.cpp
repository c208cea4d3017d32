#include "Update/version_compare.h"

#include <QList>
#include <QStringList>

#include <limits>

namespace zuvo::app {

namespace {

qint64 leadingNumber(const QString& piece) {
    // The run of numeric characters counts only when all of them are ASCII
    // digits: "3-beta" is 3, "rc1" is 0, a run with other numerals is 0.
    qint64 value = 0;
    for (const QChar c : piece) {
        if (!c.isNumber()) break;
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
        const int digit = c.unicode() - '0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

QList<qint64> numbers(const QString& version) {
    QString rest = version;
    if (rest.toLower().startsWith(QLatin1Char('v'))) rest.remove(0, 1);
    QList<qint64> out;
    for (const QString& piece : rest.split(QLatin1Char('.'), Qt::SkipEmptyParts)) out << leadingNumber(piece);
    return out;
}

} // namespace

int compareVersions(const QString& a, const QString& b) {
    const QList<qint64> x = numbers(a);
    const QList<qint64> y = numbers(b);
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        const qint64 p = i < x.size() ? x[i] : 0;
        const qint64 q = i < y.size() ? y[i] : 0;
        if (p != q) return p > q ? 1 : -1;
    }
    return 0;
}

} // namespace zuvo::app
