// Numbers as the window writes them: one rule for every control, sentence
// and line, by interface language.
#pragma once

#include <QLocale>
#include <QString>

#include "shell/core/lang.h"

namespace zuvo::app {

// ro_RO, en_US or es_ES.
QLocale numberLocale(Lang lang);

// Half away from zero to `decimals` places; zero is always +0.
double roundHalfAway(double value, int decimals);

// The value rounded half away from zero to `decimals` places (never a
// negative zero), in the language's locale with exactly that many decimals
// and no grouping separator: 1234.5 reads "1234,5" in ro and es, "1234.5"
// in en. `sign` writes "+" before a value that is not negative once
// rounded, as printf's "%+.1f" does: "+0,0".
QString numberText(double value, int decimals, Lang lang, bool sign = false);

} // namespace zuvo::app
