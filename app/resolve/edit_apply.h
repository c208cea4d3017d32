#pragma once
// Putting a built Resolve edit into the project, and the synchronous import
// of an inventory held in memory (no decoding of non-WAV sources).

#include <QByteArray>

#include "resolve/edit_build.h"
#include "shell/core/text_keys.h"

namespace zuvo::app {

class ProjectModel;

// Appends the built tracks with the roles remembered for their Resolve
// track names in one change that empties the undo history, replaces the
// saved reference, logs the outcome and selects the first new track.
void applyResolveEdit(ProjectModel& model, const BuiltEdit& edit);

struct ResolveEditImport {
    K key; // resolveBad, resolveEditEmpty, resolveEditPartial or resolveEditDone
    ResolveEditReport report;
};

// Builds and applies the inventory in `bytes`; nothing changes when the
// bytes do not decode or no track could be built.
ResolveEditImport importResolveEdit(ProjectModel& model, const QByteArray& bytes,
                                    const SourceFacts& facts = SourceFacts::system());

} // namespace zuvo::app
