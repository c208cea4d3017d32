#pragma once
// Whether the separate video window floats above the application's windows.

#include <optional>

namespace zuvo::app {

// `setting` is the stored "videoKeepOnTop" (absent or not a Boolean counts
// as on): on while the application is active and no modal panel or alert
// is open.
bool keepOnTop(std::optional<bool> setting, bool applicationActive, int modalsOpen);

} // namespace zuvo::app
