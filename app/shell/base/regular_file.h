#pragma once

#include <sys/stat.h>

#include <QString>

namespace zuvo::app {

// Why the item `st` describes cannot be read whole as a file of at most
// `maxBytes` bytes (for the log), or empty when it can. A pipe would hold
// its reader forever and a device would be read without end.
QString regularFileRefusal(const struct stat& st, qint64 maxBytes);

} // namespace zuvo::app
