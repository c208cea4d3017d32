// Shows a file or folder in the desktop's file manager.
#pragma once

#include <QString>

namespace zuvo::app {

class FileViewer {
public:
    virtual ~FileViewer() = default;
    // Opens a file manager window that selects `path`.
    virtual void showItem(const QString& path) = 0;
};

// The file manager's ShowItems call over the session bus when one answers,
// else the folder opened as a URL.
class SystemFileViewer final : public FileViewer {
public:
    void showItem(const QString& path) override;
};

} // namespace zuvo::app
