// The one version comparison of the updater: a leading "v" or "V" dropped,
// split at ".", empty pieces dropped, each piece's leading ASCII digits read
// as a number (0 when there are none or they overflow), missing pieces 0.
#pragma once

#include <QString>

namespace zuvo::app {

// 1 when a is newer, -1 when b is newer, 0 when they are equal.
int compareVersions(const QString& a, const QString& b);

} // namespace zuvo::app
