/*
 * Fixes the JSON text of the engine's reports, down to key order, number format and spacing.
 * Filled-in structs are written out and held against literal text, in the indented form for a
 * whole render and the compact one for a chain. A chain report is also read back: its text must
 * survive the round trip, and malformed text must be refused.
 */
#include "core/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace zuvo {
namespace {

TrackReport sample_track() {
    TrackReport t;
    t.id = "d1";
    t.role = Role::Dialogue;
    t.source_rate = 48000;
    t.source_channels = 2;
    t.source_channel = 1;
    t.source_frames = 96000;
    t.resampled_frames = 96000;
    t.placed_at = -4800;
    t.clipped_head = 4800;
    t.padded_silence = 100;
    t.fade_in = 10;
    return t;
}

TEST(Report, PrettyLayoutAndKeyOrder) {
    RenderReport r;
    r.interval_start = -4800;
    r.interval_samples = 96000;
    r.interval_defaulted_to_union = true;
    r.duration_seconds = 2.0;
    r.tracks.push_back(sample_track());
    r.warnings.push_back("pista d1: ășț");
    // The other two levels stay unset and must appear as null, not be left out.
    r.mix_levels.sample_peak_dbfs = -6.0;
    // Compared byte for byte: two spaces an indent, whole doubles with `.0`, the Romanian letters
    // unescaped and no line break at the end. The contract tag and engine version are spelled out,
    // so a change of either must be made here too.
    const std::string expected = R"({
  "contract": "zuvo.contract/0",
  "engine_version": "0.5.0",
  "project_rate": 48000,
  "interval_start": -4800,
  "interval_samples": 96000,
  "interval_defaulted_to_union": true,
  "duration_seconds": 2.0,
  "tracks": [
    {
      "id": "d1",
      "role": "dialogue",
      "source_rate": 48000,
      "source_channels": 2,
      "source_channel": 1,
      "source_channel_r": null,
      "source_frames": 96000,
      "resampled_frames": 96000,
      "resampler_delay_compensated": 0,
      "length_adjust": 0,
      "alignment_residual_samples": 0.0,
      "placed_at": -4800,
      "clipped_head": 4800,
      "clipped_tail": 0,
      "padded_silence": 100,
      "fade_in": 10,
      "fade_out": 0,
      "chain": null
    }
  ],
  "warnings": [
    "pista d1: ășț"
  ],
  "master": null,
  "mix_levels": {
    "integrated_lufs": null,
    "true_peak_dbtp": null,
    "sample_peak_dbfs": -6.0
  }
})";
    EXPECT_EQ(report_pretty(r), expected);
}

TEST(Report, MasterReportKeysAndEmptyWarnings) {
    MasterReport m;
    m.limiter_ceiling_dbtp = -1.0;
    m.latency_samples = 72;
    JsonValue v = to_json(m);
    const char* keys[] = {"before", "after", "target_lufs", "target_reached", "applied_gain_db",
                          "limiter_ceiling_dbtp", "limiter_max_reduction_db", "latency_samples",
                          "ducking_speech_ratio", "ducking_segments", "ducking_min_gain_db",
                          "balance_music_gain_db", "balance_sfx_gain_db", "warnings"};
    // Checked first because the loop below indexes the object by position and would run past its
    // end if a key were missing.
    ASSERT_EQ(v.as_object().size(), std::size(keys));
    for (std::size_t i = 0; i < std::size(keys); ++i)
        EXPECT_EQ(v.as_object()[i].first, keys[i]);
    std::string text = to_json_pretty(v);
    EXPECT_NE(text.find("\"warnings\": []"), std::string::npos);
    EXPECT_NE(text.find("\"limiter_ceiling_dbtp\": -1.0"), std::string::npos);
}

TEST(Report, BypassedChainCompact) {
    EXPECT_EQ(chain_report_compact(ChainReport::bypass()),
              R"({"bypassed":true,"stages":[],"cache_hit":false,"model":null,"realtime_factor":null,)"
              R"("total_latency_samples":0,"peak_after":0.0})");
}

TEST(Report, ChainReportRoundTrip) {
    ChainReport c;
    c.model = "DeepFilterNet3 (nfilt rev 7b14b89)";
    c.realtime_factor = 0.125;
    c.total_latency_samples = 72;
    c.peak_after = 0.1f;
    StageReport hp{"highpass", JsonValue::object(), 0};
    // 0.1f widened to double is not 0.1, so the text carries 0.10000000149011612; narrowed again
    // it is the same float, which lets `peak_after` be compared with plain equality below.
    hp.params.set("fc_hz", static_cast<double>(0.1f));
    hp.params.set("order", 2);
    hp.params.set("q", "butterworth");
    c.stages.push_back(hp);
    StageReport pc{"peak_control", JsonValue::object(), 72};
    pc.params.set("ceiling_db", -1.0);
    pc.params.set("gain_only", true);
    pc.params.set("x", nullptr);
    c.stages.push_back(pc);
    // Filled as threshold, ratio, attack, release and knee, but written with its keys in
    // alphabetical order.
    CompressorSpec comp{-20.0f, 2.5f, 10.0f, 150.0f, 6.0f};
    StageReport cs{"compressor", compressor_json(comp), 0};
    c.stages.push_back(cs);

    std::string text = chain_report_compact(c);
    EXPECT_NE(text.find(R"("fc_hz":0.10000000149011612)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"({"attack_ms":10.0,"knee_db":6.0,"ratio":2.5,"release_ms":150.0,"threshold_db":-20.0})"),
              std::string::npos)
        << text;
    auto back = read_chain_report(text);
    ASSERT_TRUE(back.ok()) << back.error().message;
    // Writing the reread report again also compares the kinds of the parameters: the integer 2
    // must not come back as 2.0.
    EXPECT_EQ(chain_report_compact(*back), text);
    EXPECT_EQ(back->peak_after, 0.1f);

    ChainReport odd;
    // JSON has no number for NaN, yet a peak of NaN must still be NaN after reading.
    odd.peak_after = std::nanf("");
    auto nan_back = read_chain_report(chain_report_compact(odd));
    ASSERT_TRUE(nan_back.ok()) << nan_back.error().message;
    EXPECT_TRUE(std::isnan(nan_back->peak_after));
}

TEST(Report, ChainReportReaderRefusals) {
    // In order: `bypassed` left out, `bypassed` given twice, a stage with nothing but its name and
    // params, the number 1 in place of a boolean, and the closing brace cut off.
    const char* cases[] = {
        R"({"stages":[],"cache_hit":false,"total_latency_samples":0,"peak_after":0.0})",
        R"({"bypassed":true,"bypassed":true,"stages":[],"cache_hit":false,"total_latency_samples":0,"peak_after":0.0})",
        R"({"bypassed":true,"stages":[{"name":"x","params":{}}],"cache_hit":false,"total_latency_samples":0,"peak_after":0.0})",
        R"({"bypassed":1,"stages":[],"cache_hit":false,"total_latency_samples":0,"peak_after":0.0})",
        R"({"bypassed":true,"stages":[],"cache_hit":false,"total_latency_samples":0,"peak_after":0.0)",
    };
    for (const char* text : cases)
        EXPECT_FALSE(read_chain_report(text).ok()) << text;
}

TEST(Report, CleanModeValues) {
    // A mode is a bare JSON string, so the quotes belong to the expected text.
    EXPECT_EQ(to_json_compact(clean_mode_json(CleanMode::Gentle)), "\"gentle\"");
}

} // namespace
} // namespace zuvo
