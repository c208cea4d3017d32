/*
 * Replaces the home folder in a text with "~", but only where the match ends at a name boundary.
 * With home "/home/u", "/home/u/x" becomes "~/x" while "/home/u2/x" stays.
 */
#include "Update/home_mask.h"

namespace zuvo::app {

namespace {

bool continuesName(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-');
}

} // namespace

QString maskHome(const QString& text, const QString& home) {
    // An empty home would match at each position without moving forward, and "/" would match each
    // slash.
    if (home.isEmpty() || home == QLatin1String("/")) return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype at = text.indexOf(home, from);
        if (at < 0) break;
        const qsizetype end = at + home.size();
        out += QStringView(text).mid(from, at - from);
        if (end == text.size() || text.at(end) == QLatin1Char('/') || !continuesName(text.at(end))) {
            out += QLatin1Char('~');
            from = end;
        } else {
            out += text.at(at);
            // Moving on by one character, not by the whole match, still finds an occurrence that
            // begins inside the rejected one.
            from = at + 1;
        }
    }
    out += QStringView(text).mid(from);
    return out;
}

} // namespace zuvo::app
