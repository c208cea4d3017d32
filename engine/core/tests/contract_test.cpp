/*
 * Feeds JSON texts to read_request and checks either the request it yields or the error it refuses
 * with. Tests of accepted documents compare the parsed fields with their defaults or given values,
 * while the refused ones sit in a table matched by error code and a fragment of the message. Tests
 * about a single track share a helper that splices extra members into a fixed track, so a case
 * spells out just the fields it is about. The tests share no changing state and can run in any
 * order.
 */
#include "core/contract.h"
#include "core/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace zuvo {
namespace {

const std::string kTrack = R"({"id":"a","path":"/x.wav","role":"sfx"})";

// The extra text lands right after the role's closing quote, so it must be empty or start with a
// comma. The tail then closes the track, the array and the request. Since id, path and role are
// already there, passing another id produces a repeated key.
std::string request_with_track(const std::string& extra) {
    return R"({"contract":"zuvo.contract/0","tracks":[{"id":"a","path":"/x.wav","role":"sfx")" + extra + "}]}";
}

// A refusal is recorded as a non-fatal failure and a default track is returned, so the caller's
// checks still run without reading a missing value. ASSERT macros can't be used here because they
// expand to a plain return, which a function with a result does not allow.
TrackSpec read_one_track(const std::string& extra) {
    auto req = read_request(request_with_track(extra));
    EXPECT_TRUE(req.ok()) << (req.ok() ? "" : req.error().message);
    return req.ok() ? req->tracks.at(0) : TrackSpec{};
}

// Contract, tracks and a track's id, path and role are enough. Optional fields come out empty and
// plain numbers zero. An absent master stays absent, whereas an empty master object is filled with
// defaults, as MasterDefaultsAndCeilingNull shows.
TEST(Contract, SmallestRequestTakesEveryDefault) {
    auto req = read_request(R"({"contract":"zuvo.contract/0","tracks":[)" + kTrack + "]}");
    ASSERT_TRUE(req.ok()) << req.error().message;
    EXPECT_EQ(req->contract, "zuvo.contract/0");
    ASSERT_EQ(req->tracks.size(), 1u);
    const TrackSpec& t = req->tracks[0];
    EXPECT_EQ(t.id, "a");
    EXPECT_EQ(t.path, "/x.wav");
    EXPECT_EQ(t.role, Role::Sfx);
    EXPECT_FALSE(t.channel);
    EXPECT_FALSE(t.channel_r);
    EXPECT_EQ(t.start_sample, 0);
    EXPECT_EQ(t.gain_db, 0.0f);
    EXPECT_EQ(t.trim_start, 0u);
    EXPECT_FALSE(t.trim_len);
    EXPECT_EQ(t.fade_in, 0u);
    EXPECT_EQ(t.fade_out, 0u);
    EXPECT_EQ(t.pan, 0.0f);
    EXPECT_FALSE(t.mute);
    EXPECT_FALSE(t.chain);
    EXPECT_FALSE(req->interval_start);
    EXPECT_FALSE(req->interval_len);
    EXPECT_FALSE(req->cache_dir);
    EXPECT_FALSE(req->master);
}

// In array form the position decides the field, and trailing optional values may be left out.
TEST(Contract, ArrayFormEqualsObjectForm) {
    auto req = read_request(R"(["zuvo.contract/0", [["a", "/x.wav", "sfx"]]])");
    ASSERT_TRUE(req.ok()) << req.error().message;
    ASSERT_EQ(req->tracks.size(), 1u);
    EXPECT_EQ(req->tracks[0].id, "a");
    EXPECT_EQ(req->tracks[0].role, Role::Sfx);
    EXPECT_FALSE(req->master);
    // Mixed forms, with trailing optional values given.
    auto mixed = read_request(R"({"contract":"c","tracks":[["b","/y.wav","music",1,null,-48000,3]]})");
    ASSERT_TRUE(mixed.ok()) << mixed.error().message;
    // After the role come channel, channel_r, start_sample and gain_db, so 1, null, -48000 and 3
    // land in that order. The null keeps the place of channel_r so that later values can be
    // reached.
    EXPECT_EQ(mixed->tracks[0].channel, 1u);
    EXPECT_FALSE(mixed->tracks[0].channel_r);
    EXPECT_EQ(mixed->tracks[0].start_sample, -48000);
    EXPECT_EQ(mixed->tracks[0].gain_db, 3.0f);
}

// Null means absent for channel, trim_len and chain. The name key holds a nested value and then
// appears again with a number, yet the track is accepted; a repeated gain_db is refused in
// RefusedDocuments.
TEST(Contract, TrackFieldsAndNullRules) {
    TrackSpec t = read_one_track(
        R"(,"channel":null,"channel_r":2,"start_sample":-48000,"gain_db":3,"trim_start":10,"trim_len":null,)"
        R"("fade_in":5,"fade_out":6,"pan":-0.5,"mute":true,"chain":null,"name":{"deep":[1,[2,{"x":null}]]},"name":1)");
    EXPECT_FALSE(t.channel);
    EXPECT_EQ(t.channel_r, 2u);
    EXPECT_EQ(t.start_sample, -48000);
    EXPECT_EQ(t.gain_db, 3.0f);
    EXPECT_EQ(t.trim_start, 10u);
    EXPECT_FALSE(t.trim_len);
    EXPECT_EQ(t.fade_in, 5u);
    EXPECT_EQ(t.fade_out, 6u);
    EXPECT_EQ(t.pan, -0.5f);
    EXPECT_TRUE(t.mute);
    EXPECT_FALSE(t.chain);
}

// A role may also be an object whose one key is the role's name and whose value is null. A value
// other than null is refused, as the table below checks with 1.
TEST(Contract, EnumAsOneKeyObject) {
    auto req = read_request(R"({"contract":"c","tracks":[{"id":"a","path":"p","role":{"music":null}}]})");
    ASSERT_TRUE(req.ok()) << req.error().message;
    EXPECT_EQ(req->tracks[0].role, Role::Music);
}

// For the ceiling, leaving it out and writing null differ: the first gives -1 dB, the second no
// ceiling.
TEST(Contract, MasterDefaultsAndCeilingNull) {
    auto req = read_request(R"({"contract":"c","tracks":[],"master":{}})");
    ASSERT_TRUE(req.ok()) << req.error().message;
    ASSERT_TRUE(req->master);
    const MasterSpec& m = *req->master;
    EXPECT_TRUE(m.enabled);
    EXPECT_FALSE(m.ducking);
    EXPECT_FALSE(m.balance);
    EXPECT_FALSE(m.target_lufs);
    EXPECT_EQ(m.true_peak_ceiling_db, -1.0f);
    EXPECT_EQ(m.max_boost_db, 12.0f);
    EXPECT_EQ(m.max_limiter_gr_db, 3.0f);

    auto none = read_request(R"({"contract":"c","tracks":[],"master":{"true_peak_ceiling_db":null,"ducking":{},)"
                             R"("balance":{"sfx_vs_dialogue_lu":-4}}})");
    ASSERT_TRUE(none.ok()) << none.error().message;
    EXPECT_FALSE(none->master->true_peak_ceiling_db);
    // An empty ducking object switches ducking on with default values, while leaving the key out
    // keeps it empty, as the first request showed.
    ASSERT_TRUE(none->master->ducking);
    EXPECT_EQ(none->master->ducking->depth_db, -9.0f);
    EXPECT_EQ(none->master->ducking->attack_ms, 40.0f);
    EXPECT_EQ(none->master->ducking->hold_ms, 300.0f);
    EXPECT_EQ(none->master->ducking->release_ms, 700.0f);
    EXPECT_FALSE(none->master->balance->music_vs_dialogue_lu);
    EXPECT_EQ(none->master->balance->sfx_vs_dialogue_lu, -4.0f);
}

// An empty chain object is present but not enabled, unlike an empty master, which is enabled by
// default.
TEST(Contract, ChainObject) {
    TrackSpec empty = read_one_track(R"(,"chain":{})");
    ASSERT_TRUE(empty.chain);
    EXPECT_FALSE(empty.chain->enabled);
    EXPECT_FALSE(empty.chain->preset);
    EXPECT_EQ(empty.chain->clean, CleanMode::Off);
    EXPECT_TRUE(empty.chain->disabled.empty());

    TrackSpec full = read_one_track(
        R"(,"chain":{"enabled":true,"clean":"custom","clean_atten_db":18,"highpass_hz":80,)"
        R"("compressor":[-20,2.5,10,150,6],"eq_q":null,"disabled":["eq","x"]})");
    ASSERT_TRUE(full.chain);
    EXPECT_TRUE(full.chain->enabled);
    EXPECT_EQ(full.chain->clean, CleanMode::Custom);
    EXPECT_EQ(full.chain->clean_atten_db, 18.0f);
    ASSERT_TRUE(full.chain->compressor);
    // The compressor was given as an array, so ratio is its second value, 2.5, and knee_db its
    // fifth, 6. Checking the last position shows that the values between were not shifted.
    EXPECT_EQ(full.chain->compressor->ratio, 2.5f);
    EXPECT_EQ(full.chain->compressor->knee_db, 6.0f);
    EXPECT_FALSE(full.chain->eq_q);
    EXPECT_EQ(full.chain->disabled, (std::vector<std::string>{"eq", "x"}));
}

// Both numbers fit a double but not a float, whose largest value is about 3.4e38. They become
// infinities that keep their sign instead of being refused.
TEST(Contract, FloatsBeyondRangeBecomeInfinite) {
    TrackSpec t = read_one_track(R"(,"gain_db":1e300,"pan":-1e39)");
    EXPECT_TRUE(std::isinf(t.gain_db) && t.gain_db > 0);
    EXPECT_TRUE(std::isinf(t.pan) && t.pan < 0);
    // This value lies just under the largest float and rounds to it, so saturation must not set in
    // too early.
    EXPECT_EQ(json::to_float_saturating(3.4028234e38), 3.4028234e38f);
}

// The text is an owning string because several cases are joined at run time, and a pointer to such
// a temporary would dangle.
struct BadCase {
    const char* name;
    std::string text;
    const char* needle; // part of the message
};

TEST(Contract, RefusedDocuments) {
    // Several cases sit right at a limit: 4294967296 is 2^32, one past the largest 32-bit channel,
    // and 9223372036854775808 is 2^63, one past the largest signed 64-bit start. The long array
    // has seven values where six are allowed.
    const BadCase cases[] = {
        {"empty object names contract", "{}", "missing field `contract`"},
        {"no tracks", R"({"contract":"c"})", "missing field `tracks`"},
        {"missing role", R"({"contract":"c","tracks":[{"id":"a","path":"p"}]})", "missing field `role`"},
        {"short array form", R"(["c",[["a","p"]]])", "at least 3"},
        {"long array form", R"(["c",[],null,null,null,null,1])", "at most 6"},
        {"repeated key", request_with_track(R"(,"gain_db":1,"gain_db":1)"), "duplicate field `gain_db`"},
        {"repeated id", request_with_track(R"(,"id":"a")"), "duplicate field `id`"},
        {"float in integer", request_with_track(R"(,"trim_start":3.0)"), "expected an unsigned 64-bit integer"},
        {"negative unsigned", request_with_track(R"(,"trim_start":-1)"), "integer `-1`"},
        {"u32 overflow", request_with_track(R"(,"channel":4294967296)"), "unsigned 32-bit"},
        {"i64 overflow", request_with_track(R"(,"start_sample":9223372036854775808)"), "signed 64-bit"},
        {"beyond 64 bits", request_with_track(R"(,"start_sample":-99999999999999999999)"), "signed 64-bit"},
        {"null gain", request_with_track(R"(,"gain_db":null)"), "invalid type: null"},
        {"null contract", R"({"contract":null,"tracks":[]})", "expected a string"},
        {"string pan", request_with_track(R"(,"pan":"0")"), "expected a number"},
        {"capital role", R"({"contract":"c","tracks":[{"id":"a","path":"p","role":"Dialogue"}]})",
         "`dialogue`, `music`, `sfx`, `unassigned`"},
        {"role object with value", R"({"contract":"c","tracks":[{"id":"a","path":"p","role":{"music":1}}]})",
         "expected enum Role"},
        {"compressor missing key",
         request_with_track(R"(,"chain":{"compressor":{"threshold_db":1,"ratio":2,"attack_ms":3,"release_ms":4}})"),
         "missing field `knee_db`"},
        {"text after value", R"({"contract":"c","tracks":[]} x)", "line 1"},
        {"byte-order mark", "\xEF\xBB\xBF{\"contract\":\"c\",\"tracks\":[]}", "byte-order mark"},
        {"not json", "{\n  \"contract\": tru }", "line 2"},
        {"tracks not array", R"({"contract":"c","tracks":{}})", "expected a sequence"},
        {"empty id", R"({"contract":"c","tracks":[{"id":"","path":"p","role":"sfx"}]})", "id de pistă nevalid"},
        {"dotdot id", R"({"contract":"c","tracks":[{"id":"..","path":"p","role":"sfx"}]})", "id de pistă nevalid"},
        {"slash id", R"({"contract":"c","tracks":[{"id":"a/b","path":"p","role":"sfx"}]})", "id de pistă nevalid"},
        {"backslash id", R"({"contract":"c","tracks":[{"id":"a\\b","path":"p","role":"sfx"}]})",
         "id de pistă nevalid"},
        {"nul id", R"({"contract":"c","tracks":[{"id":"a\u0000","path":"p","role":"sfx"}]})", "id de pistă nevalid"},
        {"too deep", R"({"contract":"c","tracks":[],"x":)" + std::string(600, '[') + std::string(600, ']') + "}",
         "nesting deeper"},
    };
    for (const BadCase& c : cases) {
        auto req = read_request(c.text);
        // Must be fatal, since the next lines read the error, which an accepted request does not
        // have. It also ends the loop, so later cases do not run after such a failure.
        ASSERT_FALSE(req.ok()) << c.name;
        EXPECT_EQ(req.error().code, ErrorCode::E_SPEC) << c.name;
        EXPECT_NE(req.error().message.find(c.needle), std::string::npos) << c.name << ": " << req.error().message;
    }
}

TEST(Contract, MessagesNameLineAndColumn) {
    auto req = read_request("{\"contract\":\"c\",\n\"tracks\":[{\"id\":\"a\",\"path\":\"p\",\"role\":\"sfx\",\n"
                            "\"mute\":1}]}");
    ASSERT_FALSE(req.ok());
    EXPECT_NE(req.error().message.find("line 3, column"), std::string::npos) << req.error().message;
}

TEST(Contract, WhitespaceAroundTheDocumentAndDeepUnknownValues) {
    // 400 nested arrays under an unknown key are accepted, while 600 are refused in
    // RefusedDocuments, so the depth limit must stay between the two.
    std::string deep = std::string(400, '[') + std::string(400, ']');
    auto req = read_request(" \t\r\n{\"contract\":\"c\",\"tracks\":[],\"other\":" + deep + "}\n");
    ASSERT_TRUE(req.ok()) << req.error().message;
    EXPECT_TRUE(req->tracks.empty());
}

TEST(Contract, EnumNames) {
    EXPECT_EQ(role_name(Role::Unassigned), "unassigned");
    EXPECT_EQ(clean_mode_name(CleanMode::Firm), "firm");
    EXPECT_EQ(clean_mode_debug_name(CleanMode::Custom), "Custom");
}

} // namespace
} // namespace zuvo
