#pragma once
// Lower-case hexadecimal digits, ASCII only: the random part of the names the
// application makes (temporaries, records, staging folders), and the sums an
// update lists.

#include <QStringView>

namespace zuvo::app {

// Whether `text` is `count` lower-case hexadecimal digits.
inline bool isHexDigits(QStringView text, qsizetype count) {
    if (text.size() != count) return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    return true;
}

// Whether `name` is `prefix`, `count` such digits and `suffix`.
inline bool isHexName(QStringView name, QStringView prefix, qsizetype count, QStringView suffix = {}) {
    return name.size() == prefix.size() + count + suffix.size() && name.startsWith(prefix) && name.endsWith(suffix) &&
           isHexDigits(name.mid(prefix.size(), count), count);
}

} // namespace zuvo::app
