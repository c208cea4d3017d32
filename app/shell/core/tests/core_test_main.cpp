// The main of the test programs that need no window: an event loop for the
// engine jobs, with the test's own folders.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "shell/core/tests/test_home.h"

int main(int argc, char** argv) {
    QTemporaryDir home;
    zuvo::app::test::useTestHome(home);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
