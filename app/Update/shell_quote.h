// Quoting values into the scripts the maintenance code writes.
#pragma once

#include <QString>

namespace zuvo::app {

// Between single quotes, each single quote inside becoming '\'' .
QString shellQuote(const QString& value);

} // namespace zuvo::app
