#include "shell/desktop_opener.h"

#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <memory>

#include "shell/theme/file_manager.h"

namespace zuvo::app {

namespace {

constexpr char kOpener[] = "xdg-open";

} // namespace

DesktopOpener::DesktopOpener(QObject* parent, int decisionMs) : QObject(parent), decisionMs_(decisionMs) {}

DesktopOpener::~DesktopOpener() {
    // An opener still running is stopped unheard: its end, which its
    // process tells while it goes, reaches no one. An application it runs
    // in the foreground stays open.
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
    auto pending = std::make_shared<Done>(std::move(done));
    const auto decide = [pending](std::optional<QString> failure) {
        if (*pending) (*pending)(std::move(failure));
        *pending = nullptr;
    };
    connect(process, &QProcess::errorOccurred, process, [process, decide](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        decide(QStringLiteral("%1 nu a pornit: %2").arg(QLatin1String(kOpener), process->errorString()));
        process->deleteLater();
    });
    connect(process, &QProcess::finished, process, [process, decide](int code, QProcess::ExitStatus status) {
        if (status == QProcess::CrashExit) decide(QStringLiteral("%1 s-a oprit anormal").arg(QLatin1String(kOpener)));
        else if (code != 0) decide(QStringLiteral("%1 s-a încheiat cu codul %2").arg(QLatin1String(kOpener)).arg(code));
        else decide(std::nullopt);
        process->deleteLater();
    });
    // Still running once the decision's time is over: it has opened the
    // file; its end, whenever it comes, tells nothing more.
    auto* decision = new QTimer(process);
    decision->setSingleShot(true);
    connect(decision, &QTimer::timeout, process, [decide] { decide(std::nullopt); });
    process->start(QLatin1String(kOpener), {path});
    decision->start(decisionMs_);
}

void DesktopOpener::reveal(const QString& filePath, Done done) {
    if (showInFileManager(filePath)) {
        if (done) done(std::nullopt);
        return;
    }
    open(QFileInfo(filePath).absolutePath(), std::move(done));
}

} // namespace zuvo::app
