// The main of the application's test programs: a QApplication on the
// offscreen platform, with settings and log kept in a temporary folder so
// that no test touches the user's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (home.isValid()) {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        qputenv("XDG_STATE_HOME", QFile::encodeName(home.filePath(QStringLiteral("state"))));
        if (qEnvironmentVariableIsEmpty("ZUVO_LOG_FILE"))
            qputenv("ZUVO_LOG_FILE", QFile::encodeName(home.filePath(QStringLiteral("ZUVO.log"))));
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
