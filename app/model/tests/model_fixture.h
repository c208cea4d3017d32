// The base of the tests of a project model: the app's folders in the test's
// temporary folder, its settings, the model and, where a fixture asks for
// them, the engine's fixture files and a null output whose clock the test
// moves. A fixture makes its choices in its constructor (setup_); SetUp
// reads them.
#pragma once

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "media/playback/clock.h"
#include "media/playback/null_output.h"
#include "media/playback/player_engine.h"
#include "model/files/dialogs.h"
#include "model/files/tests/scripted_dialogs.h"
#include "model/project_model.h"
#include "model/records/tests/test_tracks.h"
#include "model/tests/app_folders.h"
#include "shell/core/settings.h"

namespace zuvo::app {

class ModelFixture : public ::testing::Test {
protected:
    enum class Output {
        None,   // the model plays nothing
        Null,   // a null output on clock_, ready before the model
        ByTest, // the test calls play() with the output it wants
    };
    struct Setup {
        bool persist = true;
        // The engine the app runs; nullopt leaves the app's default.
        std::optional<QString> engine = testCli();
        // The engine's fixture files in fixtures_, written by the engine
        // built in this tree.
        bool fixtures = false;
        // The interface language; empty leaves the default.
        QString lang;
        // The model's dialogs are dialogs(); off, the model has none.
        bool dialogs = true;
        Output output = Output::None;
    };

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        if (setup_.fixtures) {
            ASSERT_FALSE(testCli().isEmpty()) << "ZUVO_TEST_CLI is not set";
        }
        useAppFolders(dir_, setup_.engine);
        if (setup_.fixtures) {
            fixtures_ = path("fixtures");
            ASSERT_EQ(writeFixtures(testCli(), fixtures_), 0);
        }
        settings_ = std::make_unique<Settings>(path("settings.json"));
        if (!setup_.lang.isEmpty()) settings_->setText("lang", setup_.lang);
        if (setup_.output == Output::Null) play(nullOutput());
        else if (setup_.output == Output::None) model_ = newModel(setup_.persist);
    }
    // Lets the model's work end and drops it, then its output; a test drops
    // what holds on to the model before calling this.
    void TearDown() override {
        if (model_) QCoro::waitFor(model_->settled());
        model_.reset();
        playback_.reset();
        clearAppFolders();
    }

    // What answers the model's dialogs.
    virtual Dialogs& dialogs() { return dialogs_; }

    // A model on the fixture's settings and output, with its dialogs.
    std::unique_ptr<ProjectModel> newModel(bool persist) {
        auto m = std::make_unique<ProjectModel>(persist, *settings_, playback_.get());
        if (setup_.dialogs) m->setDialogs(&dialogs());
        return m;
    }
    // The model, now playing on `out`.
    void play(std::unique_ptr<AudioOutput> out) {
        playback_ = std::make_unique<PlayerEngine>(std::move(out));
        model_ = newModel(setup_.persist);
    }
    // A null output on clock_, kept in output_.
    std::unique_ptr<AudioOutput> nullOutput() {
        auto out = std::make_unique<NullOutput>(clock_);
        output_ = out.get();
        return out;
    }
    // Moves the null output's clock on and lets it play what is due.
    void advanceMs(double ms) {
        clock_.advanceMs(ms);
        output_->pump();
    }
    // Runs the event loop until the renders asked for so far have ended.
    void settle() {
        QCoreApplication::processEvents();
        QCoro::waitFor(model_->settled());
    }

    QString path(const QString& name) const { return dir_.filePath(name); }
    QString log() const { return appLog(dir_); }
    // Lines of the log that contain `text`.
    int logCount(const QString& text) const { return appLog(dir_).count(text); }

    Setup setup_;
    QTemporaryDir dir_;
    QString fixtures_;
    ScriptedDialogs dialogs_;
    FakeClock clock_;
    NullOutput* output_ = nullptr;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<PlayerEngine> playback_;
    std::unique_ptr<ProjectModel> model_;
};

} // namespace zuvo::app
