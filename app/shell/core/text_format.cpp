/*
 * Fills placeholders and named tokens in texts, picks the singular of counted nouns and shortens
 * text to a byte limit. The printf-style functions share one placeholder pattern and end in
 * fill(), which hands out the arguments from left to right; an optional language decides whether
 * "%f" goes through snprintf or numberText(). fillCounts() first rewrites nouns in the pattern and
 * then fills it, so its walk must number the arguments exactly as fill() does. Replacement happens
 * in a single pass over the original text, which keeps inserted values from being read as
 * placeholders.
 */
#include "shell/core/text_format.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "shell/core/number_text.h"

namespace zuvo::app {

namespace {

// A "%f" placeholder written by the window's rule: its precision (six
// when it gives none) and its sign flag.
QString windowNumber(const QString& spec, double x, Lang lang) {
    static const QRegularExpression precision(QStringLiteral(R"(\.(\d+))"));
    const QRegularExpressionMatch m = precision.match(spec);
    const int decimals = m.hasMatch() ? m.captured(1).toInt() : 6;
    return numberText(x, decimals, lang, spec.contains(QLatin1Char('+')));
}

// `spec` becomes the format string of snprintf, so it must be a match of placeholder() that ends
// in "d" or "f". A text argument is returned as it stands, whatever the placeholder asks for.
QString printfNumber(const QString& spec, const FormatArg& arg, std::optional<Lang> lang) {
    const bool integer = spec.endsWith(QLatin1Char('d'));
    const auto& v = arg.value();
    char buffer[64];
    const QByteArray format = spec.toLatin1();
    if (integer) {
        long long n = 0;
        if (const auto* i = std::get_if<qint64>(&v)) n = *i;
        else if (const auto* x = std::get_if<double>(&v)) n = static_cast<long long>(*x);
        else return std::get<QString>(v);
        // The conversion has to match the long long passed below, so "%+d" becomes "%+lld".
        const QByteArray withLength = format.left(format.size() - 1) + "lld";
        std::snprintf(buffer, sizeof buffer, withLength.constData(), n);
    } else {
        double x = 0;
        if (const auto* d = std::get_if<double>(&v)) x = *d;
        else if (const auto* i = std::get_if<qint64>(&v)) x = double(*i);
        else return std::get<QString>(v);
        // Reached for "%f" only: integers are written the same with or without a language.
        if (lang) return windowNumber(spec, x, *lang);
        std::snprintf(buffer, sizeof buffer, format.constData(), x);
    }
    return QString::fromLatin1(buffer);
}

// Each match of `re` in `text` replaced by replacement(match), in one pass.
template <typename Replacement>
QString replaceEach(const QString& text, const QRegularExpression& re, Replacement replacement) {
    QString out;
    qsizetype from = 0;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(from, m.capturedStart() - from);
        out += replacement(m);
        from = m.capturedEnd();
    }
    // The rest after the last match, or the whole text when nothing matched.
    out += text.mid(from);
    return out;
}

const QRegularExpression& placeholder() {
    // "%%" is matched along with the placeholders so that its second sign can't start one: "%%d"
    // gives "%d" as plain text and takes no argument. Forms outside the pattern, such as "%5d",
    // stay in the text as they are.
    static const QRegularExpression re(QStringLiteral(R"(%(%|@|[+]?(?:\.\d{1,2})?[df]))"));
    return re;
}

// The plural nouns that the texts put after a count, and their singulars.
struct Noun {
    Lang lang;
    const char16_t* plural;
    const char16_t* singular;
};
// Rows are looked up by language and exact plural. A text that counts a new noun needs a row here,
// or a count of one keeps the plural.
constexpr Noun kNouns[] = {
    {Lang::ro, u"piste", u"pistă"},  {Lang::ro, u"clipuri", u"clip"}, {Lang::ro, u"segmente", u"segment"},
    {Lang::en, u"tracks", u"track"}, {Lang::en, u"clips", u"clip"},   {Lang::en, u"segments", u"segment"},
    {Lang::es, u"pistas", u"pista"}, {Lang::es, u"clips", u"clip"},   {Lang::es, u"segmentos", u"segmento"},
    {Lang::en, u"others", u"other"}, {Lang::es, u"otros", u"otro"},
};

// Whether "%d" writes the value as 1.
bool writesOne(const FormatArg& arg) {
    const auto& v = arg.value();
    if (const auto* i = std::get_if<qint64>(&v)) return *i == 1;
    // The same cut as in printfNumber, so the noun agrees with the digit shown: 1.9 is written as
    // 1 and counts as one.
    if (const auto* x = std::get_if<double>(&v)) return static_cast<long long>(*x) == 1;
    return false;
}

QString asText(const FormatArg& arg) {
    const auto& v = arg.value();
    if (const auto* s = std::get_if<QString>(&v)) return *s;
    if (const auto* i = std::get_if<qint64>(&v)) return QString::number(*i);
    // QString::number gives up to six significant digits and a decimal point, whatever language
    // the caller passed.
    return QString::number(std::get<double>(v));
}

QString fill(const QString& pattern, std::initializer_list<FormatArg> args, std::optional<Lang> lang) {
    const std::vector<FormatArg> values(args);
    size_t next = 0;
    return replaceEach(pattern, placeholder(), [&](const QRegularExpressionMatch& m) -> QString {
        const QString spec = m.captured(0);
        if (spec == QLatin1String("%%")) return QStringLiteral("%");
        // Out of arguments: the placeholder is put back as written.
        if (next >= values.size()) return spec;
        if (spec == QLatin1String("%@")) return asText(values[next++]);
        return printfNumber(spec, values[next++], lang);
    });
}

} // namespace

QString fillPrintf(const QString& pattern, std::initializer_list<FormatArg> args) {
    return fill(pattern, args, std::nullopt);
}

QString fillPrintf(const QString& pattern, std::initializer_list<FormatArg> args, Lang lang) {
    return fill(pattern, args, lang);
}

QString fillCounts(const QString& pattern, std::initializer_list<FormatArg> args, Lang lang) {
    static const QRegularExpression nextWord(QStringLiteral(R"( (\p{L}+))"));
    const std::vector<FormatArg> values(args);
    QString counted; // the pattern with the nouns after a count of one in the singular
    qsizetype from = 0;
    size_t next = 0;
    for (auto it = placeholder().globalMatch(pattern); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0) == QLatin1String("%%")) continue;
        // Counted before the checks below, because "%@" and "%f" use up an argument too. In "%d
        // clips on %d tracks" with 3 and 1, index 0 is skipped and index 1 turns "tracks" into
        // "track".
        const size_t index = next++;
        if (!m.captured(0).endsWith(QLatin1Char('d')) || index >= values.size() || !writesOne(values[index])) continue;
        // Anchored at the placeholder's end, so only a word one space after the count qualifies,
        // not a later one in the sentence.
        const QRegularExpressionMatch word = nextWord.match(pattern, m.capturedEnd(), QRegularExpression::NormalMatch,
                                                            QRegularExpression::AnchorAtOffsetMatchOption);
        if (!word.hasMatch()) continue;
        // A word that is no known noun, such as "LUFS", comes back unchanged.
        counted += pattern.mid(from, word.capturedStart(1) - from) + countNoun(1, word.captured(1), lang);
        from = word.capturedEnd(1);
    }
    counted += pattern.mid(from);
    // Only whole words were exchanged, so the placeholders still line up with `args`.
    return fill(counted, args, lang);
}

QString countNoun(long long count, const QString& plural, Lang lang) {
    // Zero and negative counts take the plural as well.
    if (count != 1) return plural;
    for (const Noun& noun : kNouns)
        if (noun.lang == lang && plural == QStringView(noun.plural)) return QString::fromUtf16(noun.singular);
    return plural;
}

QString fillTokens(const QString& text, std::initializer_list<std::pair<QString, QString>> values) {
    static const QRegularExpression token(QStringLiteral(R"(\{(\w+)\})"));
    return replaceEach(text, token, [&](const QRegularExpressionMatch& m) -> QString {
        const QString name = m.captured(1);
        // The first pair with the name wins; a token without a pair stays in the text, braces
        // included.
        const auto found = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
        return found == values.end() ? m.captured(0) : found->second;
    });
}

QString utf8Prefix(const QString& text, qsizetype maxBytes) {
    if (text.toUtf8().size() <= maxBytes) return text;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    // toNextBoundary() returns -1 past the end, which ends the loop.
    for (qsizetype next = characters.toNextBoundary(); next > 0; next = characters.toNextBoundary()) {
        // Measured from the start each time. "aăș" takes 1 + 2 + 2 bytes, so a limit of 4 keeps
        // "aă"; if even the first character is too long, the result is empty.
        if (QStringView(text).left(next).toUtf8().size() > maxBytes) break;
        end = next;
    }
    return text.left(end);
}

} // namespace zuvo::app
