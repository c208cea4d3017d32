#include "shell/shared_model.h"

#include "model/project_model.h"
#include "shell/base/settings.h"
#include "shell/qt_dialogs.h"

namespace zuvo::app {

ProjectModel& sharedModel() {
    static QtDialogs onScreen;
    static ProjectModel* model = [] {
        auto* m = new ProjectModel(true, Settings::standard());
        m->setDialogs(&onScreen);
        ProjectModel::setShared(m);
        return m;
    }();
    return *model;
}

} // namespace zuvo::app
