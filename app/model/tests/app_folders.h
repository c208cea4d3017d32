// The app's folders for one test, inside the test's temporary folder.
#pragma once

#include <optional>

#include <QString>
#include <QTemporaryDir>

namespace zuvo::app {

// The engine built in this tree ($ZUVO_TEST_CLI), empty when not set.
QString testCli();

// Points the app's support folder, working folder and log file into `dir`
// ("support", "work", "ZUVO.log") and its engine at `engine`; the engine is
// left to its default when `engine` is nullopt. clearAppFolders() undoes it.
void useAppFolders(const QTemporaryDir& dir, const std::optional<QString>& engine);
void clearAppFolders();

// An engine that fails every job with `errorLine` on standard error and
// status 2 (none written when empty): a script named `name` in `dir`.
QString failingEngine(const QTemporaryDir& dir, const QString& name, const QByteArray& errorLine);

// The file's text, empty when it cannot be read.
QString readText(const QString& path);

// The text of the log useAppFolders() set.
QString appLog(const QTemporaryDir& dir);

} // namespace zuvo::app
