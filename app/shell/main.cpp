#include <QApplication>

#include "model/records/store.h"
#include "shell/base/log.h"
#include "shell/base/settings.h"
#include "shell/base/system_scheme.h"
#include "shell/shared_model.h"
#include "shell/shortcut_center.h"
#include "shell/single_instance.h"
#include "shell/start_dispatch.h"
#include "shell/start_modes.h"
#include "shell/zuvo_app.h"
#include "views/common/appearance.h"

using namespace zuvo::app;

namespace {

QList<QUrl> fileUrls(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    return urls;
}

// A command-line mode opens no window: without a display it runs on the
// offscreen platform instead of failing to start.
void useOffscreenWithoutDisplay() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
        qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

int main(int argc, char* argv[]) {
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i) rawArguments << QString::fromLocal8Bit(argv[i]);
    if (dispatchCommand(rawArguments)) useOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZUVO"));
    QApplication::setApplicationVersion(QStringLiteral("0.6.2"));
    QApplication::setDesktopFileName(QStringLiteral("zuvo"));
    useFusionStyle();

    const QStringList arguments = QCoreApplication::arguments();
    if (const auto command = dispatchCommand(arguments)) return runStartMode(*command);

    // One process owns the session file: a second start hands its files over.
    const QStringList files = SingleInstance::filesFromArguments(arguments);
    SingleInstance instance(SingleInstance::socketPathFor(Store::supportDir()));
    if (instance.forwardToRunning(files)) return 0;
    instance.listen();

    Log::write(QStringLiteral("app"), QStringLiteral("pornire ZUVO 0.6.2"));
    SystemScheme systemScheme;
    ZuvoApp zuvo(Settings::standard(), sharedModel(), ShortcutCenter::shared(), systemScheme);
    zuvo.start();
    QObject::connect(&instance, &SingleInstance::filesOpened, &zuvo,
                     [&zuvo](const QStringList& opened) { zuvo.openFiles(fileUrls(opened)); });
    if (!files.isEmpty()) zuvo.openFiles(fileUrls(files));
    return QApplication::exec();
}
