// What a check returns, and the one writer of the checks' result files.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

#include "base/result.h"
#include "model/records/json_fields.h"

namespace zuvo::app::checks {

struct CheckResult {
    QStringList fails; // in the order found; empty: the check passed
    Json rest = Json::object();
};

// A JSON array of texts.
Json textArray(const QStringList& texts);

// Replaces the file as a whole with `bytes` (never a half-written file); the
// reason on failure.
Result<void, QString> writeWhole(const QString& path, const QByteArray& bytes);

// Writes `doc` pretty-printed with sorted keys, UTF-8 unescaped, replacing
// the file as a whole; the folder is not created. The reason on failure.
Result<void, QString> writeResultFile(const QString& path, const Json& doc);

// Why no file can be written in `folder`, naming it: it does not exist, is
// not a folder or may not be written; nothing when it can be.
std::optional<QString> folderRefusal(const QString& folder);
// Why no result file can be written at `path`, naming its folder (or the
// path, when it is a folder itself); nothing when it can be. The modes ask
// before their check starts, so that no run ends without its result.
std::optional<QString> resultPathRefusal(const QString& path);

// Main-thread output of a mode: each line ended by a line feed.
void printLine(const QString& line);
void printError(const QString& line);

} // namespace zuvo::app::checks
