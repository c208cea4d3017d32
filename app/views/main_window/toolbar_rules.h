// What the toolbar's buttons show and allow, as pure functions of the few
// facts they read, so that a table of cases can check them.
#pragma once

#include <QString>

#include <cstdint>

#include "shell/core/lang.h"

namespace zuvo::app {

class ProjectModel;

struct ToolbarFacts {
    bool hasTracks = false;
    bool hasVideoRef = false; // the reference video (clear counts it)
    std::int64_t playhead = 0;
    bool playing = false;
    bool exporting = false;
    bool resolveOrigin = false; // linked to Resolve with an origin frame
    bool sendBusy = false;      // a send is checking, rendering or writing
    bool sendAvailable = false; // sending to Resolve exists in this build

    static ToolbarFacts of(const ProjectModel& model);
};

struct ToolbarRules {
    static bool clearEnabled(const ToolbarFacts& f) { return f.hasTracks || f.hasVideoRef; }
    static bool toStartEnabled(const ToolbarFacts& f) { return f.playhead != 0; }
    static bool sendShown(const ToolbarFacts& f) { return f.resolveOrigin; }
    static bool sendEnabled(const ToolbarFacts& f) { return f.sendAvailable && !f.sendBusy && f.hasTracks; }
    // Exactly one of export and send is prominent.
    static bool exportProminent(const ToolbarFacts& f) { return !f.resolveOrigin; }

    static QString playLabel(const ToolbarFacts& f, bool compact, Lang lang);
    static QString playIcon(const ToolbarFacts& f);
    static QString exportLabel(const ToolbarFacts& f, bool compact, Lang lang);
    static QString sendLabel(bool compact, Lang lang);
    static QString importLabel(bool compact, Lang lang);
    static QString inspectorHelp(bool hidden, Lang lang);
};

} // namespace zuvo::app
