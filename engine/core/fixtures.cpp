/*
 * Writes a fixed set of test audio files, together with a render request and a manifest that
 * describe them. One in-memory table of sources drives everything: each row is turned into audio,
 * written in its own sample format, and then described twice, once as a request track and once as
 * a manifest entry. Audio and JSON therefore agree as long as both keep reading the same row.
 */
#include "core/fixtures.h"

#include "core/contract.h"
#include "core/fileio.h"
#include "core/json_writer.h"
#include "core/wav.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace zuvo {

namespace {

// One channel's content: every listed frame gets the same amplitude. Each index must be below the
// owning Source's `frames`, because impulse_audio writes to it unchecked.
struct Impulses {
    float amplitude;
    std::vector<std::size_t> frames;
};

struct Source {
    const char* id;
    const char* file;
    const char* role;
    std::int64_t start_sample;
    std::uint32_t rate;
    std::size_t frames;
    int bits; // 0: 32-bit float
    std::vector<Impulses> channels;
};

// Rounding keeps a product that lands just under a whole number from losing a frame; 0.2 s at
// 48000 gives 9600.
std::size_t at_seconds(double seconds, std::uint32_t rate) {
    return static_cast<std::size_t>(std::round(seconds * rate));
}

std::vector<Source> sources() {
    return {
        {"dialog", "dialog_44k1_mono_pcm24.wav", "dialogue", 0, 44100, 132300, 24,
         {{0.8f, {11025, 22050, 44100, 121275}}}},
        {"music", "music_96k_stereo_f32.wav", "music", 24000, 96000, 192000, 0,
         {{0.8f, {9600, 57600, 144000}}, {0.6f, {28800, 86400, 172800}}}},
        {"sfx", "sfx_48k_mono_pcm16.wav", "sfx", -4800, 48000, 48000, 16,
         {{0.9f, {at_seconds(0.2, 48000), at_seconds(0.55, 48000)}}}},
    };
}

Audio impulse_audio(const Source& s) {
    Audio a;
    a.rate = s.rate;
    for (const auto& ch : s.channels) {
        std::vector<float> samples(s.frames, 0.0f);
        for (std::size_t f : ch.frames) samples[f] = ch.amplitude;
        a.channels.push_back(std::move(samples));
    }
    return a;
}

// The role is compared through std::string because two `const char*` would be compared by address.
// Only the dialogue track spells out gain and mute; the others leave those keys out.
JsonValue track_entry(const Source& s, const std::string& path) {
    JsonValue t;
    if (s.role == std::string("dialogue")) {
        t.set("gain_db", 0.0);
        t.set("mute", false);
    }
    t.set("id", s.id);
    t.set("path", path);
    t.set("role", s.role);
    t.set("start_sample", s.start_sample);
    return t;
}

// Impulse frames are keyed by channel index as text ("0", "1"). Starting from an explicit object
// makes a source without channels print `{}` and not null.
JsonValue manifest_entry(const Source& s) {
    JsonValue impulses = JsonValue::object();
    for (std::size_t c = 0; c < s.channels.size(); ++c) {
        JsonValue frames = JsonValue::array();
        for (std::size_t f : s.channels[c].frames) frames.push(std::uint64_t{f});
        impulses.set(std::to_string(c), frames);
    }
    JsonValue m;
    m.set("channels", std::uint64_t{s.channels.size()});
    m.set("frames", std::uint64_t{s.frames});
    m.set("id", s.id);
    m.set("impulses", impulses);
    m.set("rate", s.rate);
    m.set("start_sample", s.start_sample);
    return m;
}

Status write_constant(const std::filesystem::path& path, std::size_t frames) {
    Audio a;
    a.rate = 44100;
    a.channels.emplace_back(frames, 0.1f);
    return write_wav_f32(path, a);
}

} // namespace

Status write_fixtures(const std::filesystem::path& dir) {
    ZUVO_TRY(create_folders(dir));

    JsonValue tracks = JsonValue::array();
    JsonValue manifest = JsonValue::array();
    for (const Source& s : sources()) {
        const std::filesystem::path path = dir / s.file;
        const Audio audio = impulse_audio(s);
        // A `bits` of 0 selects the float writer; any other value is passed on as the integer
        // width.
        ZUVO_TRY(s.bits ? write_wav_int(path, audio, s.bits) : write_wav_f32(path, audio));
        tracks.push(track_entry(s, path.string()));
        manifest.push(manifest_entry(s));
    }

    JsonValue spec;
    spec.set("contract", kContractTag);
    spec.set("tracks", tracks);
    spec.sort_members();
    manifest.sort_members();
    ZUVO_TRY(write_text_file(dir / "spec_union.json", to_json_pretty(spec)));
    ZUVO_TRY(write_text_file(dir / "manifest.json", to_json_pretty(manifest)));

    ZUVO_TRY(write_constant(dir / "len_44100.wav", 44100));
    ZUVO_TRY(write_constant(dir / "len_44101.wav", 44101));
    ZUVO_TRY(write_constant(dir / "len_1.wav", 1));
    return {};
}

} // namespace zuvo
