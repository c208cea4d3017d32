// The texts and choices of a track's variants section that need no window:
// the next free variant, the header's summary, a candidate's label, the
// comparison's state line and its note.
#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

#include "model/audition.h"
#include "model/records/track.h"
#include "shell/core/lang.h"

namespace zuvo::app::insp {

// The first free letter of "ABCDEFGH" and its default name ("Variant A");
// two empty texts when all eight are taken.
std::pair<QString, QString> nextVariantName(const Track& track, Lang lang);

// The variant in use first, or the own settings, then " · " and the count;
// "none" without variants.
QString variantsSummary(const Track& track, Lang lang);
// Whether a variant's settings are the track's current ones.
bool variantInUse(const Track& track, const ProcVariant& v);
// The variant in use: the first in the list whose settings are the current
// ones (several may hold the same settings); none when no variant does.
std::optional<int> usedVariant(const Track& track);

// "Original", "Current", the letter of a variant with a default name (in
// any language: "Varianta A" → "A"), or the editor's own name as it is; an
// unknown id unchanged.
QString candidateLabel(const QString& id, const std::vector<Audition::Item>& items, Lang lang);

// What the comparison's state line is decided from, in order.
struct CompareInputs {
    bool holdsTrack = false; // the audition holds this track and has candidates
    std::optional<Audition::Busy> busy;
    bool outdated = false;
    bool playing = false;
    QString playingLabel;
};
CompareInputs compareInputs(const Audition& audition, const Track& track, Lang lang);

struct CompareState {
    QString text;
    QString symbol;
    bool outdated = false; // drawn in the warning colour
};
CompareState compareState(const CompareInputs& in, Lang lang);

// The note under the candidates: the level-matched window in whole seconds
// (halves away from zero), or the not-matched warning.
QString compareNote(bool matched, double windowSeconds, Lang lang);

} // namespace zuvo::app::insp
