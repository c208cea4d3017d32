// Numbers as the controls show them and read them back, by interface
// language, and the light-or-dark test for tint colours.
#pragma once

#include <QColor>
#include <QLocale>
#include <QString>

#include <optional>

#include "shell/core/lang.h"

namespace zuvo::app {

namespace NumFmt {

// ro_RO, en_US or es_ES.
QLocale locale(Lang lang);

// numberText(): the value rounded half away from zero to `decimals` places
// (never a negative zero), in the language's locale with exactly that many
// decimals and no grouping separator: 1234.5 reads "1234,5" in ro and es.
QString format(double value, int decimals, Lang lang);

// What the editor typed: "," and "." both separate decimals in every
// language; "−" is a minus; no-break spaces are dropped; the unit suffixes
// dBFS, dB, db, Hz, hz, ms, s and px are stripped once each. Anything else
// that is not a plain decimal number gives nothing. `lang` is not consulted.
std::optional<double> parse(const QString& typed, Lang lang);

// Half away from zero to `decimals` places; zero is always +0.
double roundHalfAway(double value, int decimals);
// The nearest multiple of `quantum`, ties away from zero.
double snap(double value, double quantum);

} // namespace NumFmt

// Whether text on this colour must be white (sRGB luma below 0.5).
bool isDark(const QColor& color);

} // namespace zuvo::app
