// One sync run of the video probe: a clip that flashes at the event times
// plays on a model whose mix clicks at them, while a thread of its own
// notes when the sound passes each event and when each flash is shown.
#pragma once

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

#include "model/records/json_fields.h"

namespace zuvo::app {
class Player;
class ProjectModel;
} // namespace zuvo::app

namespace zuvo::app::checks::video_probe {

struct SyncRun {
    Json rows = Json::array();
    std::optional<QString> error;
};

// The audio player the transport plays for the model's variant.
Player* currentAudioPlayer(ProjectModel& model);

// Plays `clip` on the model's monitor from `fromS` seconds to 9.27 s.
QCoro::Task<SyncRun> syncRun(ProjectModel& model, QString clip, double fromS, QString label);

} // namespace zuvo::app::checks::video_probe
