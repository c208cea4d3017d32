// The main of the model's test programs: an event loop for the engine jobs,
// and the log kept in a temporary folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (home.isValid()) {
        qputenv("XDG_STATE_HOME", QFile::encodeName(home.filePath("state")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath("cache")));
        qputenv("ZUVO_LOG_FILE", QFile::encodeName(home.filePath("ZUVO.log")));
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
