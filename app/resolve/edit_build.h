#pragma once
// Edit building: the project tracks that reproduce a Resolve edit, one per
// usable audio clip, with a report of every clip left out and why. Pure: it
// reads the inventory and asks `SourceFacts` about WAV sources; it changes
// nothing in the model.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <QSet>
#include <QString>
#include <QStringList>

#include "model/records/json_fields.h"
#include "model/records/track.h"
#include "resolve/decoded_source.h"
#include "resolve/inventory.h"
#include "resolve/source_facts.h"

namespace zuvo::app {

// Cause texts of skipped clips.
namespace skip_cause {
inline const QString noSource = QStringLiteral("clip fără sursă sau durată în inventar");
inline const QString missing = QStringLiteral("fișierul sursă lipsește (volum nemontat sau mutat)");
inline const QString notDecoded = QStringLiteral("format ne-WAV: decodarea nu a fost pornită");
inline const QString beforeStream = QStringLiteral("clipul se termină înainte să înceapă fluxul audio al sursei");
inline const QString noChannels = QStringLiteral("canalele cerute de maparea Resolve nu există în fișier");
} // namespace skip_cause

struct SkippedClip {
    QString track;  // the Resolve track's name as written
    QString clip;   // "?" when the clip has no name
    QString source; // "File Path", "" when there is none
    QString cause;
    bool shortened = false; // taken, but only as far as its source goes
    bool operator==(const SkippedClip&) const = default;
    Json toJson() const;
};

struct ResolveEditReport {
    int tracks = 0;          // Resolve tracks that gave at least one track
    int clips = 0;           // tracks built
    int skippedNoSource = 0; // no media, path, start or duration (transitions included)
    int skippedMissing = 0;
    int skippedFormat = 0;
    int shortened = 0;   // taken shorter than the clip: the source ends first
    int transitions = 0; // items without any "media"
    int outOfRange = 0;
    double secondsBySamples = 0;      // (end − origin) / fps
    int decodedSources = 0;           // distinct non-WAV sources that gave a track
    std::vector<SkippedClip> skipped; // the shortened clips too
    QStringList notes;
    bool operator==(const ResolveEditReport&) const = default;
    // Some clips were left out or shortened: the import is partial.
    bool partial() const { return skippedMissing + skippedFormat + shortened > 0; }
};

struct BuiltEdit {
    std::vector<Track> tracks;
    ResolveEditReport report;
    ResolveInventory inv;
    std::int64_t originFrame = 0;
    std::int64_t rangeEnd = 0;
    double fps = 24;
};

// Why the timeline's frame rate places no clip in samples: a frame must last
// a sample at least (48000 frames a second at most) and an edit runs at one
// frame a second at least; nothing when it can. A rate of 0 or less counts as
// 24 (ResolveInventory::fps).
std::optional<QString> frameRateRefusal(const ResolveInventory& inv);

// `decoded` and `failed` are keyed by the clip's "File Path" as written;
// `taken` holds the ids the new tracks must avoid.
BuiltEdit buildResolveEdit(const ResolveInventory& inv, const std::map<QString, DecodedSource>& decoded,
                           const std::map<QString, QString>& failed, const QSet<QString>& taken,
                           const SourceFacts& facts = SourceFacts::system());

} // namespace zuvo::app
