// The names a track is shown by.

#include <QFileInfo>
#include <QTextBoundaryFinder>

#include "model/records/track.h"

namespace zuvo::app {

namespace {

// The last path component of the imported file, or of the working file,
// without its extension.
QString fileStem(const Track& t) {
    // The imported file comes first, so that the name of a working copy does not show. Only the
    // last extension goes: "take.1.wav" gives "take.1".
    const QUrl& url = t.source ? *t.source : t.url;
    return QFileInfo(url.path()).completeBaseName();
}

QString channelWord(Lang lang, int channel) { return L(K::channelWord, lang) + " " + QString::number(channel + 1); }

bool hasLabel(const Track& t) { return t.label && !t.label->isEmpty(); }

// Positions where user-visible characters start, plus the end.
std::vector<qsizetype> graphemeBounds(const QString& s) {
    std::vector<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    // The finder already stands at 0, so 0 itself is not in the list: "Mic L" gives 1 to 5. The
    // size is thus the number of characters, and an empty text gives an empty list.
    for (qsizetype p = finder.toNextBoundary(); p >= 0; p = finder.toNextBoundary()) bounds.push_back(p);
    return bounds;
}

} // namespace

std::optional<QString> Track::commonBase(const QString& left, const QString& right) {
    const std::vector<qsizetype> l = graphemeBounds(left);
    const std::vector<qsizetype> r = graphemeBounds(right);
    if (l.empty() || r.empty() || l.size() != r.size()) return std::nullopt;
    // The entry before the last is where the last character starts, 4 in "Mic L"; a text of one
    // character starts at 0.
    const qsizetype lastL = l.size() > 1 ? l[l.size() - 2] : 0;
    const qsizetype lastR = r.size() > 1 ? r[r.size() - 2] : 0;
    const QString endL = left.mid(lastL);
    const QString endR = right.mid(lastR);
    // Each side may be in either case, so "Mic l" and "Mic R" still pair up.
    if ((endL != "L" && endL != "l") || (endR != "R" && endR != "r")) return std::nullopt;
    const QString rest = left.left(lastL);
    if (rest != right.left(lastR)) return std::nullopt;
    const auto trimmed = [](QChar c) { return c == ' ' || c == '_' || c == '-' || c == '.'; };
    qsizetype from = 0;
    qsizetype to = rest.size();
    while (from < to && trimmed(rest[from])) ++from;
    while (to > from && trimmed(rest[to - 1])) --to;
    // Names such as "L" and "R", or "- L" and "- R", leave nothing to show once the separators are
    // trimmed.
    if (from == to) return std::nullopt;
    return rest.mid(from, to - from);
}

QString Track::pairLabel(Lang lang) const {
    if (channel && channelR) {
        // Both names are needed for a shared one; otherwise the pair is shown by its numbers,
        // counted from 1.
        if (channelName && channelNameR)
            if (std::optional<QString> base = commonBase(*channelName, *channelNameR)) return *base;
        return L(K::channelWord, lang) + " " + QString::number(*channel + 1) + "+" + QString::number(*channelR + 1);
    }
    return channelName.value_or(QString());
}

QString Track::title(Lang lang) const {
    const QString stem = fileStem(*this);
    if (!channel) return stem;
    // Reached only for a track with a channel: the title of a whole file ignores the label, while
    // trackName() puts it first for every track.
    if (hasLabel(*this)) return stem + " · " + *label;
    if (!channelR) return stem + " · " + channelName.value_or(channelWord(lang, *channel));
    return stem + " · " + pairLabel(lang);
}

QString Track::trackName(Lang lang) const {
    if (hasLabel(*this)) return *label;
    if (!channel) return fileStem(*this);
    if (channelR) return pairLabel(lang);
    if (channelName) return *channelName;
    return channelWord(lang, *channel);
}

std::optional<QString> Track::channelIdentity() const {
    if (!channel) return std::nullopt;
    QString s = "c" + QString::number(*channel + 1);
    if (channelR) s += "+" + QString::number(*channelR + 1);
    if (channelCount) s += " / " + QString::number(*channelCount);
    return s;
}

} // namespace zuvo::app
