// What the tests of the check reports share: a result file in a temporary
// folder, and variables set for one test.
#pragma once

#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "model/records/json_fields.h"

namespace zuvo::app::checks::test {

// The JSON in `path`, null when it cannot be read.
inline Json readJson(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    return Json::parse(f.readAll().toStdString());
}

// Sets or clears variables for one test and restores them after.
class EnvGuard {
public:
    explicit EnvGuard(std::initializer_list<const char*> names) {
        for (const char* n : names) saved_.push_back({n, qEnvironmentVariableIsSet(n), qgetenv(n)});
    }
    ~EnvGuard() {
        for (const auto& s : saved_) s.set ? qputenv(s.name, s.value) : qunsetenv(s.name);
    }

private:
    struct Saved {
        const char* name;
        bool set;
        QByteArray value;
    };
    std::vector<Saved> saved_;
};

// A test with a temporary folder and the result file "r.json" in it.
class ResultFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    const QString out_ = dir_.filePath("r.json");
};

} // namespace zuvo::app::checks::test
