// Every place that states the program's version or build number states the
// ones of the build (the project's version and build number in CMake).
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <nlohmann/json.hpp>

#include "Update/diagnostics.h"
#include "base/app_version.h"
#include "checks/check_frame.h"
#include "model/records/project_file.h"
#include "resolve/handoff/import_status.h"
#include "shell/core/log.h"
#include "views/main_window/status_bar.h"

using namespace zuvo::app;

// Takes the two macros the build defines as the only reference and compares each place that
// repeats them: the constants, the English version text, a default project, a video check result,
// the diagnostics name and manifest, and the import status. A place that kept a number of its own
// would fail here after a version change.
TEST(AppVersion, EveryPlaceStatesTheBuildsVersionAndBuildNumber) {
    const QString version = QStringLiteral(ZUVO_PROJECT_VERSION);
    const QString build = QStringLiteral(ZUVO_PROJECT_BUILD);
    EXPECT_EQ(QString(kZuvoVersion), version);
    EXPECT_EQ(QString(kZuvoBuild), build);

    EXPECT_EQ(versionText(Lang::en), QStringLiteral("Version %1 (%2)").arg(version, build));
    EXPECT_EQ(QString::fromStdString(ProjectFile{}.toJson()["app"].get<std::string>()), version);
    EXPECT_EQ(QString::fromStdString(checks::resultDocument(checks::CheckMode::video, {})["versiune"]), version);
    // The log's session is asked for here as well, since that part of the name has no fixed text
    // to compare with.
    EXPECT_EQ(Diagnostics::defaultName(),
              QStringLiteral("ZUVO-diagnostic-%1-b%2-%3.zip").arg(version, build, Log::session()));
    const auto manifest = nlohmann::json::parse(Diagnostics::manifest().toStdString());
    EXPECT_EQ(QString::fromStdString(manifest["version"]), version);
    EXPECT_EQ(QString::fromStdString(manifest["build"]), build);
    const QJsonObject status =
        QJsonDocument::fromJson(importStatusJson(QStringLiteral("h1"), ResolveImportOutcome{}, {}, 0)).object();
    // toString() gives an empty text for a JSON number, so the build must be stored as a string.
    EXPECT_EQ(status[QStringLiteral("build")].toString(), build);
}
