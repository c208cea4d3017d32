#include "shell/shared_model.h"

#include "media/playback/clock.h"
#include "media/playback/output_choice.h"
#include "media/playback/player_engine.h"
#include "model/project_model.h"
#include "shell/core/settings.h"
#include "shell/qt_dialogs.h"

namespace zuvo::app {

ProjectModel& sharedModel() {
    static QtDialogs onScreen;
    static SteadyClock clock;
    // The output chosen by ZUVO_AUDIO_OUTPUT; a device opens at the first play.
    static PlayerEngine playback(chooseOutput(clock));
    static ProjectModel* model = [] {
        auto* m = new ProjectModel(true, Settings::standard(), &playback);
        m->setDialogs(&onScreen);
        return m;
    }();
    return *model;
}

} // namespace zuvo::app
