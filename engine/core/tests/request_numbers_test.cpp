// Requests whose numbers lie at and beyond every limit, rendered whole. This
// program is built with the address, undefined-behaviour and
// float-cast-overflow sanitizers, any finding fatal: a conversion that
// overflows fails it even when the render's result looks right.

#include "core/contract.h"
#include "core/saturate.h"
#include "core/timeline.h"
#include "core/wav.h"
#include "core/tests/render_sources.h"
#include "core/tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace zuvo {
namespace {

// Runs one table of doubles through three integer types. Fractions are dropped toward zero, a
// value outside a type's range takes the nearest limit of that type, and NaN becomes 0.
TEST(SaturateCast, EveryDoubleHasAnInteger) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto u64max = std::numeric_limits<std::uint64_t>::max();
    constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
    constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        double value;
        std::uint64_t as_u64;
        std::int64_t as_i64;
        std::int32_t as_i32;
    };
    // The rows sit on both sides of exact powers of two because the 64-bit maxima have no double
    // of their own: 2^64 - 1 rounds up to 2^64, which is already out of range. The largest double
    // below that is 2^64 - 2048, and it must still convert exactly. In the ducking row, 3.85e17 ms
    // times 48 samples per ms is about 1.848e19, just past 2^64 at about 1.845e19.
    const Case cases[] = {
        {0.0, 0, 0, 0},
        {2.9, 2, 2, 2},                        // truncates as a cast does
        {-2.9, 0, -2, -2},                     // below an unsigned range
        {1.8446744073709552e19, u64max, i64max, INT32_MAX}, // 2^64
        {1.8446744073709550e19, 18446744073709549568u, i64max, INT32_MAX}, // just below 2^64
        {9.2233720368547758e18, 9223372036854775808u, i64max, INT32_MAX}, // 2^63
        {-9.2233720368547758e18, 0, i64min, INT32_MIN},
        {2147483647.9, 2147483647, 2147483647, INT32_MAX},
        {-2147483649.0, 0, -2147483649, INT32_MIN},
        {3.85e17 * 48.0, u64max, i64max, INT32_MAX}, // a ducking hold in samples
        {inf, u64max, i64max, INT32_MAX},
        {-inf, 0, i64min, INT32_MIN},
        {nan, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saturate_cast<std::uint64_t>(c.value), c.as_u64) << c.value;
        EXPECT_EQ(saturate_cast<std::int64_t>(c.value), c.as_i64) << c.value;
        EXPECT_EQ(saturate_cast<std::int32_t>(c.value), c.as_i32) << c.value;
    }
}

class RequestNumbers : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string dialogue, music;

    void SetUp() override {
        // Speech-like dialogue: 1 kHz bursts 30 dB above a quiet floor.
        Audio speech;
        speech.rate = 48000;
        speech.channels.resize(1);
        // Bursts and gaps last 14400 samples (300 ms), so the 144000 samples hold ten blocks, of
        // which the five even ones are loud. The ducking test counts on those five. A block is
        // also 300 whole periods of 48 samples, so the level changes at a zero crossing.
        for (std::size_t k = 0; k < 48000 * 3; ++k) {
            const bool burst = (k / 14400) % 2 == 0;
            const double level = burst ? 0.3 : 0.01;
            speech.channels[0].push_back(static_cast<float>(level * std::sin(2 * std::numbers::pi * k / 48.0)));
        }
        dialogue = test::write_source(dir.path() / "dlg.wav", speech);
        Audio tone;
        tone.rate = 44100;
        // A constant 0.2 in two channels at 44.1 kHz, so the music differs from the dialogue in
        // both rate and channel count.
        tone.channels.assign(2, std::vector<float>(44100 * 3, 0.2f));
        music = test::write_source(dir.path() / "mus.wav", tone);
    }

    // The render's report, or the error's message.
    std::string render_text(const std::string& dialogue_extra, const std::string& master) {
        // dialogue_extra lands straight after the role, so it must be empty or begin with a comma;
        // master must be a complete JSON object.
        const std::string text = R"({"contract":"zuvo.contract/0","tracks":[{"id":"d","path":")" + dialogue +
                                 R"(","role":"dialogue")" + dialogue_extra + R"(},{"id":"m","path":")" + music +
                                 R"(","role":"music"}],"master":)" + master + "}";
        auto request = read_request(text);
        if (!request) return "request: " + request.error().message;
        const CancelToken cancel;
        auto out = render(*request, cancel, [](const Progress&) {});
        if (!out) return "render: " + out.error().message;
        // A render without a ducking count reads as 0, so rows that ask for no ducking can still
        // be compared as text.
        return "ducking segments " + std::to_string(out->report.master->ducking_segments.value_or(0));
    }
};

TEST_F(RequestNumbers, DuckingTimesBeyondAnyLength) {
    // The baseline with default times must give 5 first; otherwise the same 5 in the loop would
    // say nothing about the extreme times.
    ASSERT_EQ(render_text("", R"({"ducking":{}})"), "ducking segments 5") << "the dialogue reads as speech";
    // The last two values are finite as doubles but beyond the float range, which ends near
    // 3.4028235e38. The count stays at 5 even where a hold would bridge the 300 ms gaps between
    // bursts.
    for (const char* time : {"3.85e17", "1e30", "3.4028234e38", "1e39", "-1e39"}) {
        for (const char* field : {"attack_ms", "hold_ms", "release_ms"}) {
            const std::string ducking = std::string(R"({"ducking":{")") + field + "\":" + time + "}}";
            EXPECT_EQ(render_text("", ducking), "ducking segments 5") << field << " " << time;
        }
    }
}

TEST_F(RequestNumbers, EveryOtherNumberAtItsLimits) {
    // Each row renders or fails with a clean error; the sanitizers judge the
    // arithmetic on the way.
    const std::string big = "1e39", small = "-1e39";
    struct Row {
        std::string track, master, outcome;
    };
    // No outcome starts with "request: ", so these numbers all pass the reader and a failure comes
    // from the render, whose message names the stage that met non-finite samples: the mix, the
    // chain or the master. In the trim row, start plus length would wrap in 64 bits to 2^64 - 2.
    const Row rows[] = {
        {R"(,"gain_db":)" + big + R"(,"pan":)" + small, "{}", "render: valori non-finite în mix"},
        {R"(,"fade_in":18446744073709551615,"fade_out":18446744073709551615)", "{}", "ducking segments 0"},
        {R"(,"trim_start":18446744073709551615,"trim_len":18446744073709551615)", "{}", "ducking segments 0"},
        {R"(,"chain":{"enabled":true,"clean":"custom","clean_atten_db":)" + big + "}", "{}", "ducking segments 0"},
        {R"(,"chain":{"enabled":true,"highpass_hz":)" + big + R"(,"voice_space_db":)" + big + R"(,"eq_hz":)" + big +
             R"(,"eq_q":)" + small + R"(,"peak_ceiling_db":)" + small + "}",
         "{}", "render: valori non-finite după lanț"},
        {R"(,"chain":{"enabled":true,"compressor":{"threshold_db":)" + small + R"(,"ratio":)" + big +
             R"(,"attack_ms":)" + big + R"(,"release_ms":)" + small + R"(,"knee_db":)" + big + "}}",
         "{}", "render: valori non-finite după lanț"},
        {"",
         R"({"ducking":{"depth_db":)" + small + R"(},"balance":{"music_vs_dialogue_lu":)" + big +
             R"(,"sfx_vs_dialogue_lu":)" + small + R"(},"target_lufs":)" + big + R"(,"max_boost_db":)" + big +
             R"(,"max_limiter_gr_db":)" + big + "}",
         "render: valori non-finite după master"},
        {"", R"({"target_lufs":)" + small + R"(,"true_peak_ceiling_db":)" + small + "}", "ducking segments 0"},
        {"", R"({"true_peak_ceiling_db":)" + big + "}", "ducking segments 0"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(render_text(row.track, row.master), row.outcome) << row.track << " " << row.master;
}

} // namespace
} // namespace zuvo
