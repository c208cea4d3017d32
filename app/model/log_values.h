// How the project model's log lines write their values.
#pragma once

#include <optional>

#include <QString>

namespace zuvo::app {

inline QString yesNo(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// Two decimals; "nedefinit" for no value.
inline QString f2(double v) { return QString::number(v, 'f', 2); }
inline QString f2(const std::optional<double>& v) { return v ? f2(*v) : QStringLiteral("nedefinit"); }

} // namespace zuvo::app
