// Opening files and folders with the desktop's applications for them: the
// opener ("xdg-open", found on PATH) is started with the path as its one
// argument and its decision is awaited, so that a refusal is known and not
// only the start: no opener to start, a crash, or an exit status other than
// 0 (3: no application for the type) within kDecisionMs. An opener still
// running then has opened the file: on a desktop it does not know it runs
// the application itself until the editor closes it, and how that ends is
// the application's affair, not a refusal.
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

    // How long an opener has to refuse: one that finds no application ends
    // well within it, one that found it runs on.
    static constexpr int kDecisionMs = 3000;

    explicit DesktopOpener(QObject* parent = nullptr, int decisionMs = kDecisionMs);
    ~DesktopOpener() override;

    // Opens `path` with the desktop's application for it and calls `done`
    // once on the main thread: when the opener has ended or could not
    // start, or, while it still runs, after the decision's time; never once
    // the opener object is gone (its running openers go with it).
    void open(const QString& path, Done done);
    // Shows the file selected in the desktop's file manager (the
    // org.freedesktop.FileManager1 call), else opens its folder as open()
    // does.
    void reveal(const QString& filePath, Done done);

private:
    int decisionMs_;
};

} // namespace zuvo::app
