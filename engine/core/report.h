#pragma once
// The render report: what a render made of each track, the master bus and
// the mix. Records keep their declared key order when written; the chain
// report also has a compact form that the chain cache stores and reads back.

#include "core/audio.h"
#include "core/contract.h"
#include "core/error.h"
#include "core/json_writer.h"
#include "core/loudness.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo {

inline constexpr std::string_view kEngineVersion = "0.5.0";

using Levels = loudness::Levels;

struct StageReport {
    std::string name;   // "clean", "highpass", "compressor", "voice_space", "peak_control"
    JsonValue params;   // an object, keys in ascending byte order
    std::uint64_t latency_samples = 0;
};

struct ChainReport {
    bool bypassed = false;
    std::vector<StageReport> stages;
    bool cache_hit = false;
    std::optional<std::string> model;
    std::optional<double> realtime_factor;
    std::uint64_t total_latency_samples = 0;
    float peak_after = 0.0f;

    // The report of a chain that was asked for but ran no stage.
    static ChainReport bypass() {
        ChainReport c;
        c.bypassed = true;
        return c;
    }
};

struct MasterReport {
    Levels before;
    Levels after;
    std::optional<double> target_lufs;
    bool target_reached = false;
    double applied_gain_db = 0.0;
    std::optional<double> limiter_ceiling_dbtp;
    double limiter_max_reduction_db = 0.0;
    std::uint64_t latency_samples = 0;
    std::optional<double> ducking_speech_ratio;
    std::optional<std::uint64_t> ducking_segments;
    std::optional<double> ducking_min_gain_db;
    std::optional<double> balance_music_gain_db;
    std::optional<double> balance_sfx_gain_db;
    std::vector<std::string> warnings;
};

struct TrackReport {
    std::string id;
    Role role = Role::Unassigned;
    std::uint32_t source_rate = 0;
    std::uint16_t source_channels = 0;
    std::optional<std::uint32_t> source_channel;
    std::optional<std::uint32_t> source_channel_r;
    std::uint64_t source_frames = 0;
    std::uint64_t resampled_frames = 0;
    std::uint64_t resampler_delay_compensated = 0;
    std::int64_t length_adjust = 0;
    double alignment_residual_samples = 0.0;
    std::int64_t placed_at = 0;
    std::uint64_t clipped_head = 0;
    std::uint64_t clipped_tail = 0;
    std::uint64_t padded_silence = 0;
    std::uint64_t fade_in = 0;
    std::uint64_t fade_out = 0;
    std::optional<ChainReport> chain;
};

struct RenderReport {
    std::int64_t interval_start = 0;
    std::uint64_t interval_samples = 0;
    bool interval_defaulted_to_union = false;
    double duration_seconds = 0.0;
    std::vector<TrackReport> tracks;
    std::vector<std::string> warnings;
    std::optional<MasterReport> master;
    Levels mix_levels;
};

// The records as JSON values, keys in declared order.
JsonValue to_json(const Levels& levels);
JsonValue to_json(const StageReport& stage);
JsonValue to_json(const ChainReport& chain);
JsonValue to_json(const MasterReport& master);
JsonValue to_json(const TrackReport& track);
JsonValue to_json(const RenderReport& report);

// The report as printed and written by the render command.
std::string report_pretty(const RenderReport& report);
// The compact chain report kept beside a cached chain result.
std::string chain_report_compact(const ChainReport& chain);
// Reads what chain_report_compact wrote; any fault is an E_SPEC error.
Result<ChainReport> read_chain_report(std::string_view text);

// Values of stage parameters and cache keys.
JsonValue clean_mode_json(CleanMode mode);
JsonValue compressor_json(const CompressorSpec& compressor);

} // namespace zuvo
