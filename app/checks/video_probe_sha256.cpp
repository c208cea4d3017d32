// Apart from the probe: the updates' file errors and the model's share a
// name, so the one SHA-256 reader is reached from here alone.
#include "Update/sha256_file.h"
#include "checks/video_probe_extract.h"

namespace zuvo::app::checks::video_probe {

QString sha256(const QString& path) { return sha256IfReadable(path).value_or(QStringLiteral("?")); }

} // namespace zuvo::app::checks::video_probe
