/*
 * Turns inventory JSON into a ResolveInventory by walking down from the top level through the
 * tracks to their clips, with the hand-off block read last. Strict levels gather their errors in a
 * FieldReader and hand the outcome to the level above, so one bad field there fails the whole
 * inventory. Clip readers instead drop errors on the spot and leave the field empty. Code that
 * uses clips must therefore check each optional.
 */
#include "resolve/inventory.h"

namespace zuvo::app {

namespace {

// A clip key read leniently: missing, null or of the wrong type is absent.
template <typename T>
std::optional<T> lenient(const Json& clip, const char* key, Decoded<T> (*read)(const Json&, const char*)) {
    const auto it = clip.find(key);
    if (it == clip.end() || it->is_null()) return std::nullopt;
    Decoded<T> value = read(*it, key);
    // The read error is discarded here and never reaches the track: a clip whose "start" is a list
    // keeps its name and loses only start.
    if (!value) return std::nullopt;
    return std::move(value).value();
}

// "media" is one unit: a wrong type in either key makes all of it absent.
std::optional<ResolveInventory::Media> readMedia(const Json& clip) {
    const auto it = clip.find("media");
    if (it == clip.end() || !it->is_object()) return std::nullopt;
    // This reader's failure stays local. A "File Path" of "a.wav" beside a numeric "Audio Ch"
    // gives no media, while an empty object gives a Media with both fields absent.
    FieldReader r(*it, "media");
    ResolveInventory::Media media{r.optText("File Path"), r.optText("Audio Ch")};
    if (r.failed()) return std::nullopt;
    return media;
}

// Never fails: a clip that is not an object has every key absent.
Decoded<ResolveInventory::Clip> readClip(const Json& v) {
    ResolveInventory::Clip c;
    if (!v.is_object()) return c;
    c.name = lenient(v, "name", jsonText);
    c.start = lenient(v, "start", jsonInt64);
    c.end = lenient(v, "end", jsonInt64);
    c.duration = lenient(v, "duration", jsonInt64);
    c.left_offset = lenient(v, "left_offset", jsonInt64);
    c.mapping = lenient(v, "source_channel_mapping", jsonText);
    c.media = readMedia(v);
    c.startF = lenient(v, "start_f", jsonNumber);
    c.durationF = lenient(v, "duration_f", jsonNumber);
    c.leftOffsetF = lenient(v, "left_offset_f", jsonNumber);
    return c;
}

Decoded<ResolveInventory::TR> readTrack(const Json& v) {
    FieldReader r(v, "audio_tracks");
    ResolveInventory::TR t;
    t.index = r.integer("index");
    t.name = r.text("name");
    t.sub_type = r.text("sub_type");
    // The list itself is required even though its entries are lenient.
    t.clips = r.take(jsonList(r.need("clips"), "clips", readClip));
    t.enabled = r.optBool("enabled");
    return r.result(std::move(t));
}

Decoded<ResolveInventory::Handoff> readHandoff(const Json& v) {
    FieldReader r(v, "handoff");
    ResolveInventory::Handoff h;
    h.id = r.text("id");
    h.mode = r.optText("mode");
    if (const Json* range = r.find("range")) {
        FieldReader rr(*range, "range");
        // Once "range" is present, both ends are required.
        const ResolveInventory::Handoff::Range read{rr.int64("in"), rr.int64("out")};
        h.range = r.take(rr.result(read));
    }
    h.return_dir = r.optText("return_dir");
    h.state_dir = r.optText("state_dir");
    if (const Json* dest = r.find("destination")) {
        FieldReader d(*dest, "destination");
        // Values are matched to Dest by position, so their order must follow its declaration; two
        // swapped text fields would still compile.
        const ResolveInventory::Handoff::Dest read{
            d.optText("project_name"), d.optText("timeline_name"), d.optBool("writable"), d.optText("origin_name"),
            d.optText("project_id"),   d.optText("timeline_id"),   d.optText("kind"),
        };
        h.destination = r.take(d.result(read));
    }
    return r.result(std::move(h));
}

} // namespace

// Narrows [a, b) from both ends: " \tVO 1 " gives a = 2, b = 6 and "VO 1". For blank input a meets
// b and the result is empty. Other whitespace, such as a newline, is kept.
QString trimSpacesTabs(const QString& s) {
    qsizetype a = 0;
    qsizetype b = s.size();
    while (a < b && (s[a] == u' ' || s[a] == u'\t')) ++a;
    while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t')) --b;
    return s.mid(a, b - a);
}

Decoded<ResolveInventory> ResolveInventory::fromJson(const Json& v) {
    FieldReader r(v, "inventory");
    ResolveInventory inv;
    inv.project = r.text("project");
    FieldReader tl(r.need("timeline"), "timeline");
    inv.timeline.name = tl.text("name");
    inv.timeline.start_frame = tl.int64("start_frame");
    inv.timeline.end_frame = tl.int64("end_frame");
    inv.timeline.start_timecode = tl.text("start_timecode");
    inv.timeline.frame_rate = tl.number("frame_rate");
    // Passes the timeline's own errors up to the inventory's reader.
    inv.timeline = r.take(tl.result(inv.timeline));
    inv.audio_tracks = r.take(jsonList(r.need("audio_tracks"), "audio_tracks", readTrack));
    if (const Json* h = r.find("handoff")) inv.handoff = r.take(readHandoff(*h));
    return r.result(std::move(inv));
}

// Drops the error detail; fromJson keeps it in its Decoded result.
std::optional<ResolveInventory> ResolveInventory::decode(const QByteArray& bytes) {
    Decoded<ResolveInventory> inv = decodeJson<ResolveInventory>(bytes);
    if (!inv) return std::nullopt;
    return std::move(inv).value();
}

} // namespace zuvo::app
