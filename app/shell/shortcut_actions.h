// What each keyboard action does to the project.
#pragma once

#include "shell/shortcut_action.h"

namespace zuvo::app {

class ProjectModel;
class Settings;

// Runs one action on the model; "inspHidden" lives in the settings.
void runShortcutAction(ProjectModel& model, Settings& settings, ShortcutAction action);

} // namespace zuvo::app
