// The texts the checks print: numbers, optional values and quoted lists,
// written the same way by every check.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

#include "shell/core/error_token.h"

namespace zuvo::app::checks {

// The shortest decimal text that reads back as the same single-precision
// value: 0.5, 1e-05.
QString floatText(float v);
// The shortest text that reads back as the same double, with at least one
// digit after the point when it has no exponent: 2.0, 0.125.
QString doubleText(double v);
QString boolText(bool v);

// A text in double quotation marks; quotation marks, backslashes and
// control characters escaped.
QString quoted(const QString& s);
// ["a", "b"]
QString listLiteral(const QStringList& items);

// "nil", or "Optional(" value ")"; a text value quoted.
QString optionalText(const std::optional<std::int64_t>& v);
QString optionalText(const std::optional<ErrorToken>& v);

} // namespace zuvo::app::checks
