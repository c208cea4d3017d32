/*
 * Turns values into the text the checks print, independent of the locale. Numbers go through
 * std::to_chars, and lists and error tokens share one quoting routine, so the same value reads the
 * same in each message.
 */
#include "checks/check_text.h"

#include <charconv>

namespace zuvo::app::checks {

namespace {

template <typename F>
QString shortest(F v) {
    // The shortest form of a float or double fits well within 64 characters, so the error code is
    // not looked at. to_chars writes no terminating zero; the length comes from its end pointer.
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    return QString::fromLatin1(buf, int(end - buf));
}

} // namespace

QString floatText(float v) { return shortest(v); }

QString doubleText(double v) {
    QString s = shortest(v);
    // to_chars writes 2.0 as 2, so a text without point, exponent, inf or nan gets the suffix;
    // 0.125 and 1e+20 stay as they are.
    const bool plainNumber = !s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')) &&
                             !s.contains(QLatin1String("inf")) && !s.contains(QLatin1String("nan"));
    if (plainNumber) s += QLatin1String(".0");
    return s;
}

QString boolText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

QString quoted(const QString& s) {
    QString out = QStringLiteral("\"");
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case 0:
            out += QLatin1String("\\0");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f) out += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
            else out += c;
        }
    }
    return out + QLatin1Char('"');
}

QString listLiteral(const QStringList& items) {
    QStringList parts;
    parts.reserve(items.size());
    for (const QString& s : items) parts << quoted(s);
    return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
}

QString optionalText(const std::optional<std::int64_t>& v) {
    return v ? QStringLiteral("Optional(%1)").arg(*v) : QStringLiteral("nil");
}

QString optionalText(const std::optional<ErrorToken>& v) {
    return v ? QStringLiteral("Optional(%1)").arg(quoted(v->text())) : QStringLiteral("nil");
}

} // namespace zuvo::app::checks
