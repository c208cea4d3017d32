/*
 * Turns a value into one literal shell word: it's becomes 'it'\''s'.
 */
#include "Update/shell_quote.h"

namespace zuvo::app {

QString shellQuote(const QString& value) {
    QString inner = value;
    inner.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

} // namespace zuvo::app
