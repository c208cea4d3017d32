#pragma once
// The project document: what a project file and the session file hold.
// References to the tracks' WAV files, never audio; no undo history, results
// or playback state.

#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "model/records/json_fields.h"
#include "model/records/master_settings.h"
#include "model/records/project_refs.h"
#include "model/records/role_map.h"
#include "model/records/track.h"

namespace zuvo::app {

inline constexpr const char* kProjectFormat = "zuvo.project/1";
// Far above any document the application writes (about 1 KB a track): a
// larger file is not one of its projects and is not read.
inline constexpr qint64 kMaxProjectBytes = qint64(64) << 20;

// The version that writes a project: this build's.
QString writingAppVersion();

struct ProjectFile {
    QString format = kProjectFormat;
    QString app = writingAppVersion();
    std::vector<Track> tracks;
    MasterSettings master;
    bool preview = false;
    std::int64_t previewStart = 0;
    std::optional<std::vector<RoleMap>> roleMaps;
    std::optional<ResolveRef> resolve;
    std::optional<VideoRef> video;
    // The session's alone: the project file it was last saved to or opened
    // from. A value that is no text reads as absent.
    std::optional<QString> projectFile;

    bool operator==(const ProjectFile&) const = default;

    Json toJson() const;
    // The whole document or a DecodeError: a missing required key, a wrong
    // type, any part that does not decode, or a format other than
    // "zuvo.project/1". Unknown keys are ignored.
    static Decoded<ProjectFile> fromJson(const Json& v);

    // Pretty-printed with the keys of every object sorted.
    QByteArray encode() const;
    // The document in `bytes`, or why it is not one (as `fromJson`, or a
    // JSON syntax error).
    static Decoded<ProjectFile> decode(const QByteArray& bytes);
};

// A JSON value as the application writes its files: pretty-printed, every
// object's keys sorted, ending with a line feed.
QByteArray sortedPrettyJson(const Json& v);

} // namespace zuvo::app
