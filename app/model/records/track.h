#pragma once
// One track of the project: a WAV file, or one channel or linked stereo pair
// of a multichannel file, placed on the timeline with its settings.
//
// Positions, trims and fades count samples at the project rate. Optional fields are
// absent rather than defaulted, and are left out of the JSON when absent.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QUrl>

#include "base/samples.h"
#include "model/records/json_fields.h"
#include "model/records/proc_spec.h"
#include "model/records/record_kinds.h"
#include "shell/core/error_token.h"
#include "shell/core/lang.h"

namespace zuvo::app {

struct Track {
    QString id; // unique in the project; names engine files
    QUrl url;   // the WAV file the engine reads
    OrText<Role> role = Role::Unassigned;
    SamplePos startSample = 0;
    std::optional<SamplePos> startDefault; // position before the first move
    double gainDb = 0;
    bool mute = false;
    bool solo = false;
    bool chain = false;                       // legacy processing switch
    OrText<CleanMode> clean = CleanMode::Off; // legacy clean-up strength
    double cleanDb = 12;                      // legacy "custom" attenuation
    std::optional<QUrl> source;               // the imported file behind a working copy
    std::optional<QString> sourceStamp;       // "<bytes>-<mtime seconds>" of `source`
    std::optional<int> channel;               // 0-based; left channel of a pair
    std::optional<int> channelCount;
    std::optional<QString> channelName;
    std::optional<bool> silent;
    std::optional<int> channelR;
    std::optional<QString> channelNameR;
    std::optional<bool> silentR;
    std::optional<int> partner;           // other half of a split pair
    std::optional<OrText<PairSide>> side; // on a split half
    std::optional<QString> structSig;
    std::optional<QString> mapKey;
    std::optional<QString> label; // name from outside; empty counts as absent
    std::optional<int> resolveIndex;
    std::optional<SamplePos> trimStart;
    std::optional<SampleCount> trimLen;
    std::optional<SampleCount> fadeIn;
    std::optional<SampleCount> fadeOut;
    std::optional<ProcSpec> proc;
    std::optional<std::vector<ProcVariant>> variants;
    std::optional<OrText<RoleSource>> roleSource;

    bool operator==(const Track&) const = default;

    // -1 for the left half of a split pair, +1 for the right, else 0.
    double pan() const;

    // Whether `other` plays the same audio: the same file, channels, pair
    // side and partner (a split, a join or a new file under the id differ).
    bool sameAudio(const Track& other) const;
    // This track with every field in which `from` and `to` differ set as in
    // `to`; the other fields (and the id) stay.
    Track carrying(const Track& from, const Track& to) const;

    // Display names: the long one (track header), the short one (lane,
    // inspector), the name of a pair or single channel, and the compact
    // channel description ("c1+2 / 8").
    QString title(Lang lang) const;
    QString trackName(Lang lang) const;
    QString pairLabel(Lang lang) const;
    std::optional<QString> channelIdentity() const;
    // The shared name of a left/right pair of channel names ("Mic L", "Mic R"
    // give "Mic"), or nothing.
    static std::optional<QString> commonBase(const QString& left, const QString& right);

    // Processing: the settings in force, whether any module runs, and the
    // chain object of a processed render (`override` replaces the settings).
    ProcSpec effectiveProc() const;
    bool procActive() const;
    std::optional<Json> engineChain(const std::optional<ProcSpec>& override) const;

    Json toJson() const;
    // Refuses an id that is not a safe file name.
    static Decoded<Track> fromJson(const Json& v);
};

// An id that can name files in the engine's folders: not empty, not "." or
// "..", and without "/", "\" or NUL.
bool isSafeTrackId(const QString& id);

// The longest track id, in UTF-8 bytes. The engine's files named by an id
// ("<id>.zuwv" and its temporary "<id>.zuwv.tmp-123456789", "<id>.wav")
// then stay within the file system's 255 bytes of a name.
inline constexpr qsizetype kMaxTrackIdBytes = 200;

// `base` followed by `suffix`, `base` cut at a character boundary when the
// two would pass kMaxTrackIdBytes.
QString boundedTrackId(const QString& base, const QString& suffix = QString());

// The one rule for the id of a new track: `wanted` (bounded), with as many
// "_" appended as it takes until `taken` refuses it no more. A long id that
// has no room left for them takes "_<n>" instead.
QString freeTrackId(const QString& wanted, const std::function<bool(const QString&)>& taken);

// Decodes a list of tracks and refuses ids that repeat.
Decoded<std::vector<Track>> tracksFromJson(const Json& array);

// The tracks whose working copies are gone, by the names of their sources
// (else of their copies), sorted; none when every file is there.
std::optional<ErrorToken> missingFilesToken(const std::vector<Track>& tracks);

// The token with the displayed name (title) of the track its engine cause
// names, when that track is one of `tracks`.
ErrorToken namingTrack(ErrorToken token, const std::vector<Track>& tracks, Lang lang);

// Whether any of the tracks is soloed.
bool anySoloed(const std::vector<Track>& tracks);
// Left out of the mix: muted, or not soloed while `anySolo`.
inline bool silenced(const Track& t, bool anySolo) { return t.mute || (anySolo && !t.solo); }

} // namespace zuvo::app
