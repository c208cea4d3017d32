#include <QApplication>

#include "shell/log.h"
#include "shell/main_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZUVO"));
    QApplication::setApplicationVersion(QStringLiteral("0.6.2"));

    zuvo::app::Log::write(QStringLiteral("app"), QStringLiteral("pornire ZUVO 0.6.2"));
    zuvo::app::MainWindow window;
    window.show();
    return QApplication::exec();
}
