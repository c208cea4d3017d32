// A window state over a persisting model that renders with the real engine
// and its fixture files; settings, work and support folders in a temporary
// folder.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

#include "model/files/session.h"
#include "model/project_model.h"
#include "model/records/tests/test_tracks.h"
#include "model/undo_history.h"
#include "shell/core/settings.h"
#include "shell/theme/system_scheme.h"
#include "views/common/window_state.h"
#include "views/inspector/inspector_column.h"
#include "views/inspector/parts.h"

namespace zuvo::app::test {

// Builds a complete model, window state and inspector column whose files live in a temporary
// folder, and offers helpers to look at widgets, the undo stack and the saved session. SetUp
// redirects the environment, writes the fixtures, then creates settings, model and state in that
// order. A test has to call `show` before `find` or `expectNothingCut`, because both use the
// column without a null check. The session helpers read the file from disk, so they test what was
// stored and not what the model holds in memory.
class RealFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const QString cli = qEnvironmentVariable("ZUVO_TEST_CLI");
        ASSERT_FALSE(cli.isEmpty()) << "ZUVO_TEST_CLI is not set";
        // The variables apply to the whole process. They are set before settings and model exist,
        // so nothing those read while being built can miss them, and TearDown removes them again.
        qputenv("ZUVO_WORK_DIR", QFile::encodeName(dir.filePath("work")));
        qputenv("ZUVO_SUPPORT_DIR", QFile::encodeName(dir.filePath("support")));
        qputenv("ZUVO_LOG_FILE", QFile::encodeName(dir.filePath("ZUVO.log")));
        qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(cli));
        ASSERT_EQ(writeFixtures(cli, dir.filePath("fixtures")), 0);
        settings = std::make_unique<Settings>(dir.filePath("settings.json"));
        settings->setText("lang", "en");
        model = std::make_unique<ProjectModel>(true, *settings);
        state = std::make_unique<WindowState>(*model, *settings, system);
        // The fixture tracks are committed and the history is then emptied, so `steps` counts from
        // 0 in a test.
        model->commit(Change::replace(fixtureTracks(dir.filePath("fixtures"))).quiet());
        model->undoHistory().clear();
    }
    void TearDown() override {
        column.reset();
        // GoogleTest runs TearDown even when an assertion stopped SetUp early, so the model may be
        // null. The column is already gone, and the wait lets running work end before state and
        // model are destroyed.
        if (model) QCoro::waitFor(model->settled());
        state.reset();
        model.reset();
        for (const char* name : {"ZUVO_WORK_DIR", "ZUVO_SUPPORT_DIR", "ZUVO_LOG_FILE", "ZUVO_ENGINE_PATH"})
            qunsetenv(name);
    }
    // The column, shown at the column's default size.
    InspectorColumn& show(TrackOps ops = {}) {
        column = std::make_unique<InspectorColumn>(*state, std::move(ops));
        column->resize(340, 1400);
        column->show();
        settle();
        return *column;
    }
    // Handling one event can post another, so the queue is run four times. This does not wait for
    // a render; that needs `model->settled()`.
    static void settle() {
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    }
    // Pending events run first, so a rebuilt tab is searched in its new form. Returns null if
    // nothing has that name, and a pointer from an earlier call may dangle after a rebuild.
    template <class W>
    W* find(const QString& name) {
        settle();
        return column->tabContent()->findChild<W*>(name);
    }
    // The stored session document.
    static QJsonObject session() {
        QFile f(SessionFile::path());
        // A file that cannot be opened gives an empty object, so a comparison fails instead of
        // crashing.
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    static QJsonObject sessionTrack(const QString& id) {
        for (const auto v : session().value("tracks").toArray())
            if (v.toObject().value("id").toString() == id) return v.toObject();
        return {};
    }
    // At each width the column can take and in each language: every text
    // on one line of the tab shows whole (texts that are allowed to wrap
    // wrap), and no role chip is narrower than its name. `prepare` runs
    // after every rebuild of the tab.
    void expectNothingCut(const std::function<void()>& prepare = {}) {
        for (const char* lang : {"ro", "en", "es"})
            for (const int width :
                 {int(WindowState::kMinInspW), int(WindowState::kDefaultInspW), int(WindowState::kMaxInspW)}) {
                settings->setText("lang", lang);
                column->resize(width, 1400);
                settle();
                if (prepare) prepare();
                settle();
                const std::string at = std::string(lang) + " at " + std::to_string(width);
                int lines = 0;
                for (const insp::Caption* c : column->tabContent()->findChildren<insp::Caption*>()) {
                    if (!c->isVisibleTo(column.get()) || c->wordWrap() || c->text().isEmpty()) continue;
                    ++lines;
                    EXPECT_LE(c->fontMetrics().horizontalAdvance(c->text()), c->width())
                        << at << ": \"" << c->text().toStdString() << "\" cut";
                }
                // Guards against a pass in which the loop skipped every caption and so checked
                // nothing.
                EXPECT_GT(lines, 0) << at;
                for (const QWidget* chip : column->tabContent()->findChildren<QWidget*>()) {
                    if (!chip->objectName().startsWith("roleChip") || !chip->isVisibleTo(column.get())) continue;
                    EXPECT_GE(chip->width(), chip->sizeHint().width()) << at << " " << chip->objectName().toStdString();
                }
            }
    }
    int steps() const { return int(model->undoHistory().undoStack().size()); }
    QString lastLabel() const {
        return model->undoHistory().undoStack().empty() ? QString() : model->undoHistory().undoStack().back().label;
    }

    // Members are destroyed in reverse order, so the folder outlives the objects that use files in
    // it, and the model and settings outlive the state and column that refer to them.
    QTemporaryDir dir;
    SystemScheme system{ColorScheme::light, nullptr};
    std::unique_ptr<Settings> settings;
    std::unique_ptr<ProjectModel> model;
    std::unique_ptr<WindowState> state;
    std::unique_ptr<InspectorColumn> column;
};

} // namespace zuvo::app::test
