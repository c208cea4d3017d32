#pragma once
// The render request: what the application asks the engine to mix. Read
// strictly from JSON; read-only afterwards.

#include "core/error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo {

inline constexpr std::string_view kContractTag = "zuvo.contract/0";

enum class Role : std::uint8_t { Dialogue, Music, Sfx, Unassigned };
enum class CleanMode : std::uint8_t { Off, Gentle, Firm, Custom };

std::string_view role_name(Role role);
std::string_view clean_mode_name(CleanMode mode);       // "off", "gentle", ...
std::string_view clean_mode_debug_name(CleanMode mode); // "Off", "Gentle", ...

struct CompressorSpec {
    float threshold_db = 0.0f;
    float ratio = 1.0f;
    float attack_ms = 0.0f;
    float release_ms = 0.0f;
    float knee_db = 0.0f;
};

struct ChainSpec {
    bool enabled = false;
    bool preset = false;
    CleanMode clean = CleanMode::Off;
    std::optional<float> clean_atten_db;
    std::optional<float> highpass_hz;
    std::optional<CompressorSpec> compressor;
    std::optional<float> voice_space_db;
    std::optional<float> peak_ceiling_db;
    std::optional<float> eq_hz;
    std::optional<float> eq_q;
    std::vector<std::string> disabled;
};

struct DuckSpec {
    float depth_db = -9.0f;
    float attack_ms = 40.0f;
    float hold_ms = 300.0f;
    float release_ms = 700.0f;
};

struct BalanceSpec {
    std::optional<float> music_vs_dialogue_lu;
    std::optional<float> sfx_vs_dialogue_lu;
};

struct MasterSpec {
    bool enabled = true;
    std::optional<DuckSpec> ducking;
    std::optional<BalanceSpec> balance;
    std::optional<float> target_lufs;
    std::optional<float> true_peak_ceiling_db = -1.0f; // null in the request: no ceiling
    float max_boost_db = 12.0f;
    float max_limiter_gr_db = 3.0f;
};

struct TrackSpec {
    std::string id;
    std::string path;
    Role role = Role::Unassigned;
    std::optional<std::uint32_t> channel;
    std::optional<std::uint32_t> channel_r;
    std::int64_t start_sample = 0;
    float gain_db = 0.0f;
    std::uint64_t trim_start = 0;
    std::optional<std::uint64_t> trim_len;
    std::uint64_t fade_in = 0;
    std::uint64_t fade_out = 0;
    float pan = 0.0f;
    bool mute = false;
    std::optional<ChainSpec> chain;
};

struct RenderRequest {
    std::string contract;
    std::vector<TrackSpec> tracks;
    std::optional<std::int64_t> interval_start;
    std::optional<std::uint64_t> interval_len;
    std::optional<std::string> cache_dir;
    std::optional<MasterSpec> master;
};

// Reads a request from the bytes of its file. Any fault of the document fails
// with E_SPEC and a message naming the fault and its line and column.
Result<RenderRequest> read_request(std::string_view text);

// A track id names files (stems, waveforms): refuses ids that are not a
// plain file name (empty, ".", "..", or holding "/", "\" or NUL).
Status check_track_id(std::string_view id);

} // namespace zuvo
