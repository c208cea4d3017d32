/*
 * Fills patterns in a single pass from left to right. Both public functions give replaceEach a
 * regular expression and a callback that turns each match into its replacement. fillPrintf keeps a
 * running index into its arguments, while fillTokens searches its pairs by name. Whatever has no
 * value stays in the text as written.
 */
#include "shell/base/text_format.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace zuvo::app {

namespace {

// `spec` must be a numeric match of the placeholder expression in fillPrintf, because it goes to
// snprintf as the format. A text argument is returned unformatted.
QString printfNumber(const QString& spec, const FormatArg& arg) {
    const bool integer = spec.endsWith(QLatin1Char('d'));
    const auto& v = arg.value();
    char buffer[64];
    const QByteArray format = spec.toLatin1();
    if (integer) {
        long long n = 0;
        // A double loses its fraction towards zero: -14.7 gives -14.
        if (const auto* i = std::get_if<qint64>(&v)) n = *i;
        else if (const auto* x = std::get_if<double>(&v)) n = static_cast<long long>(*x);
        else return std::get<QString>(v);
        // The length must match the long long passed in, so "%+d" becomes "%+lld".
        const QByteArray withLength = format.left(format.size() - 1) + "lld";
        std::snprintf(buffer, sizeof buffer, withLength.constData(), n);
    } else {
        double x = 0;
        if (const auto* d = std::get_if<double>(&v)) x = *d;
        else if (const auto* i = std::get_if<qint64>(&v)) x = double(*i);
        else return std::get<QString>(v);
        std::snprintf(buffer, sizeof buffer, format.constData(), x);
    }
    return QString::fromLatin1(buffer);
}

// Each match of `re` in `text` replaced by replacement(match), in one pass.
template <typename Replacement>
QString replaceEach(const QString& text, const QRegularExpression& re, Replacement replacement) {
    // `from` marks the end of the last match in the source text. Replacements go only to `out`, so
    // they are never searched for placeholders.
    QString out;
    qsizetype from = 0;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(from, m.capturedStart() - from);
        out += replacement(m);
        from = m.capturedEnd();
    }
    out += text.mid(from);
    return out;
}

QString asText(const FormatArg& arg) {
    const auto& v = arg.value();
    if (const auto* s = std::get_if<QString>(&v)) return *s;
    if (const auto* i = std::get_if<qint64>(&v)) return QString::number(*i);
    // The default format keeps six significant digits and drops trailing zeros, so 2.0 reads "2".
    return QString::number(std::get<double>(v));
}

} // namespace

QString fillPrintf(const QString& pattern, std::initializer_list<FormatArg> args) {
    static const QRegularExpression placeholder(QStringLiteral(R"(%(%|@|[+]?(?:\.\d{1,2})?[df]))"));
    const std::vector<FormatArg> values(args);
    size_t next = 0;
    return replaceEach(pattern, placeholder, [&](const QRegularExpressionMatch& m) -> QString {
        const QString spec = m.captured(0);
        // Handled before the arguments are looked at, so "100%% %d" with {5} gives "100% 5".
        if (spec == QLatin1String("%%")) return QStringLiteral("%");
        if (next >= values.size()) return spec;
        if (spec == QLatin1String("%@")) return asText(values[next++]);
        return printfNumber(spec, values[next++]);
    });
}

QString fillTokens(const QString& text, std::initializer_list<std::pair<QString, QString>> values) {
    static const QRegularExpression token(QStringLiteral(R"(\{(\w+)\})"));
    return replaceEach(text, token, [&](const QRegularExpressionMatch& m) -> QString {
        const QString name = m.captured(1);
        // With a repeated name, the first pair wins.
        const auto found = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
        return found == values.end() ? m.captured(0) : found->second;
    });
}

} // namespace zuvo::app
