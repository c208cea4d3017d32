#pragma once
// The timeline inventory written by the Resolve-side panel: the timeline,
// its audio tracks with their clips and, in a hand-off file, the hand-off
// block. Read only; there is no encoder.
//
// The top level, the timeline, each track (but its clips) and the hand-off
// block are strict: a required key missing or null, or any named key of the
// wrong type, makes the document unreadable. Clip keys are lenient: a key
// missing, null or of the wrong type is absent for that clip alone. Keys not
// named here are ignored.

#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "model/records/json_fields.h"

namespace zuvo::app {

struct ResolveInventory {
    struct TL {
        QString name;
        std::int64_t start_frame = 0;
        std::int64_t end_frame = 0;
        QString start_timecode;
        double frame_rate = 24; // may be 0 or negative; see fps()
        bool operator==(const TL&) const = default;
    };

    struct Media {
        std::optional<QString> path;    // "File Path"
        std::optional<QString> audioCh; // "Audio Ch"
        bool operator==(const Media&) const = default;
    };

    struct Clip {
        std::optional<QString> name;
        std::optional<std::int64_t> start;
        std::optional<std::int64_t> end;
        std::optional<std::int64_t> duration;
        std::optional<std::int64_t> left_offset;
        std::optional<QString> mapping; // "source_channel_mapping"
        std::optional<Media> media;
        std::optional<double> startF;      // "start_f"
        std::optional<double> durationF;   // "duration_f"
        std::optional<double> leftOffsetF; // "left_offset_f"
        bool operator==(const Clip&) const = default;
    };

    struct TR {
        int index = 0;
        QString name;
        QString sub_type;
        std::vector<Clip> clips;
        std::optional<bool> enabled;
        bool operator==(const TR&) const = default;
    };

    struct Handoff {
        struct Range {
            std::int64_t in = 0;
            std::int64_t out = 0;
            bool operator==(const Range&) const = default;
        };
        struct Dest {
            std::optional<QString> project_name;
            std::optional<QString> timeline_name;
            std::optional<bool> writable;
            std::optional<QString> origin_name;
            std::optional<QString> project_id;
            std::optional<QString> timeline_id;
            std::optional<QString> kind;
            bool operator==(const Dest&) const = default;
        };
        QString id;
        std::optional<QString> mode;
        std::optional<Range> range;
        std::optional<QString> return_dir;
        std::optional<QString> state_dir;
        std::optional<Dest> destination;
        bool operator==(const Handoff&) const = default;
    };

    QString project;
    TL timeline;
    std::vector<TR> audio_tracks;
    std::optional<Handoff> handoff;

    bool operator==(const ResolveInventory&) const = default;

    // The frame rate used for conversions: "frame_rate", or 24 when it is
    // not greater than 0.
    double fps() const { return timeline.frame_rate > 0 ? timeline.frame_rate : 24; }

    // Fails when a strict rule is broken.
    static Decoded<ResolveInventory> fromJson(const Json& v);
    // Nothing when the bytes are not JSON or a strict rule is broken.
    static std::optional<ResolveInventory> decode(const QByteArray& bytes);
};

// A track name as the built tracks carry it: spaces and tabs trimmed at both
// ends.
QString trimSpacesTabs(const QString& name);

} // namespace zuvo::app
