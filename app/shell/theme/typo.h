// The application's fonts: the system font at fixed pixel sizes.
#pragma once

#include <QFont>

namespace zuvo::app::Typo {

const QFont& title();          // 14 px semibold
const QFont& sheetTitle();     // 16 px semibold
const QFont& label();          // 12 px medium
const QFont& control();        // 12 px medium
const QFont& controlCompact(); // 11 px medium
const QFont& help();           // 11 px regular
const QFont& badge();          // 11 px medium

} // namespace zuvo::app::Typo
