// Showing an item in the desktop's file manager.
#pragma once

#include <QString>

namespace zuvo::app {

// The file manager's ShowItems call (org.freedesktop.FileManager1) over the
// session bus, selecting the item at `path`; false when no file manager
// answers it.
bool showInFileManager(const QString& path);

} // namespace zuvo::app
