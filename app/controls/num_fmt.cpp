#include "controls/num_fmt.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "shell/core/number_text.h"

namespace zuvo::app {

namespace NumFmt {

QLocale locale(Lang lang) { return numberLocale(lang); }

double roundHalfAway(double value, int decimals) { return app::roundHalfAway(value, decimals); }

double snap(double value, double quantum) { return quantum * std::round(value / quantum); }

QString format(double value, int decimals, Lang lang) { return numberText(value, decimals, lang); }

namespace {

bool isSpace(QChar c) { return c.isSpace() || c.category() == QChar::Separator_Space; }

QString trimmed(const QString& s) {
    qsizetype from = 0, to = s.size();
    while (from < to && isSpace(s[from])) ++from;
    while (to > from && isSpace(s[to - 1])) --to;
    return s.mid(from, to - from);
}

} // namespace

std::optional<double> parse(const QString& typed, Lang) {
    QString s = trimmed(typed);
    s.replace(QChar(0x2212), QChar('-'));
    s.remove(QChar(0x00A0));
    static const std::array<QString, 8> kSuffixes{QStringLiteral("dBFS"), QStringLiteral("dB"), QStringLiteral("db"),
                                                  QStringLiteral("Hz"),   QStringLiteral("hz"), QStringLiteral("ms"),
                                                  QStringLiteral("s"),    QStringLiteral("px")};
    for (const QString& suffix : kSuffixes) {
        if (s.endsWith(suffix)) s = trimmed(s.chopped(suffix.size()));
    }
    s.replace(QChar(','), QChar('.'));
    if (s.isEmpty()) return std::nullopt;
    for (QChar c : s)
        if (!QStringLiteral("+-.0123456789").contains(c)) return std::nullopt;
    if (s.count(QChar('.')) > 1) return std::nullopt;
    // from_chars ignores the process locale; it takes no leading "+".
    std::string text = s.toStdString();
    if (text.front() == '+') {
        text.erase(0, 1);
        if (text.empty() || text.front() == '-') return std::nullopt;
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

} // namespace NumFmt

bool isDark(const QColor& color) {
    const QColor c = color.isValid() ? color.toRgb() : QColor(Qt::black);
    return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF() < 0.5;
}

} // namespace zuvo::app
