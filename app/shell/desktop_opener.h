// Opening files and folders with the desktop's applications for them: the
// opener ("xdg-open", found on PATH) is started with the path as its one
// argument and its end is awaited, so that a refusal is known and not only
// the start: no opener to start, a crash, or an exit status other than 0
// (3: no application for the type).
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace zuvo::app {

class DesktopOpener : public QObject {
    Q_OBJECT
public:
    // Why the file was not opened (for the log); none when it was.
    using Done = std::function<void(std::optional<QString> failure)>;

    explicit DesktopOpener(QObject* parent = nullptr);
    ~DesktopOpener() override;

    // Opens `path` with the desktop's application for it and calls `done`
    // on the main thread once the opener has ended, or could not start;
    // never once the opener object is gone (its running openers go with it).
    void open(const QString& path, Done done);
    // Shows the file selected in the desktop's file manager (the
    // org.freedesktop.FileManager1 call), else opens its folder as open()
    // does.
    void reveal(const QString& filePath, Done done);
};

} // namespace zuvo::app
