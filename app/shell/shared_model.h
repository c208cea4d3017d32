#pragma once

namespace zuvo::app {

class ProjectModel;

// Makes the application's project model on first use: the standard settings
// store, on-screen dialogs and the session saved. It stays for the process.
ProjectModel& sharedModel();

} // namespace zuvo::app
