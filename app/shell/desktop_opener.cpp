#include "shell/desktop_opener.h"

#include <QFileInfo>
#include <QProcess>

#include <memory>

#include "shell/theme/file_manager.h"

namespace zuvo::app {

namespace {

constexpr char kOpener[] = "xdg-open";

} // namespace

DesktopOpener::DesktopOpener(QObject* parent) : QObject(parent) {}

DesktopOpener::~DesktopOpener() {
    // An opener still running is stopped unheard: its end, which its
    // process tells while it goes, reaches no one.
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        process->disconnect();
        delete process;
    }
}

void DesktopOpener::open(const QString& path, Done done) {
    auto* process = new QProcess(this);
    // The opener may run the application itself until it ends: nothing of
    // theirs fills a pipe that nobody reads.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto finish = std::make_shared<Done>(std::move(done));
    const auto end = [process, finish](std::optional<QString> failure) {
        if (*finish) (*finish)(std::move(failure));
        *finish = nullptr;
        process->deleteLater();
    };
    connect(process, &QProcess::errorOccurred, process, [process, end](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end(QStringLiteral("%1 nu a pornit: %2").arg(QLatin1String(kOpener), process->errorString()));
    });
    connect(process, &QProcess::finished, process, [end](int code, QProcess::ExitStatus status) {
        if (status == QProcess::CrashExit) end(QStringLiteral("%1 s-a oprit anormal").arg(QLatin1String(kOpener)));
        else if (code != 0) end(QStringLiteral("%1 s-a încheiat cu codul %2").arg(QLatin1String(kOpener)).arg(code));
        else end(std::nullopt);
    });
    process->start(QLatin1String(kOpener), {path});
}

void DesktopOpener::reveal(const QString& filePath, Done done) {
    if (showInFileManager(filePath)) {
        if (done) done(std::nullopt);
        return;
    }
    open(QFileInfo(filePath).absolutePath(), std::move(done));
}

} // namespace zuvo::app
