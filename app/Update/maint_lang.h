// The language of the maintenance texts (updates and the other maintenance
// windows): the editor's "lang" setting, read anew at every use with the
// shell's rule. The settings store belongs to the main thread, so work that
// runs elsewhere is handed the language it needs.
#pragma once

#include <QString>

#include "shell/core/lang.h"

namespace zuvo::app {

class Settings;

struct U {
    // From the application's settings store; main thread only.
    static Lang lang();
    static Lang lang(const Settings& settings);
};

// One text written inline in the three languages.
struct Text3 {
    const char* ro;
    const char* en;
    const char* es;

    QString in(Lang lang) const;
};

} // namespace zuvo::app
