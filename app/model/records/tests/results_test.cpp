// The engine's answers as the application reads them.

#include <gtest/gtest.h>

#include <cmath>

#include "model/records/engine_answers.h"
#include "model/records/report.h"

using namespace zuvo::app;

namespace {

// A report in the engine's own layout, with nulls where the engine writes them.
const char* kReport = R"J({
  "contract": "zuvo.contract/0",
  "engine_version": "0.5.0",
  "project_rate": 48000,
  "interval_start": -4800,
  "interval_samples": 148800,
  "interval_defaulted_to_union": true,
  "duration_seconds": 3.1,
  "tracks": [
    {
      "id": "dialog",
      "role": "dialogue",
      "source_rate": 44100,
      "source_channels": 1,
      "source_channel": null,
      "source_channel_r": null,
      "source_frames": 132300,
      "resampled_frames": 144000,
      "resampler_delay_compensated": 12,
      "length_adjust": 0,
      "alignment_residual_samples": 0.0,
      "placed_at": 0,
      "clipped_head": 0,
      "clipped_tail": 0,
      "padded_silence": 4800,
      "fade_in": 0,
      "fade_out": 0,
      "chain": {
        "bypassed": false,
        "stages": [
          {
            "name": "peak_control",
            "params": {
              "ceiling_db": -1.0,
              "max_reduction_db": 4.5,
              "mode": "shared(max)",
              "on": true,
              "x": null,
              "list": [1.0]
            },
            "latency_samples": 72
          }
        ],
        "cache_hit": false,
        "model": null,
        "realtime_factor": null,
        "total_latency_samples": 72,
        "peak_after": 0.89125
      }
    },
    {
      "id": "music",
      "role": "music",
      "source_rate": 96000,
      "source_channels": 2,
      "source_channel": null,
      "source_channel_r": null,
      "source_frames": 192000,
      "resampled_frames": 96000,
      "resampler_delay_compensated": 0,
      "length_adjust": 0,
      "alignment_residual_samples": null,
      "placed_at": 24000,
      "clipped_head": 0,
      "clipped_tail": 0,
      "padded_silence": 52800,
      "fade_in": 0,
      "fade_out": 0,
      "chain": null
    }
  ],
  "warnings": ["master: fără vorbire"],
  "master": {
    "before": {"integrated_lufs": -20.5, "true_peak_dbtp": -1.5, "sample_peak_dbfs": -1.9},
    "after": {"integrated_lufs": null, "true_peak_dbtp": null, "sample_peak_dbfs": null},
    "target_lufs": null,
    "target_reached": false,
    "applied_gain_db": null,
    "limiter_ceiling_dbtp": -1.0,
    "limiter_max_reduction_db": 0.0,
    "latency_samples": 72,
    "ducking_speech_ratio": null,
    "ducking_segments": null,
    "ducking_min_gain_db": null,
    "balance_music_gain_db": -3.25,
    "balance_sfx_gain_db": null,
    "warnings": ["fără vorbire"]
  },
  "mix_levels": {"integrated_lufs": -20.0, "true_peak_dbtp": -1.0, "sample_peak_dbfs": -1.2}
})J";

// Parses the text again on every call, so a test can erase or overwrite keys in its own copy
// without disturbing another test or the next table row.
Json report() { return Json::parse(kReport); }

} // namespace

// Pins how the three kinds of absence come out: a null number becomes an empty optional, a null
// object an empty optional struct, and a stage parameter a null scalar.
TEST(ReportJson, EngineLayoutDecodes) {
    const Report r = Report::fromJson(report()).value();
    EXPECT_EQ(r.interval_start, -4800);
    EXPECT_EQ(r.interval_samples, 148800);
    EXPECT_EQ(r.warnings, QStringList{"master: fără vorbire"});
    // ASSERT rather than EXPECT, because the lines below index tracks[0] and tracks[1]; with a
    // wrong size they would read past the end instead of failing cleanly.
    ASSERT_EQ(r.tracks.size(), 2u);
    EXPECT_EQ(r.tracks[0].source_rate, 44100);
    // A measured 0.0 has to stay a present value. The second track's null is the empty case, so
    // the two must never collapse into one another.
    EXPECT_EQ(r.tracks[0].alignment_residual_samples, 0.0);
    EXPECT_FALSE(r.tracks[1].alignment_residual_samples); // not finite
    EXPECT_FALSE(r.tracks[1].chain);
    const Report::Chain& c = r.tracks[0].chain.value();
    EXPECT_FALSE(c.realtime_factor);
    ASSERT_EQ(c.stages->size(), 1u);
    const Report::Stage& s = c.stages->at(0);
    EXPECT_EQ(s.maxReductionDb(), 4.5);
    // Parameters keep their own scalar kind, whatever the key. The number is compared by value, so
    // -1.0 in the report equals num(-1) here.
    EXPECT_EQ(s.params.at("ceiling_db"), JSONScalar::num(-1));
    EXPECT_EQ(s.params.at("mode"), JSONScalar::str("shared(max)"));
    EXPECT_EQ(s.params.at("on"), JSONScalar::boolean(true));
    EXPECT_EQ(s.params.at("x"), JSONScalar::null());
    // A list has no scalar form. It decodes to the null scalar, just like a real null, and the
    // stage is still accepted, so new list parameters from the engine do not make a report
    // unreadable.
    EXPECT_EQ(s.params.at("list"), JSONScalar::null());
    const Report::Master& m = r.master.value();
    EXPECT_EQ(m.before.integrated_lufs, -20.5);
    // Three nulls give a Levels equal to a default one: the object is there, but none of its
    // values are.
    EXPECT_EQ(m.after, Report::Levels{});
    EXPECT_FALSE(m.applied_gain_db);
    EXPECT_EQ(m.limiter_max_reduction_db, 0.0);
    EXPECT_EQ(m.balance_music_gain_db, -3.25);
    EXPECT_FALSE(m.ducking_segments);
    EXPECT_EQ(r.mix_levels->sample_peak_dbfs, -1.2);
    // Two separate decodes of the same text must compare equal, which takes the comparison through
    // tracks, chain, stages and master.
    EXPECT_EQ(Report::fromJson(report()).value(), r);
}

// Each row makes one kind of change to a good report and states the outcome. Together they
// separate keys that may be left out, keys that may be null but must be present, and keys that
// need a real value.
TEST(ReportJson, OptionalAndRequiredParts) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        const char* refused; // the error's text, or nullptr when it decodes
    };
    // Messages are compared whole, so their prefixes matter. A key that needs a value is reported
    // with its owner, as in "master": the key "warnings" is missing, and null counts as missing
    // there (see the duration row). A key that may be null but must be present, such as
    // applied_gain_db, is reported without an owner.
    const std::vector<Case> cases{
        {"master missing", [](Json& j) { j.erase("master"); }, nullptr},
        {"master null", [](Json& j) { j["master"] = nullptr; }, nullptr},
        {"master without warnings", [](Json& j) { j["master"].erase("warnings"); },
         "\"master\": the key \"warnings\" is missing"},
        {"mix levels empty", [](Json& j) { j["mix_levels"] = Json::object(); }, nullptr},
        {"chain without stages", [](Json& j) { j["tracks"][0]["chain"].erase("stages"); }, nullptr},
        {"chain without cache_hit", [](Json& j) { j["tracks"][0]["chain"].erase("cache_hit"); },
         "\"chain\": the key \"cache_hit\" is missing"},
        {"residual missing", [](Json& j) { j["tracks"][0].erase("alignment_residual_samples"); },
         "the key \"alignment_residual_samples\" is missing"},
        {"applied gain missing", [](Json& j) { j["master"].erase("applied_gain_db"); },
         "the key \"applied_gain_db\" is missing"},
        {"duration null", [](Json& j) { j["duration_seconds"] = nullptr; },
         "\"report\": the key \"duration_seconds\" is missing"},
        {"warning not text", [](Json& j) { j["warnings"] = Json::array({1}); }, "\"warnings\": a text is expected"},
        {"interval as text", [](Json& j) { j["interval_start"] = "0"; },
         "\"interval_start\": a whole number is expected"},
        {"stage params a list", [](Json& j) { j["tracks"][0]["chain"]["stages"][0]["params"] = Json::array(); },
         "\"params\": an object is expected"},
        {"bool as number", [](Json& j) { j["master"]["target_reached"] = 0; },
         "\"target_reached\": true or false is expected"},
        {"master before a bad track",
         [](Json& j) {
             // Two faults at once: the expected message is the master's, so its decoding has to be
             // reported ahead of the track's, although tracks come first in the engine's text.
             j["master"]["latency_samples"] = "0";
             j["tracks"][1]["id"] = 2;
         },
         "\"latency_samples\": a whole number is expected"},
    };
    for (const Case& c : cases) {
        Json j = report();
        c.change(j);
        const Decoded<Report> r = Report::fromJson(j);
        // The error is read only when there is one: gtest evaluates the streamed part on failure
        // alone, and below the conditional puts "(decodes)" in place of a message, so a report
        // wrongly accepted shows up as a plain mismatch.
        if (!c.refused) EXPECT_TRUE(r.ok()) << c.name << ": " << r.error().message;
        else EXPECT_EQ(r ? std::string("(decodes)") : r.error().message, c.refused) << c.name;
    }
    // The table only shows that these two changes decode; here the resulting values are checked.
    // An empty mix_levels object is a present Levels with nothing in it, not an absent one.
    Json j = report();
    j["mix_levels"] = Json::object();
    EXPECT_EQ(Report::fromJson(j)->mix_levels, Report::Levels{});
    // Missing stages leave the optional empty, which callers can tell apart from a chain that ran
    // with an empty list.
    j["tracks"][0]["chain"].erase("stages");
    EXPECT_FALSE(Report::fromJson(j)->tracks[0].chain->stages);
}

// Covers the three ways to ask: no such parameter, a text that merely looks like a number, and a
// number. Only the last gives a value; text is not converted.
TEST(ReportStage, MaxReductionOnlyFromNumbers) {
    Report::Stage s;
    EXPECT_FALSE(s.maxReductionDb());
    s.params["max_reduction_db"] = JSONScalar::str("4.5");
    EXPECT_FALSE(s.maxReductionDb());
    s.params["max_reduction_db"] = JSONScalar::num(4.5);
    EXPECT_EQ(s.maxReductionDb(), 4.5);
}

TEST(PeaksJson, TablesMutedAndMixPeak) {
    // Each table is a list of bins, each bin a [min, max] pair.
    const Peaks p =
        Peaks::fromJson(Json::parse(
                            R"({"bins":2,"contract":"zuvo.contract/0","interval_samples":10,"interval_start":-5,
            "mix":[[-0.5,0.25],[-0.1,0.75]],"muted":["b"],
            "tracks":{"a":[[0.0,0.5],[-0.25,0.0]],"b":[[0.0,0.0],[0.0,null]]}})"))
            .value();
    EXPECT_EQ(p.bins, 2);
    EXPECT_EQ(p.interval_start, -5);
    // The peak is the largest magnitude over both ends of every bin: 0.5, 0.25, 0.1 and 0.75 give
    // 0.75.
    EXPECT_EQ(p.mixPeak(), 0.75f);
    EXPECT_EQ(p.muted, QStringList{"b"});
    EXPECT_EQ(p.tracks.at("a")[1][0], -0.25f);
    // A null inside a table becomes NaN rather than an empty optional, so the bin keeps its place
    // and both its numbers.
    EXPECT_TRUE(std::isnan(p.tracks.at("b")[1][1]));

    // A null mix decodes to an empty table with peak 0, while a missing muted list stays an empty
    // optional, distinct from a list with no names.
    const Peaks bare =
        Peaks::fromJson(Json::parse(R"({"bins":0,"interval_samples":0,"interval_start":0,"tracks":{},"mix":null})"))
            .value();
    EXPECT_TRUE(bare.mix.empty());
    EXPECT_FALSE(bare.muted);
    EXPECT_EQ(bare.mixPeak(), 0.0f);

    Peaks odd;
    // Bins built by hand, in shapes a decoder need not produce. Magnitudes seen are 0.5, then
    // nothing, then 0.9 and 0.1, then 0.2; the NaN must neither win nor wipe out the 0.9 already
    // found.
    odd.mix = {{0.5f}, {}, {-0.9f, 0.1f, 5.0f}, {std::nanf(""), 0.2f}};
    EXPECT_EQ(odd.mixPeak(), 0.9f); // short bins counted, the third number ignored
    // Faults deep in a table are reported under the table's key alone, without the track "a" or
    // the bin.
    const std::pair<const char*, const char*> refused[] = {
        {R"({"bins":1,"interval_samples":0,"interval_start":0})", "\"peaks\": the key \"tracks\" is missing"},
        {R"({"bins":1,"interval_samples":0,"interval_start":0,"tracks":[]})", "\"tracks\": an object is expected"},
        {R"({"bins":1,"interval_samples":0,"interval_start":0,"tracks":{"a":[["x",1]]}})",
         "\"tracks\": a number is expected"},
        {R"({"bins":1,"interval_samples":0,"interval_start":0,"tracks":{"a":[1]}})",
         "\"tracks\": a [min, max] list is expected"},
        {R"({"bins":1,"interval_samples":0,"interval_start":0,"tracks":{},"mix":{}})", "\"mix\": a list is expected"},
    };
    for (const auto& [json, message] : refused) EXPECT_EQ(Peaks::fromJson(Json::parse(json)).error().message, message);
}

TEST(WavProbeJson, EngineAnswer) {
    const WavProbe w =
        WavProbe::fromJson(Json::parse(
                               R"({"rate":48000,"channels":2,"frames":96000,"bits":24,"sample_format":"int",
            "names":[null,"L"],"names_source":null,"channel_mask":null,"peak_db":[-3.5,null]})"))
            .value();
    EXPECT_EQ(w.rate, 48000);
    EXPECT_EQ(w.bits, 24);
    ASSERT_EQ(w.names.size(), 2u);
    // A null name keeps its slot, so "L" stays at index 1 and the names still line up with the
    // channels.
    EXPECT_FALSE(w.names[0]);
    EXPECT_EQ(w.names[1], QString("L"));
    EXPECT_FALSE(w.names_source);
    // The key functions is not in the answer at all, yet it ends up empty just as the null
    // names_source does.
    EXPECT_FALSE(w.functions);
    EXPECT_EQ(w.peak_db[0], -3.5);
    EXPECT_FALSE(w.peak_db[1]);
    EXPECT_EQ(WavProbe::fromJson(Json::parse(R"({"rate":48000})")).error().message,
              "\"probe\": the key \"channels\" is missing");
    // Within names a null is accepted, as above, but a number is refused rather than turned into
    // text.
    EXPECT_EQ(WavProbe::fromJson(Json::parse(R"({"rate":48000,"channels":1,"frames":1,"bits":16,"sample_format":"int",
            "names":[1],"peak_db":[null]})"))
                  .error()
                  .message,
              "\"names\": a text is expected");
}
