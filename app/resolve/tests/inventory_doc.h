// A Resolve inventory document for tests: project "Film", timeline "Main"
// of 50 frames at 25 fps from 01:00:00:00, and the given audio tracks.
#pragma once

#include "model/records/json_fields.h"

namespace zuvo::app::test {

inline Json inventoryDoc(Json tracks) {
    return Json{{"project", "Film"},
                {"timeline",
                 {{"name", "Main"},
                  {"start_frame", 0},
                  {"end_frame", 50},
                  {"start_timecode", "01:00:00:00"},
                  {"frame_rate", 25}}},
                {"audio_tracks", std::move(tracks)}};
}

} // namespace zuvo::app::test
