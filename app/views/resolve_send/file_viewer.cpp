/*
 * Asks the file manager to show the path and, if that returns false, opens a folder: the path
 * itself when it is a directory, else its parent.
 */
#include "views/resolve_send/file_viewer.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "shell/theme/file_manager.h"

namespace zuvo::app {

void SystemFileViewer::showItem(const QString& path) {
    if (showInFileManager(path)) return;
    const QFileInfo info(path);
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
}

} // namespace zuvo::app
