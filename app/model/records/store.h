#pragma once

#include <QString>

namespace zuvo::app {

// The application's support folder: $ZUVO_SUPPORT_DIR as given, else
// ~/.local/share/ZUVO; created on every call, failures ignored.
struct Store {
    static QString supportDir();
};

} // namespace zuvo::app
