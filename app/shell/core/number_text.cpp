/*
 * Turns a number into text by rounding it first and then letting the language's QLocale write the
 * digits, so sign and digits come from the same rounded value.
 */
#include "shell/core/number_text.h"

#include <algorithm>
#include <cmath>

namespace zuvo::app {

QLocale numberLocale(Lang lang) {
    switch (lang) {
    case Lang::en:
        return QLocale(QStringLiteral("en_US"));
    case Lang::es:
        return QLocale(QStringLiteral("es_ES"));
    case Lang::ro:
        break;
    }
    return QLocale(QStringLiteral("ro_RO"));
}

double roundHalfAway(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double r = std::round(value * scale) / scale;
    // Small negatives round to -0.0, which equals 0.0 here and comes out positive: -0.04 at one
    // decimal gives 0.0, which numberText() can sign with a plus.
    return r == 0.0 ? 0.0 : r;
}

QString numberText(double value, int decimals, Lang lang, bool sign) {
    decimals = std::max(decimals, 0);
    const double r = roundHalfAway(value, decimals);
    const QString plus = sign && !(r < 0) ? QStringLiteral("+") : QString();
    if (!std::isfinite(r)) return plus + QString::number(r, 'f', decimals);
    QLocale loc = numberLocale(lang);
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    const QString text = loc.toString(r, 'f', decimals);
    return plus + (text.isEmpty() ? QString::number(r, 'f', decimals) : text);
}

} // namespace zuvo::app
