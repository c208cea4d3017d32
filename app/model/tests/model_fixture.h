// A test of a persisting project model in English, over the app's folders in
// the test's temporary folder and the engine built in this tree.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "model/files/dialogs.h"
#include "model/project_model.h"
#include "model/tests/app_folders.h"
#include "shell/base/settings.h"

namespace zuvo::app {

class PersistingModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        useAppFolders(dir_, testCli());
        settings_ = std::make_unique<Settings>(dir_.filePath("settings.json"));
        settings_->setText("lang", "en");
        model_ = std::make_unique<ProjectModel>(true, *settings_);
        model_->setDialogs(&dialogs());
    }
    // Lets the model's work end and drops it; a test drops what holds on to
    // the model before calling this.
    void TearDown() override {
        if (model_) QCoro::waitFor(model_->settled());
        model_.reset();
        clearAppFolders();
    }
    // What answers the model's dialogs.
    virtual Dialogs& dialogs() = 0;

    QTemporaryDir dir_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<ProjectModel> model_;
};

} // namespace zuvo::app
