// Filling the placeholders of localised texts.
#pragma once

#include <QString>

#include <initializer_list>
#include <utility>
#include <variant>

#include "shell/core/lang.h"

namespace zuvo::app {

// One value for a printf-style placeholder.
class FormatArg {
public:
    FormatArg(const QString& text) : value_(text) {}
    FormatArg(const char* utf8) : value_(QString::fromUtf8(utf8)) {}
    FormatArg(int n) : value_(qint64(n)) {}
    FormatArg(long n) : value_(qint64(n)) {}
    FormatArg(long long n) : value_(qint64(n)) {}
    FormatArg(double x) : value_(x) {}

    const std::variant<QString, qint64, double>& value() const { return value_; }

private:
    std::variant<QString, qint64, double> value_;
};

// Fills "%@" (text), "%d" (integer) and "%f" with an optional sign flag and
// precision ("%.1f", "%+.1f") from `args` in order, as printf does in the C
// locale; "%%" is a percent sign. A number given for "%@" is written as
// text, a number of the other kind is converted; a placeholder without an
// argument stays as written.
QString fillPrintf(const QString& pattern, std::initializer_list<FormatArg> args);
// The same for the window: "%f" written by numberText() in `lang` (a decimal
// comma in ro and es, halves rounded away from zero, no negative zero).
QString fillPrintf(const QString& pattern, std::initializer_list<FormatArg> args, Lang lang);

// fillPrintf in `lang` for texts that count: where a "%d" filled with one is
// followed by a plural noun of the texts, the noun is put in the singular
// ("%d tracks" reads "1 track", "1 pistă", "1 pista").
QString fillCounts(const QString& pattern, std::initializer_list<FormatArg> args, Lang lang);

// The noun that follows `count`: for one, the singular of `plural` when it is
// a noun of the texts in `lang`; `plural` as given otherwise.
QString countNoun(long long count, const QString& plural, Lang lang);

// Replaces each "{name}" token by its value.
QString fillTokens(const QString& text, std::initializer_list<std::pair<QString, QString>> values);

// The longest start of `text` that takes at most `maxBytes` bytes of UTF-8,
// cut between characters (a letter stays with its marks): for file names
// made from other names, which the file system bounds in bytes.
QString utf8Prefix(const QString& text, qsizetype maxBytes);

} // namespace zuvo::app
