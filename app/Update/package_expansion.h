// Unpacking an update package, a tar archive compressed with xz, into a new
// folder of its own. Every entry is checked before anything of it is
// written: absolute names, names with "..", links that could lead out of
// the folder, devices and other special files, names given twice, and more
// entries or bytes than any package holds are refused.
#pragma once

#include <QString>

#include "base/result.h"

namespace zuvo::app {

struct ExpansionLimits {
    qint64 maxBytes = qint64(1) << 30; // unpacked, all files together
    int maxEntries = 10'000;
};

// Why a package could not be unpacked: "<entry>: <reason>" or the
// archive library's text. Made by default (no answer yet) the text is empty.
struct ExpansionError {
    QString text;
    // The entry whose name or link leads out of the folder (an absolute
    // name, a "..", a link out); empty for every other refusal.
    QString outsideEntry{};
};

using Expansion = Result<void, ExpansionError>;

// Makes `dir` (which must not exist yet) for the owner only and unpacks
// `archive` into it. After a refusal, what was unpacked before it stays in
// `dir`, for the caller to remove.
Expansion expandPackage(const QString& archive, const QString& dir, const ExpansionLimits& limits = {});

} // namespace zuvo::app
