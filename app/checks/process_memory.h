// The application's own physical memory, as the system reports it.
#pragma once

#include <QByteArray>

namespace zuvo::app::checks {

// The resident size in MiB from the text of /proc/self/status (its VmRSS
// line, in kB); -1 when there is no such line.
double residentMiB(const QByteArray& status);
// The same for this process now; -1 when it cannot be read.
double residentMiB();

} // namespace zuvo::app::checks
