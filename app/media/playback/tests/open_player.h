// The player of an opening, for tests and benchmarks that check it is there.
#pragma once

#include <memory>

#include "media/playback/player.h"

namespace zuvo::app {

// The player, or nothing when the file cannot be played.
inline std::unique_ptr<Player> playerOf(PlayerOpening opened) { return opened ? std::move(opened).value() : nullptr; }

} // namespace zuvo::app
