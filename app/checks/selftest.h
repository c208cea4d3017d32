// The self-test: the texts of every language, a scenario of renders and
// model operations on the engine's fixtures, and the timing of cancelled
// and replaced renders on a long recording.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <qcoro/qcorotask.h>

#include "shell/core/text_tables.h"

namespace zuvo::app {
class ProjectModel;
class Settings;
} // namespace zuvo::app

namespace zuvo::app::checks {

// "lipsește <lang>.<key>" for each key no table has in a language, the
// languages in the order ro, en, es, the keys in declaration order.
QStringList missingTexts(std::span<const std::span<const TextRow>> tables);

struct SelftestRun {
    Settings& settings;
    QString exportPrefix;                      // a folder path ending in "/"
    std::function<void(const QString&)> print; // the measurement lines
    QStringList fails;
    std::vector<std::unique_ptr<ProjectModel>> models; // kept until the run ends
};

// Stage 2: reads ZUVO_FIXTURES.
QCoro::Task<> fixtureScenario(SelftestRun& run);
// Stage 3: reads ZUVO_LONG; nothing without it.
QCoro::Task<> timingStage(SelftestRun& run);

// "SELFTEST OK" or "SELFTEST FAIL: " and the list literal.
QString selftestLine(const QStringList& fails);

[[noreturn]] void runSelftest();

} // namespace zuvo::app::checks
