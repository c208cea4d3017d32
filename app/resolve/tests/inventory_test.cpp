// Decoding the timeline inventory: strict parts fail the document, clip keys
// are absent one by one.

#include <gtest/gtest.h>

#include "resolve/inventory.h"

namespace zuvo::app {
namespace {

// Feeds JSON bytes to ResolveInventory::decode() and checks what is kept, dropped or refused. The
// tests that edit a document take a fresh copy from base(), change it as a Json value and pass it
// to the local decode(), which turns it back into text for the real parser. Two tables cover the
// two policies: a wrong value in the project, timeline, track or hand-off fields refuses the
// document, while a wrong clip key just goes absent. The table rows address this text by JSON
// pointer, so moving or renaming a key here breaks them.
const char* kBase = R"({
  "project": "Film", "extra": 1,
  "timeline": {"name": "Main", "start_frame": 86400, "end_frame": 87400,
               "start_timecode": "01:00:00:00", "frame_rate": 25, "extra": "x"},
  "audio_tracks": [
    {"index": 1, "name": " Dialog\t", "sub_type": "mono", "enabled": true, "extra": [],
     "clips": [{"name": "c1", "start": 86400, "end": 86500, "duration": 100, "left_offset": 10,
                "source_channel_mapping": "{}", "start_f": 86400.5, "duration_f": 99.5,
                "left_offset_f": 10.25, "extra": {},
                "media": {"File Path": "/m/a.wav", "Audio Ch": "2", "extra": 3}}]}
  ],
  "handoff": {"id": "h1", "mode": "edit", "range": {"in": 86450, "out": 87000, "extra": 0},
              "return_dir": "/r", "state_dir": "/s", "extra": null,
              "destination": {"project_name": "P", "timeline_name": "T", "writable": false,
                              "origin_name": "O", "project_id": "pid", "timeline_id": "tid",
                              "kind": "k", "extra": 1}}
})";

// Parses anew on each call, so a test can change its copy without touching the next row or test.
Json base() { return Json::parse(kBase); }

// Goes through dump() so that number spelling survives: a Json double 12.0 is written as "12.0",
// not "12", and the decoder has to accept it as whole.
std::optional<ResolveInventory> decode(const Json& doc) {
    return ResolveInventory::decode(QByteArray::fromStdString(doc.dump()));
}

// The base document carries an "extra" key at several levels with different value types; decoding
// must succeed in spite of them.
TEST(Inventory, ReadsEveryNamedKeyAndIgnoresTheRest) {
    const auto inv = decode(base());
    ASSERT_TRUE(inv);
    EXPECT_EQ(inv->project, "Film");
    EXPECT_EQ(inv->timeline.name, "Main");
    EXPECT_EQ(inv->timeline.start_frame, 86400);
    EXPECT_EQ(inv->timeline.end_frame, 87400);
    EXPECT_EQ(inv->timeline.start_timecode, "01:00:00:00");
    EXPECT_EQ(inv->fps(), 25);
    ASSERT_EQ(inv->audio_tracks.size(), 1u);
    const auto& tr = inv->audio_tracks[0];
    EXPECT_EQ(tr.index, 1);
    // The name is kept raw, with its leading space and tab; trimming is not the decoder's job.
    EXPECT_EQ(tr.name, " Dialog\t");
    EXPECT_EQ(tr.sub_type, "mono");
    EXPECT_EQ(tr.enabled, true);
    ASSERT_EQ(tr.clips.size(), 1u);
    const auto& c = tr.clips[0];
    EXPECT_EQ(c.name, "c1");
    EXPECT_EQ(c.start, 86400);
    EXPECT_EQ(c.end, 86500);
    EXPECT_EQ(c.duration, 100);
    EXPECT_EQ(c.left_offset, 10);
    EXPECT_EQ(c.mapping, "{}");
    // The _f keys keep their fraction, while start, read from its own key, stays 86400. Neither is
    // derived from the other.
    EXPECT_EQ(c.startF, 86400.5);
    EXPECT_EQ(c.durationF, 99.5);
    EXPECT_EQ(c.leftOffsetF, 10.25);
    ASSERT_TRUE(c.media);
    EXPECT_EQ(c.media->path, "/m/a.wav");
    EXPECT_EQ(c.media->audioCh, "2");
    ASSERT_TRUE(inv->handoff);
    const auto& h = *inv->handoff;
    EXPECT_EQ(h.id, "h1");
    EXPECT_EQ(h.mode, "edit");
    EXPECT_EQ(h.range, (ResolveInventory::Handoff::Range{86450, 87000}));
    EXPECT_EQ(h.return_dir, "/r");
    EXPECT_EQ(h.state_dir, "/s");
    // Positional initialisation: the values follow the member order of Dest, so reordering its
    // text members would make this comparison fail or mix them up.
    const ResolveInventory::Handoff::Dest dest{"P", "T", false, "O", "pid", "tid", "k"};
    EXPECT_EQ(h.destination, dest);
}

// Each row edits the base document at a JSON pointer; `readable` says
// whether the document still decodes.
struct StrictCase {
    const char* name;
    // Path from the document root; a number is an array position, so "/audio_tracks/0/index" is
    // the index of the first track.
    const char* pointer;
    const char* value; // JSON text; nullptr removes the key
    bool readable;
};

// One edit per row, so a failing row points at one rule. Whole numbers may be written 12.0 but not
// 12.5, and must fit 64 bits: 1e19 is above the signed limit of about 9.22e18. Null is refused for
// start_frame and sub_type, yet accepted for enabled, the hand-off mode and the hand-off itself.
// The range may be missing, but once present it needs a whole "in" and an "out".
TEST(Inventory, StrictParts) {
    const StrictCase cases[] = {
        {"fractional start_frame", "/timeline/start_frame", "12.5", false},
        {"whole start_frame written 12.0", "/timeline/start_frame", "12.0", true},
        {"start_frame beyond 64 bits", "/timeline/start_frame", "1e19", false},
        {"start_frame as text", "/timeline/start_frame", "\"12\"", false},
        {"missing start_frame", "/timeline/start_frame", nullptr, false},
        {"null start_frame", "/timeline/start_frame", "null", false},
        {"missing project", "/project", nullptr, false},
        {"project as number", "/project", "3", false},
        {"missing timeline", "/timeline", nullptr, false},
        {"timeline as list", "/timeline", "[]", false},
        {"frame_rate as text", "/timeline/frame_rate", "\"25\"", false},
        {"frame_rate 0", "/timeline/frame_rate", "0", true},
        {"missing audio_tracks", "/audio_tracks", nullptr, false},
        {"no audio tracks", "/audio_tracks", "[]", true},
        {"track index as text", "/audio_tracks/0/index", "\"1\"", false},
        {"track index 1.0", "/audio_tracks/0/index", "1.0", true},
        {"track without clips", "/audio_tracks/0/clips", nullptr, false},
        {"track clips as object", "/audio_tracks/0/clips", "{}", false},
        {"track sub_type null", "/audio_tracks/0/sub_type", "null", false},
        {"track enabled as text", "/audio_tracks/0/enabled", "\"yes\"", false},
        {"track enabled null", "/audio_tracks/0/enabled", "null", true},
        {"hand-off without id", "/handoff/id", nullptr, false},
        {"hand-off mode as number", "/handoff/mode", "1", false},
        {"hand-off mode null", "/handoff/mode", "null", true},
        {"hand-off without range", "/handoff/range", nullptr, true},
        {"range without out", "/handoff/range/out", nullptr, false},
        {"range in 5.5", "/handoff/range/in", "5.5", false},
        {"writable as text", "/handoff/destination/writable", "\"no\"", false},
        {"project_id as number", "/handoff/destination/project_id", "7", false},
        {"destination empty", "/handoff/destination", "{}", true},
        {"hand-off null", "/handoff", "null", true},
        {"hand-off as text", "/handoff", "\"h\"", false},
    };
    for (const StrictCase& c : cases) {
        Json doc = base();
        const Json::json_pointer ptr(c.pointer);
        // The text "null" stores a JSON null, whereas a nullptr value takes the key away; the
        // table needs both, since they can decode differently. Removal goes through the parent:
        // for "/timeline/start_frame" that is the timeline object, and for "/project" the document
        // root.
        if (c.value) doc[ptr] = Json::parse(c.value);
        else doc[ptr.parent_pointer()].erase(ptr.back());
        // EXPECT rather than ASSERT, so the remaining rows still run after a failure, and the row
        // name tells which one it was.
        EXPECT_EQ(decode(doc).has_value(), c.readable) << c.name;
    }
}

// These go straight to the decoder because no Json value could produce them, save "[]", which
// parses well but is not an object at the root. The third text is cut off before its closing
// brace.
TEST(Inventory, UnreadableBytes) {
    EXPECT_FALSE(ResolveInventory::decode("not json"));
    EXPECT_FALSE(ResolveInventory::decode("[]"));
    EXPECT_FALSE(ResolveInventory::decode("{\"project\": \"x\""));
    EXPECT_FALSE(ResolveInventory::decode(""));
}

// Looks at the values behind the accepted rows: 12.0 has to arrive as the integer 12, both in the
// strict timeline and in a lenient clip.
TEST(Inventory, WholeNumbersAndRates) {
    Json doc = base();
    doc["timeline"]["start_frame"] = 12.0;
    // A negative rate does not refuse the document; fps() answers 24 in its place, so code that
    // divides by it does not meet -3.
    doc["timeline"]["frame_rate"] = -3;
    doc["audio_tracks"][0]["clips"][0]["start"] = 12.0;
    const auto inv = decode(doc);
    ASSERT_TRUE(inv);
    EXPECT_EQ(inv->timeline.start_frame, 12);
    EXPECT_EQ(inv->audio_tracks[0].clips[0].start, 12);
    EXPECT_EQ(inv->fps(), 24);
}

// Each row sets one clip key; the clip must lose exactly what `check` says.
struct ClipCase {
    const char* name;
    const char* pointer; // inside the clip
    // JSON text as in StrictCase, but nullptr is not allowed here: the loop parses it in each row
    // and removes nothing.
    const char* value;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    bool (*check)(const ResolveInventory::Clip&);
};

// A clip key of the wrong type is dropped and its neighbours stay, which is why several checks
// also look at a second key. Media differs: a number in "Audio Ch" or "File Path" drops the whole
// media object, while a null "File Path" loses the path alone and keeps the channel text.
TEST(Inventory, LenientClipKeys) {
    using Clip = ResolveInventory::Clip;
    // !c.start asks whether the value is absent, not whether it is zero. 9.3e18 lies just above
    // the signed 64-bit limit of about 9.22e18, so it tests the range check close to its edge.
    const ClipCase cases[] = {
        {"fractional start", "/start", "12.5", [](const Clip& c) { return !c.start && c.duration; }},
        {"start beyond 64 bits", "/start", "9.3e18", [](const Clip& c) { return !c.start; }},
        {"start as text", "/start", "\"5\"", [](const Clip& c) { return !c.start; }},
        {"duration null", "/duration", "null", [](const Clip& c) { return !c.duration && c.start; }},
        {"name as number", "/name", "4", [](const Clip& c) { return !c.name && c.start; }},
        {"mapping as object", "/source_channel_mapping", "{}", [](const Clip& c) { return !c.mapping; }},
        {"start_f as text", "/start_f", "\"1.5\"", [](const Clip& c) { return !c.startF && c.durationF; }},
        {"start_f whole", "/start_f", "100", [](const Clip& c) { return c.startF == 100.0; }},
        {"Audio Ch as number", "/media/Audio Ch", "2", [](const Clip& c) { return !c.media && c.start; }},
        {"File Path as number", "/media/File Path", "2", [](const Clip& c) { return !c.media; }},
        {"File Path null", "/media/File Path", "null",
         [](const Clip& c) { return c.media && !c.media->path && c.media->audioCh; }},
        {"media as text", "/media", "\"x\"", [](const Clip& c) { return !c.media; }},
        {"media empty", "/media", "{}", [](const Clip& c) { return c.media && !c.media->path; }},
    };
    for (const ClipCase& c : cases) {
        Json doc = base();
        // The clip's own path goes in front: "/start" becomes "/audio_tracks/0/clips/0/start". The
        // space in "Audio Ch" needs no escaping in a JSON pointer.
        doc[Json::json_pointer(std::string("/audio_tracks/0/clips/0") + c.pointer)] = Json::parse(c.value);
        const auto inv = decode(doc);
        // Has to stop here on failure, since the next line reads through inv.
        ASSERT_TRUE(inv) << c.name;
        EXPECT_TRUE(c.check(inv->audio_tracks[0].clips[0])) << c.name;
    }
}

// A number or null in the clip list still takes a slot as an empty Clip. With one real clip and
// two such entries the size is 3, so positions in the decoded list match those in the document.
TEST(Inventory, AClipThatIsNotAnObjectHasNoKeys) {
    Json doc = base();
    doc["audio_tracks"][0]["clips"].push_back(5);
    doc["audio_tracks"][0]["clips"].push_back(nullptr);
    const auto inv = decode(doc);
    ASSERT_TRUE(inv);
    ASSERT_EQ(inv->audio_tracks[0].clips.size(), 3u);
    EXPECT_EQ(inv->audio_tracks[0].clips[1], ResolveInventory::Clip{});
    EXPECT_EQ(inv->audio_tracks[0].clips[2], ResolveInventory::Clip{});
}

} // namespace
} // namespace zuvo::app
