/*
 * Decides floating: a stored false wins, while an empty setting never equals false.
 */
#include "video/monitor/keep_on_top.h"

namespace zuvo::app {

bool keepOnTop(std::optional<bool> setting, bool applicationActive, int modalsOpen) {
    if (setting == false) return false;
    return applicationActive && modalsOpen == 0;
}

} // namespace zuvo::app
