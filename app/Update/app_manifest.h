// The signed list of the files of an application folder in an update
// package: one line per file, its SHA-256 as 64 lower-case hexadecimal
// digits, two blanks and its path inside the folder (the output of
// sha256sum). The list and its detached signature sit in
// Contents/_CodeSignature and are not listed themselves.
#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

#include "base/result.h"

namespace zuvo::app {

class AppManifest {
public:
    static constexpr char kPath[] = "Contents/_CodeSignature/manifest";
    static constexpr char kSignaturePath[] = "Contents/_CodeSignature/manifest.sig";
    static constexpr qint64 kMaxBytes = 1 << 20;

    using Sums = std::map<QString, QString>; // path inside the folder → SHA-256

    // Nothing when a line is not "<sum>  <path>", a path is not a plain
    // relative one (empty parts, ".", ".." or a leading "/"), or repeats.
    static std::optional<Sums> parse(const QByteArray& text);

    // Succeeds when every file below `app` (but the list and its signature)
    // is listed with its own sum and every listed file is there; otherwise
    // fails with the first difference, for the log.
    static Result<void, QString> check(const QString& app, const Sums& sums);
};

} // namespace zuvo::app
