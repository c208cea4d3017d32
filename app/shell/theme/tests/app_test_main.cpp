// The main of the application's test programs: a QApplication on the
// offscreen platform (unless the test names another), with the test's own
// folders.
#include <gtest/gtest.h>

#include <QApplication>

#include "shell/core/tests/test_home.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    zuvo::app::test::useTestHome(home);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
