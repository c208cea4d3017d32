#include <QApplication>

#include "shell/current_theme.h"
#include "shell/log.h"
#include "shell/main_window.h"
#include "shell/settings.h"
#include "shell/system_scheme.h"

using namespace zuvo::app;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZUVO"));
    QApplication::setApplicationVersion(QStringLiteral("0.6.2"));
    Log::write(QStringLiteral("app"), QStringLiteral("pornire ZUVO 0.6.2"));

    SystemScheme systemScheme;
    CurrentTheme theme(Settings::standard(), systemScheme);

    MainWindow window;
    theme.applyTo(&window);
    window.show();
    return QApplication::exec();
}
