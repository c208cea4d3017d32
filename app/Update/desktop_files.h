// The desktop entry, its icon and the file-type package that the install
// writes, compiled into the program so that it can install itself.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

#include "base/result.h"

namespace zuvo::app {

// The desktop entry whose Exec line starts `program`; none when the path
// holds a line break or another control character.
std::optional<QByteArray> desktopEntryFor(const QString& program);

// The shared-mime-info package of the project and hand-off files.
QByteArray mimePackage();

// The application's icon (SVG) that the desktop entry names.
QByteArray iconImage();

// Runs a desktop database tool found on PATH ("update-mime-database" ...)
// with an argument list and waits for it; nothing when the machine lacks it.
void runDesktopTool(const QString& tool, const QStringList& arguments);

// Moves one file to the user's Trash through the application's one guarded
// way there (FileOps); the error's text on failure.
Result<void, QString> moveFileToTrash(const QString& path);

} // namespace zuvo::app
