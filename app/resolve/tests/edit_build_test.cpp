// Building tracks from an inventory: positions, trims and channels, skipped
// clips and notes, on inline inventories and a table of file facts.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "resolve/clip_mapping.h"
#include "resolve/edit_build.h"
#include "resolve/ref_making.h"

namespace zuvo::app {
namespace {

// Files known by path: a regular file with an optional WAV channel count
// and length.
class TableFacts final : public SourceFacts {
public:
    // A key makes the path a regular file; an empty value stands for a file whose header cannot be
    // read.
    std::map<QString, std::optional<int>> files;
    // Kept apart from `files`, so a WAV can have channels and no known length. Most tests leave
    // this table empty.
    std::map<QString, WavLength> lengths;
    bool isRegularFile(const QString& path) const override { return files.contains(path); }
    std::optional<int> wavChannels(const QString& path) const override {
        const auto it = files.find(path);
        return it == files.end() ? std::nullopt : it->second;
    }
    std::optional<WavLength> wavLength(const QString& path) const override {
        const auto it = lengths.find(path);
        // Wrapped by hand because the two branches of the conditional need a common type, and
        // std::nullopt and WavLength have none.
        return it == lengths.end() ? std::nullopt : std::optional<WavLength>(it->second);
    }
    // Built from the path, so a test can tell which file was stamped.
    std::optional<QString> stamp(const QString& path) const override { return "10-" + path; }
};

// An inventory of one track ("index" 3, named " Dx ") holding `clips`.
Json inventory(Json clips, double fps = 25, std::int64_t startFrame = 100, std::int64_t endFrame = 400) {
    // The defaults span 300 frames, 12 s at 25 fps. The spaces in the name are deliberate: a built
    // track's label is "Dx", while the list of skipped clips keeps " Dx ".
    return Json{
        {"project", "Film"},
        {"timeline",
         {{"name", "Main"},
          {"start_frame", startFrame},
          {"end_frame", endFrame},
          {"start_timecode", "01:00:00:00"},
          {"frame_rate", fps}}},
        {"audio_tracks",
         Json::array({Json{{"index", 3}, {"name", " Dx "}, {"sub_type", "mono"}, {"clips", std::move(clips)}}})}};
}

// Takes the inventory by value, so the caller's document is not changed.
Json withRange(Json inv, std::int64_t in, std::int64_t out) {
    inv["handoff"] = {{"id", "h1"}, {"range", {{"in", in}, {"out", out}}}};
    return inv;
}

// `start` counts in timeline frames, so with the default inventory a clip at 100 lands on position
// 0. `left` is the head trim, in frames of the timeline too.
Json clip(const char* path, std::int64_t start, std::int64_t duration, std::int64_t left = 0) {
    return Json{{"name", "c"},
                {"start", start},
                {"duration", duration},
                {"left_offset", left},
                {"media", {{"File Path", path}}}};
}

// Goes through the real decoder, so the tests cover the JSON keys as well. A document that does
// not decode fails the test but leaves an empty inventory to go on with.
ResolveInventory inv(const Json& doc) {
    auto v = ResolveInventory::decode(QByteArray::fromStdString(doc.dump()));
    EXPECT_TRUE(v);
    return v.value_or(ResolveInventory{});
}

// Returned as text because a clip carries its mapping as a string holding JSON, not as a nested
// object. Channel indexes in it count from 1.
std::string mappingText(int embedded, const char* type, std::vector<int> idx) {
    return Json{{"embedded_audio_channels", embedded},
                {"track_mapping", {{"1", {{"type", type}, {"channel_idx", idx}}}}}}
        .dump();
}

// The tables a build looks things up in, empty unless a test fills them. run() can be called again
// on the same tables with another document.
struct Build {
    TableFacts facts;
    std::map<QString, DecodedSource> decoded;
    std::map<QString, QString> failed;
    QSet<QString> taken;
    BuiltEdit run(const Json& doc) { return buildResolveEdit(inv(doc), decoded, failed, taken, facts); }
};

// Expected values are in samples at 48000 Hz, whatever the frame rate. Positions count from the
// start of the range when there is one, otherwise from the timeline's start_frame.
TEST(EditBuild, PositionsTrimsAndLengths) {
    struct Case {
        const char* name;
        Json doc;
        std::int64_t position, trim, length;
    };
    Json fractional = clip("/a.wav", 100, 48);
    // Takes precedence over the whole `start` of 100: the extra quarter frame must show up as 500
    // samples.
    fractional["start_f"] = 100.25;
    // In the first row the clip covers frames 90 to 190 and the range opens at 100. Ten frames go
    // from the head, so the trim grows from 10 to 20 and the length falls from 100 to 90. Without
    // a range the same clip keeps its full length and sits 10 frames before the origin, at a
    // negative position. In the last row a rate of 0 is read as 24, so one frame is 2000 samples.
    const Case cases[] = {
        // 25 fps: 1920 samples a frame; the range cuts 10 frames off the head.
        {"clamped to the range", withRange(inventory(Json::array({clip("/a.wav", 90, 100, 10)})), 100, 350), 0,
         (10 + 10) * 1920, 90 * 1920},
        {"no range, no clamp", inventory(Json::array({clip("/a.wav", 90, 100, 10)})), -10 * 1920, 10 * 1920,
         100 * 1920},
        // 24 fps: 2000 samples a frame, a quarter frame is 500.
        {"fractional start", inventory(Json::array({fractional}), 24), 500, 0, 48 * 2000},
        {"rate 0 counts 24", inventory(Json::array({clip("/a.wav", 101, 1)}), 0), 2000, 0, 2000},
    };
    for (const Case& c : cases) {
        Build b;
        b.facts.files["/a.wav"] = 1;
        const BuiltEdit e = b.run(c.doc);
        ASSERT_EQ(e.tracks.size(), 1u) << c.name;
        const Track& t = e.tracks[0];
        EXPECT_EQ(t.startSample, c.position) << c.name;
        EXPECT_EQ(t.trimStart, c.trim) << c.name;
        EXPECT_EQ(t.trimLen, c.length) << c.name;
    }
}

TEST(EditBuild, TrackValues) {
    Build b;
    b.facts.files["/m/a.wav"] = 2;
    const BuiltEdit e = b.run(inventory(Json::array({clip("/m/a.wav", 100, 25)})));
    ASSERT_EQ(e.tracks.size(), 1u);
    Track want;
    // Made from the Resolve track's index in two digits and the clip's number within the track.
    want.id = "rs03_01";
    want.url = QUrl::fromLocalFile("/m/a.wav");
    want.role = Role::Unassigned;
    want.startSample = 0;
    want.label = "Dx";
    want.resolveIndex = 3;
    want.trimStart = 0;
    // 25 frames at 1920 samples each.
    want.trimLen = 48000;
    // The whole track is compared, so fields not set above must hold their defaults; a two-channel
    // WAV is read whole and has no channel choice.
    EXPECT_EQ(e.tracks[0], want);
    EXPECT_EQ(e.originFrame, 100);
    EXPECT_EQ(e.rangeEnd, 400);
    EXPECT_EQ(e.fps, 25);
    EXPECT_EQ(e.report.tracks, 1);
    EXPECT_EQ(e.report.clips, 1);
    // 300 frames at 25 fps.
    EXPECT_EQ(e.report.secondsBySamples, 12);
}

// Thirteen clips, each with one thing wrong except the upper-case WAV. Each falls under one main
// cause (6 + 2 + 3 + 1, and 1 built), with transitions counted a second time among those without a
// source.
TEST(EditBuild, SkippedClipsAndTheirCauses) {
    Json noMedia = clip("/a.wav", 100, 10);
    noMedia.erase("media");
    Json noStart = clip("/a.wav", 100, 10);
    noStart.erase("start");
    Json emptyPath = clip("", 100, 10);
    Json fractionalStart = clip("/a.wav", 100, 10);
    // A fraction in `start` itself makes the value unusable; fractions belong in `start_f`.
    fractionalStart["start"] = 100.5;
    Json unnamed = clip("/gone.wav", 100, 10);
    // Listed as "?" further down.
    unnamed.erase("name");
    const Json clips = Json::array({
        noMedia,
        noStart,
        clip("/a.wav", 100, 0),
        emptyPath,
        fractionalStart,
        unnamed,
        clip("/a.wave", 100, 10),
        clip("/b.mp4", 100, 10),
        clip("/lost.m4a", 100, 10),
        clip("/bad.mov", 100, 10),
        clip("/a.WAV", 100, 10),
        clip("/a.wav", 50, 10),
        Json::object(),
    });
    Build b;
    b.facts.files["/a.wav"] = 1;
    // The extension is matched without regard to case, but ".wave" is not taken for a WAV and
    // would need a decoded source.
    b.facts.files["/a.WAV"] = 1;
    // The texts in this table are carried unchanged into the list of skipped clips.
    b.failed["/lost.m4a"] = "lipsește fișierul";
    b.failed["/bad.mov"] = "nu se poate decoda";
    const BuiltEdit e = b.run(withRange(inventory(clips), 100, 400));
    const ResolveEditReport& r = e.report;
    EXPECT_EQ(r.transitions, 2); // the clip without media and the object without any
    // The two transitions plus the four clips listed with this cause: no start, no duration, an
    // empty path and a fractional start.
    EXPECT_EQ(r.skippedNoSource, 6);
    // /gone.wav, which is in no table, and /lost.m4a, whose failure text says the file is missing.
    // The other failure text, for /bad.mov, counts under the format.
    EXPECT_EQ(r.skippedMissing, 2);
    EXPECT_EQ(r.skippedFormat, 3);
    // The clip covers frames 50 to 60, wholly before the range opens at 100.
    EXPECT_EQ(r.outOfRange, 1);
    EXPECT_EQ(r.clips, 1); // only the upper-case WAV
    ASSERT_EQ(e.tracks.size(), 1u);
    EXPECT_EQ(e.tracks[0].url, QUrl::fromLocalFile("/a.WAV"));
    // Nine entries in the order of the clips. Transitions and clips outside the range are counted
    // but not listed.
    const std::vector<SkippedClip> want = {
        {" Dx ", "c", "/a.wav", skip_cause::noSource},   {" Dx ", "c", "/a.wav", skip_cause::noSource},
        {" Dx ", "c", "", skip_cause::noSource},         {" Dx ", "c", "/a.wav", skip_cause::noSource},
        {" Dx ", "?", "/gone.wav", skip_cause::missing}, {" Dx ", "c", "/a.wave", skip_cause::notDecoded},
        {" Dx ", "c", "/b.mp4", skip_cause::notDecoded}, {" Dx ", "c", "/lost.m4a", "lipsește fișierul"},
        {" Dx ", "c", "/bad.mov", "nu se poate decoda"},
    };
    EXPECT_EQ(r.skipped, want);
}

// For a WAV the mapping is checked against the channel count in the file's header. Mapping indexes
// count from 1 and track channels from 0, so the pair 3, 4 becomes 2 and 3. Empty channel fields
// mean that the file is read whole.
TEST(EditBuild, WavChannelsFromTheMapping) {
    struct Case {
        const char* name;
        std::string mapping;
        std::optional<int> fileChannels;
        std::optional<int> channel, count, right;
        bool skipped;
    };
    // Reading whole is accepted for up to two channels, or when the header is unreadable and there
    // is no mapping to contradict. With six channels and no usable choice the clip is skipped
    // rather than guessed at. An index of 0 or beyond the count also skips it, but a mono mapping
    // looks only at its first index, so the 9 in {5, 9} does no harm.
    const Case cases[] = {
        {"stereo pair of six", mappingText(6, "stereo", {3, 4}), 6, 2, 6, 3, false},
        {"two embedded reads whole", mappingText(2, "stereo", {3, 4}), 2, {}, {}, {}, false},
        {"mono of six", mappingText(6, "mono", {5}), 6, 4, 6, {}, false},
        {"no indexes reads whole", mappingText(6, "mono", {}), 2, {}, {}, {}, false},
        {"six channels read whole", mappingText(6, "mono", {}), 6, {}, {}, {}, true},
        {"six channels, no mapping", "", 6, {}, {}, {}, true},
        {"header unreadable, no mapping", "", std::nullopt, {}, {}, {}, false},
        {"index 7 of six", mappingText(6, "mono", {7}), 6, {}, {}, {}, true},
        {"index 0", mappingText(6, "mono", {0}), 6, {}, {}, {}, true},
        {"second index beyond", mappingText(6, "stereo", {5, 7}), 6, {}, {}, {}, true},
        {"second index unused by mono", mappingText(6, "mono", {5, 9}), 6, 4, 6, {}, false},
        {"header unreadable", mappingText(6, "mono", {1}), std::nullopt, {}, {}, {}, true},
        {"mapping not JSON", "not json", 1, {}, {}, {}, false},
    };
    for (const Case& c : cases) {
        Json cl = clip("/m.wav", 100, 10);
        // An empty text in the table means that the key is left out altogether.
        if (!c.mapping.empty()) cl["source_channel_mapping"] = c.mapping;
        Build b;
        b.facts.files["/m.wav"] = c.fileChannels;
        const BuiltEdit e = b.run(inventory(Json::array({cl})));
        if (c.skipped) {
            ASSERT_EQ(e.report.skipped.size(), 1u) << c.name;
            EXPECT_EQ(e.report.skipped[0].cause, skip_cause::noChannels) << c.name;
            // A clip without usable channels is counted with the formats that could not be taken.
            EXPECT_EQ(e.report.skippedFormat, 1) << c.name;
            continue;
        }
        ASSERT_EQ(e.tracks.size(), 1u) << c.name;
        EXPECT_EQ(e.tracks[0].channel, c.channel) << c.name;
        EXPECT_EQ(e.tracks[0].channelCount, c.count) << c.name;
        EXPECT_EQ(e.tracks[0].channelR, c.right) << c.name;
    }
}

// Streams are named /w/s1.wav, /w/s2.wav and so on, each 480000 frames at 48000 Hz, which is 10 s.
// They share one start time.
DecodedSource source(std::vector<int> channels, double startSeconds = 0) {
    DecodedSource s;
    s.path = "/v.mp4";
    int i = 0;
    for (int c : channels) s.streams.push_back({QString("/w/s%1.wav").arg(++i), c, 48000, 480000, startSeconds});
    return s;
}

// Mapping indexes run on across the streams of a source. With streams of 2 and 2 channels, indexes
// 3 and 4 are the second stream; it is stereo, so it is read whole and the channel fields stay
// empty.
TEST(EditBuild, DecodedStreamsAndChannels) {
    struct Case {
        const char* name;
        std::vector<int> streams;
        std::optional<std::string> mapping;
        QString wav;
        std::optional<int> channel, count, right;
    };
    // A six-channel stream without a mapping gives its first channel, where a plain WAV would be
    // skipped. A declared count of 5 against 8 real channels falls back to stream 1. In the last
    // row a declared count of 0 does not stop the mapping from being used: index 8 is the sixth
    // channel of the second stream, so channel 5, and the right index 2 lies in the other stream
    // and is dropped.
    const Case cases[] = {
        {"second stereo stream", {2, 2}, mappingText(4, "stereo", {3, 4}), "/w/s2.wav", {}, {}, {}},
        {"pair of a six-channel stream", {6}, mappingText(6, "stereo", {5, 6}), "/w/s1.wav", 4, 6, 5},
        {"no mapping reads the first channel", {6}, std::nullopt, "/w/s1.wav", 0, 6, {}},
        {"index past the total", {2, 2}, mappingText(4, "mono", {9}), "/w/s1.wav", {}, {}, {}},
        {"count differs: stream 1", {2, 6}, mappingText(5, "stereo", {3, 4}), "/w/s1.wav", {}, {}, {}},
        {"right outside the stream", {2, 6}, mappingText(0, "stereo", {8, 2}), "/w/s2.wav", 5, 6, {}},
    };
    for (const Case& c : cases) {
        Json cl = clip("/v.mp4", 100, 10);
        if (c.mapping) cl["source_channel_mapping"] = *c.mapping;
        Build b;
        b.decoded["/v.mp4"] = source(c.streams);
        const BuiltEdit e = b.run(inventory(Json::array({cl})));
        ASSERT_EQ(e.tracks.size(), 1u) << c.name;
        const Track& t = e.tracks[0];
        EXPECT_EQ(t.url, QUrl::fromLocalFile(c.wav)) << c.name;
        EXPECT_EQ(t.channel, c.channel) << c.name;
        EXPECT_EQ(t.channelCount, c.count) << c.name;
        EXPECT_EQ(t.channelR, c.right) << c.name;
        // The track plays the decoded WAV but remembers the file it came from, and the stamp is
        // taken from that original.
        EXPECT_EQ(t.source, QUrl::fromLocalFile("/v.mp4")) << c.name;
        EXPECT_EQ(t.sourceStamp, "10-/v.mp4") << c.name;
        EXPECT_EQ(e.report.decodedSources, 1) << c.name;
    }
}

// At 25 fps the stream begins 24000 samples into the source. A clip that asks for earlier samples
// must start later by the gap, and one that lies entirely in the gap has nothing to play.
TEST(EditBuild, StreamThatStartsLate) {
    Build b;
    b.decoded["/v.mp4"] = source({2}, 0.5);
    // 25 fps; 5 frames of head trim = 0.2 s; the stream starts 0.5 s in.
    Json late = clip("/v.mp4", 100, 50, 5);
    Json over = clip("/v.mp4", 200, 5, 0);    // 0.2 s long, all before the stream
    Json after = clip("/v.mp4", 300, 10, 25); // 1 s trim, 0.5 s into the stream
    const BuiltEdit e = b.run(inventory(Json::array({late, over, after})));
    ASSERT_EQ(e.tracks.size(), 2u);
    // The head trim of 5 frames covers 9600 of the 24000 samples, so the track starts 24000 - 9600
    // = 14400 later and loses as many from its length.
    EXPECT_EQ(e.tracks[0].startSample, 14400);
    EXPECT_EQ(e.tracks[0].trimLen, 50 * 1920 - 14400);
    EXPECT_EQ(e.tracks[0].trimStart, 0);
    // Not moved, since the trim of 48000 samples is already past the stream's start. What remains
    // inside the stream is 48000 - 24000 = 24000.
    EXPECT_EQ(e.tracks[1].startSample, 200 * 1920);
    EXPECT_EQ(e.tracks[1].trimStart, 24000);
    EXPECT_EQ(e.report.skippedFormat, 1);
    ASSERT_EQ(e.report.skipped.size(), 1u);
    // Five frames are 9600 samples, less than the 24000 before the stream begins.
    EXPECT_EQ(e.report.skipped[0].cause, skip_cause::beforeStream);
}

// A clip that runs past the end of its source keeps what the source holds
// and is listed with both lengths, counted from the first sample of the file
// the track reads; one that starts past the end is skipped. Either makes the
// import partial.
TEST(EditBuild, AClipLongerThanItsSourceKeepsWhatTheSourceHolds) {
    // The ending of the cause when the clip is kept in part; the cause of a skipped clip goes
    // without it.
    const QString shortened = "; pista păstrează ce are sursa";
    // Each row describes the source in one of two ways: `wav` fills the table of file facts, and
    // when it is empty `stream` is the only stream of a decoded source.
    struct Case {
        const char* name;
        std::optional<WavLength> wav; // none: a decoded source of one stream
        DecodedStream stream;
        std::int64_t leftFrames;             // head trim at 25 fps
        std::optional<std::int64_t> trimLen; // none: skipped
        QString cause;                       // empty: nothing listed
    };
    // Ten seconds, exactly the 250 frames that the tested clip asks for.
    const DecodedStream full{"/w/s1.wav", 2, 48000, 480000, 0};
    // The clip wants 250 * 1920 = 480000 samples. Source lengths are converted to 48000 Hz first:
    // 220500 frames at 44100 Hz are 240000, and 36864 are 40124. A head trim of 25 frames moves
    // the wanted end to 528000 and leaves 240000 - 48000 = 192000 to keep; one of 150 frames
    // starts at 288000, past the end. A stream that starts 1 s late shifts the wanted end back to
    // 432000.
    const Case cases[] = {
        {"a WAV of 5 s under a 10 s clip",
         WavLength{240000, 48000},
         {},
         0,
         240000,
         "sursa are 240000 eșantioane (5.00 s), clipul cere până la 480000 (10.00 s)" + shortened},
        {"at 44.1 kHz",
         WavLength{220500, 44100},
         {},
         0,
         240000,
         "sursa are 240000 eșantioane (5.00 s), clipul cere până la 480000 (10.00 s)" + shortened},
        {"after a head trim of 1 s",
         WavLength{240000, 48000},
         {},
         25,
         192000,
         "sursa are 240000 eșantioane (5.00 s), clipul cere până la 528000 (11.00 s)" + shortened},
        {"starting after its end",
         WavLength{240000, 48000},
         {},
         150,
         std::nullopt,
         "sursa are 240000 eșantioane (5.00 s), clipul începe la 288000 (6.00 s), după sfârșitul ei"},
        {"as long as the clip", WavLength{480000, 48000}, {}, 0, 480000, ""},
        {"a decoded source cut short",
         std::nullopt,
         {"/w/s1.wav", 2, 44100, 36864, 0},
         0,
         40124,
         "sursa are 40124 eșantioane (0.84 s), clipul cere până la 480000 (10.00 s)" + shortened},
        {"whose stream starts late",
         std::nullopt,
         {"/w/s1.wav", 2, 48000, 240000, 1},
         0,
         240000,
         "sursa are 240000 eșantioane (5.00 s), clipul cere până la 432000 (9.00 s)" + shortened},
        {"a whole decoded source", std::nullopt, full, 0, 480000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build b;
        const QString path = c.wav ? "/m/a.wav" : "/m/a.flac";
        if (c.wav) {
            b.facts.files[path] = 2;
            b.facts.lengths[path] = *c.wav;
        } else {
            DecodedSource s;
            s.path = path;
            s.streams = {c.stream};
            b.decoded[path] = s;
        }
        // Has channels but no length in the tables, so there is nothing to hold the clip against.
        b.facts.files["/m/other.wav"] = 2;
        const BuiltEdit e = b.run(inventory(
            Json::array({clip(path.toUtf8().constData(), 100, 250, c.leftFrames), clip("/m/other.wav", 350, 10)})));
        ASSERT_EQ(e.tracks.size(), c.trimLen ? 2u : 1u);
        if (c.trimLen) {
            EXPECT_EQ(e.tracks[0].trimLen, *c.trimLen);
        }
        // Ten frames at 1920 samples. Taken from the back of the list, because the first clip may
        // have been skipped.
        EXPECT_EQ(e.tracks.back().trimLen, 19200) << "a clip of another source stays as it is";
        EXPECT_EQ(e.report.clips, c.trimLen ? 2 : 1);
        // A clip that is cut counts here and still among the built clips; one that is skipped
        // counts under the format instead.
        EXPECT_EQ(e.report.shortened, c.trimLen && !c.cause.isEmpty() ? 1 : 0);
        EXPECT_EQ(e.report.skippedFormat, c.trimLen ? 0 : 1);
        EXPECT_EQ(e.report.partial(), !c.cause.isEmpty());
        if (c.cause.isEmpty()) {
            EXPECT_TRUE(e.report.skipped.empty());
            continue;
        }
        ASSERT_EQ(e.report.skipped.size(), 1u);
        // The last field tells the two kinds of entry apart: true when the clip was kept in part,
        // false when it was left out.
        EXPECT_EQ(e.report.skipped[0], (SkippedClip{" Dx ", "c", path, c.cause, c.trimLen.has_value()}));
    }
}

// Ten clips use two sources in turn. A note describes the source and not the clip, so five uses of
// the same file must not repeat it.
TEST(EditBuild, EachNoteOncePerSource) {
    Build b;
    DecodedSource one = source({2});
    // A note that comes with the decoded source is passed on word for word, with its full path;
    // those made during the build give only the file name.
    one.note = "/x/v.mp4: MP3";
    b.decoded["/x/v.mp4"] = one;
    b.decoded["/x/w.mp4"] = source({1});
    Json clips = Json::array();
    for (int i = 0; i < 5; ++i) {
        Json a = clip("/x/v.mp4", 100 + i, 1);
        // Declares 6 channels where the file has 2, which gives one note for the fallback to
        // stream 1 and another for the mono mapping that is then not followed.
        a["source_channel_mapping"] = mappingText(6, "mono", {1}); // count differs, then mono of 2
        clips.push_back(a);
        Json w = clip("/x/w.mp4", 100 + i, 1);
        // The count of 1 agrees with the file, so the only note is about a stereo pair that a
        // single channel cannot give.
        w["source_channel_mapping"] = mappingText(1, "stereo", {1, 2});
        clips.push_back(w);
    }
    const BuiltEdit e = b.run(inventory(clips));
    EXPECT_EQ(e.tracks.size(), 10u);
    EXPECT_EQ(e.report.decodedSources, 2);
    // In the order in which the sources first come up, not sorted by kind.
    const QStringList want = {
        "/x/v.mp4: MP3",
        "v.mp4: Resolve declară 6 canale, fișierul are 2 în 1 flux(uri); se folosește fluxul 1",
        "v.mp4: maparea Resolve (mono, canale 1) nu e reprodusă; fișierul se citește întreg",
        "w.mp4: maparea Resolve (stereo, canale 1+2) nu e reprodusă; fișierul se citește întreg",
    };
    EXPECT_EQ(e.report.notes, want);
}

// An id already in use gets underscores until it is free, whether it was in `taken` or was given
// earlier in the same build.
TEST(EditBuild, IdsAvoidTakenAndEarlierOnes) {
    Json doc = inventory(Json::array({clip("/a.wav", 100, 1), clip("/a.wav", 101, 1)}));
    doc["audio_tracks"].push_back(doc["audio_tracks"][0]); // the same index 3 again
    doc["audio_tracks"].push_back(
        Json{{"index", -3}, {"name", "n"}, {"sub_type", "mono"}, {"clips", Json::array({clip("/a.wav", 100, 1)})}});
    doc["audio_tracks"].push_back(Json{{"index", 12}, {"name", "e"}, {"sub_type", "mono"}, {"clips", Json::array()}});
    Build b;
    b.facts.files["/a.wav"] = 1;
    // Stands for an id that is already in use before the build starts.
    b.taken = {"rs03_02"};
    const BuiltEdit e = b.run(doc);
    QStringList ids;
    for (const Track& t : e.tracks) ids << t.id;
    // The second track repeats index 3: its first clip finds rs03_01 used and gets one underscore,
    // and its second finds both rs03_02 and rs03_02_ used and gets two. The index -3 already fills
    // two places and is not padded.
    EXPECT_EQ(ids, QStringList({"rs03_01", "rs03_02_", "rs03_01_", "rs03_02__", "rs-3_01"}));
    // The fourth Resolve track has no clips and is not counted.
    EXPECT_EQ(e.report.tracks, 3);
}

TEST(EditBuild, ValuesOutsideSixtyFourBitsSkipTheClip) {
    Json huge = clip("/a.wav", 100, 10);
    // A frame number far beyond what 64 bits hold. It has to be refused before it is turned into
    // samples, since converting such a double to an integer is undefined in C++.
    huge["start_f"] = 1e300;
    Build b;
    b.facts.files["/a.wav"] = 1;
    BuiltEdit e = b.run(inventory(Json::array({huge})));
    EXPECT_EQ(e.report.skippedFormat, 1);
    ASSERT_EQ(e.report.skipped.size(), 1u);
    EXPECT_EQ(e.report.skipped[0].cause, "pista «Dx»: start_f 1e+300: în afara domeniului");

    // Only a rate of 0 is read as 24; a tiny positive one is refused. The cause names no track,
    // because the rate belongs to the timeline.
    e = b.run(inventory(Json::array({clip("/a.wav", 100, 10)}), 1e-300));
    EXPECT_TRUE(e.tracks.empty());
    EXPECT_EQ(e.report.skippedFormat, 1);
    ASSERT_EQ(e.report.skipped.size(), 1u);
    EXPECT_EQ(e.report.skipped[0].cause, "frame_rate 1e-300: în afara domeniului (1–48000 cadre pe secundă)");

    // A stream start that cannot be represented.
    b.decoded["/v.mp4"] = source({2}, 1e300);
    e = b.run(inventory(Json::array({clip("/v.mp4", 100, 10)})));
    // Counted as a clip without a source, unlike the two cases above, which count under the
    // format.
    EXPECT_EQ(e.report.skippedNoSource, 1);
}

// A value that would give the engine a track it refuses (a negative trim, a
// length under one sample, a frame rate that makes frames shorter than a
// sample) refuses its clip, naming the Resolve track and the key; the other
// clips are built.
TEST(EditBuild, ValuesTheEngineRefusesRefuseTheirClip) {
    // `bad` is put in front of a sound clip from another file, so each row also shows whether the
    // rest of the track is still built.
    struct Case {
        const char* name;
        Json bad;
        double fps;
        const char* cause;
    };
    Json leftF = clip("/a.wav", 100, 10);
    // The cause has to name the key that the value came from, here the fractional one and not
    // `left_offset`.
    leftF["left_offset_f"] = -0.5;
    Json shortF = clip("/a.wav", 100, 10);
    // At 1920 samples a frame this is far below one sample.
    shortF["duration_f"] = 1e-9;
    const Case cases[] = {
        {"left_offset -1e12", clip("/a.wav", 100, 10, -1000000000000), 25,
         "pista «Dx»: left_offset -1000000000000: clipul ar începe înaintea sursei"},
        {"left_offset -1", clip("/a.wav", 100, 10, -1), 25,
         "pista «Dx»: left_offset -1: clipul ar începe înaintea sursei"},
        {"left_offset_f -0.5", leftF, 25, "pista «Dx»: left_offset_f -0.5: clipul ar începe înaintea sursei"},
        {"duration_f under a sample", shortF, 25, "pista «Dx»: duration_f 1e-09: mai scurt de un eșantion"},
        {"frame_rate 1e300", clip("/a.wav", 100, 10), 1e300,
         "frame_rate 1e+300: în afara domeniului (1–48000 cadre pe secundă)"},
        {"frame_rate 48001", clip("/a.wav", 100, 10), 48001,
         "frame_rate 48001: în afara domeniului (1–48000 cadre pe secundă)"},
    };
    for (const Case& c : cases) {
        Build b;
        b.facts.files["/a.wav"] = 1;
        b.facts.files["/b.wav"] = 1;
        const BuiltEdit e = b.run(inventory(Json::array({c.bad, clip("/b.wav", 120, 10)}), c.fps));
        // A refused value costs only its own clip, while a refused frame rate costs both, since
        // every position depends on it.
        ASSERT_EQ(e.report.skipped.size(), c.fps == 25 ? 1u : 2u) << c.name;
        EXPECT_EQ(e.report.skipped[0].cause, QString::fromUtf8(c.cause)) << c.name;
        EXPECT_EQ(e.report.skipped[0].source, "/a.wav") << c.name;
        EXPECT_EQ(e.report.skippedFormat, int(e.report.skipped.size())) << c.name << ": shown as partly taken";
        if (c.fps == 25) {
            ASSERT_EQ(e.tracks.size(), 1u) << c.name;
            EXPECT_EQ(e.tracks[0].url, QUrl::fromLocalFile("/b.wav")) << c.name;
        }
    }
    // Frame rates at the ends of the range still build.
    for (const double fps : {1.0, 48000.0}) {
        Build b;
        b.facts.files["/a.wav"] = 1;
        const BuiltEdit e = b.run(inventory(Json::array({clip("/a.wav", 100, 10)}), fps));
        ASSERT_EQ(e.tracks.size(), 1u) << fps;
        EXPECT_EQ(e.tracks[0].trimLen, std::int64_t(std::llround(10 * 48000 / fps))) << fps;
    }
}

// Text that is not a JSON object gives no mapping at all. Inside an object, an unusable part falls
// back to its default and the rest is kept.
TEST(ClipMapping, Parse) {
    struct Case {
        const char* name;
        std::optional<QString> text;
        std::optional<ClipMapping> want;
    };
    // Keys of track_mapping are compared as numbers, so "2" is chosen before "10" although it
    // sorts after it as text. Keys such as "a" or "01" do not count. A count of 6.0 is accepted as
    // 6, but 4.5 gives 0, and a fractional index is dropped while the type beside it stays.
    const Case cases[] = {
        {"no text", std::nullopt, std::nullopt},
        {"not JSON", "{", std::nullopt},
        {"not an object", "[1]", std::nullopt},
        {"keys 2 and 10", R"({"embedded_audio_channels":4,"track_mapping":{"10":{"type":"mono","channel_idx":[9]},
            "2":{"type":"stereo","channel_idx":[1,2]}}})",
         ClipMapping{4, "stereo", {1, 2}}},
        {"fractional count", R"({"embedded_audio_channels":4.5})", ClipMapping{}},
        {"count 6.0", R"({"embedded_audio_channels":6.0})", ClipMapping{6, "", {}}},
        {"track_mapping not an object", R"({"embedded_audio_channels":2,"track_mapping":[]})", ClipMapping{2, "", {}}},
        {"only a leading zero key", R"({"track_mapping":{"01":{"type":"mono","channel_idx":[1]}}})", ClipMapping{}},
        {"other keys ignored", R"({"track_mapping":{"a":{},"3":{"type":"mono","channel_idx":[2]}}})",
         ClipMapping{0, "mono", {2}}},
        {"entry not an object", R"({"track_mapping":{"1":5}})", ClipMapping{}},
        {"type not text", R"({"track_mapping":{"1":{"type":1,"channel_idx":[2]}}})", ClipMapping{0, "", {2}}},
        {"fractional index", R"({"track_mapping":{"1":{"type":"mono","channel_idx":[1.5]}}})",
         ClipMapping{0, "mono", {}}},
    };
    for (const Case& c : cases) EXPECT_EQ(ClipMapping::parse(c.text), c.want) << c.name;
}

// Uses real files, because the table of facts cannot show how links, folders, FIFOs and devices
// are treated.
TEST(SourceFacts, OnlyAbsoluteRegularFilesCount) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("x.wav");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString fifo = dir.filePath("f.wav");
    // Opening a FIFO for reading blocks until something writes to it, so a check that opened the
    // path would hang here.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString file = dir.filePath("a.wav");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A header with an odd-sized LIST chunk before "fmt ", 6 channels.
    const auto le = [](std::uint32_t v, int bytes) {
        // Lowest byte first, as RIFF stores numbers: le(6, 2) gives the bytes 06 00.
        QByteArray b;
        for (int i = 0; i < bytes; ++i) b += char(v >> (8 * i) & 0xff);
        return b;
    };
    // The LIST chunk declares 3 bytes and is followed by a pad byte, as RIFF keeps chunks on even
    // offsets. A reader that did not skip the pad would look for "fmt " one byte too early. The
    // format chunk holds 2 + 2 + 12 = 16 bytes.
    f.write("RIFF" + le(0, 4) + "WAVE" + "LIST" + le(3, 4) + "abc" + le(0, 1) + "fmt " + le(16, 4) + le(1, 2) +
            le(6, 2) + QByteArray(12, '\0'));
    // Puts the header on disk before it is read back through another handle.
    f.close();
    const QString link = dir.filePath("l.wav");
    ASSERT_TRUE(QFile::link(file, link));

    const SourceFacts& facts = SourceFacts::system();
    EXPECT_TRUE(facts.isRegularFile(file));
    EXPECT_TRUE(facts.isRegularFile(link));
    EXPECT_FALSE(facts.isRegularFile(folder));
    EXPECT_FALSE(facts.isRegularFile(fifo));
    EXPECT_FALSE(facts.isRegularFile("/dev/null"));
    // Refused for being relative, before the disk is asked.
    EXPECT_FALSE(facts.isRegularFile(QDir(dir.path()).relativeFilePath(file)));
    EXPECT_EQ(readWavChannels(file), 6);
    EXPECT_EQ(readWavChannels(dir.filePath("none.wav")), std::nullopt);

    // A FIFO and a folder named like WAV files are missing sources at once.
    Json doc = inventory(Json::array({clip(fifo.toUtf8().constData(), 100, 1),
                                      clip(folder.toUtf8().constData(), 100, 1), clip("rel/a.wav", 100, 1)}));
    // The facts argument is left to its default, so this build asks the real file system. The
    // third path is refused because it is relative.
    const BuiltEdit e = buildResolveEdit(inv(doc), {}, {}, {});
    EXPECT_EQ(e.report.skippedMissing, 3);
}

// A reference can be made from a finished build, with the hand-off and the import counts, or from
// the inventory's names alone. The frame rate of 0 is read as 24 in both.
TEST(RefMaking, FromEditAndFromNames) {
    Build b;
    b.facts.files["/a.wav"] = 1;
    Json doc = inventory(Json::array({clip("/a.wav", 100, 10), clip("/b.mp4", 100, 10)}), 0);
    doc["handoff"] = {{"id", "h1"},
                      {"return_dir", "/r"},
                      {"state_dir", "/s"},
                      {"destination", {{"project_id", "p"}, {"writable", false}}}};
    BuiltEdit e = b.run(doc);
    ResolveRef want;
    want.project = "Film";
    want.timeline = "Main";
    want.startTimecode = "01:00:00:00";
    want.frameRate = 24;
    // From 100 to 400, the whole timeline, as there is no range yet; the origin is then the
    // timeline's start.
    want.frames = 300;
    want.originFrame = 100;
    want.handoffID = "h1";
    want.returnDir = "/r";
    want.stateDir = "/s";
    want.destProjectID = "p";
    // One track and one clip came in, and /b.mp4, which is in no table, was left out.
    want.imported = std::vector<std::int64_t>{1, 1, 0, 0, 0, 1};
    EXPECT_EQ(refFromEdit(e), want);

    doc["handoff"]["range"] = {{"in", 150}, {"out", 250}};
    e = b.run(doc);
    EXPECT_EQ(refFromEdit(e).rangeIn, 150);
    EXPECT_EQ(refFromEdit(e).rangeOut, 250);
    // With a range, length and origin come from it: 250 - 150 = 100 frames, counted from 150.
    EXPECT_EQ(refFromEdit(e).frames, 100);
    EXPECT_EQ(refFromEdit(e).originFrame, 150);

    const ResolveRef names = refFromNames(e.inv);
    // The document still has its range, but this way of making the reference goes by the
    // timeline's own start and end.
    EXPECT_EQ(names.frames, 300);
    EXPECT_EQ(names.frameRate, 24);
    // Project, timeline, start timecode, frame rate and frames; fields that are not set are not
    // written.
    EXPECT_EQ(names.toJson().size(), 5u);
    EXPECT_EQ(ResolveRef::fromJson(names.toJson()).value(), names);
    // The true difference does not fit in 64 bits and would overflow, so the span stops at the
    // largest value.
    EXPECT_EQ(frameSpan(std::numeric_limits<std::int64_t>::min(), 1), std::numeric_limits<std::int64_t>::max());
}

} // namespace
} // namespace zuvo::app
