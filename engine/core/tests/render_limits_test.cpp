#include "core/render_limits.h"

#include "core/tests/render_sources.h"
#include "core/tests/temp_dir.h"
#include "core/wav.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace zuvo {
namespace {

using test::render_request;
using test::track_spec;

// The timeline ends at 2^63 - 1: a track ends on it at the latest, and no
// interval is longer.
TEST(RenderLimits, TheTimelineHoldsEveryTrackAndTheInterval) {
    struct Case {
        const char* why;
        std::vector<std::int64_t> starts;
        std::uint64_t length; // of every track
        std::optional<std::pair<std::int64_t, std::uint64_t>> interval;
        std::optional<std::string> refused_track; // none: accepted; "": refused without a track
    };
    const Case cases[] = {
        {"ends on the last position", {INT64_MAX - 99}, 100, std::nullopt, std::nullopt},
        {"ends past it", {0, INT64_MAX - 98}, 100, std::nullopt, "t1"},
        {"starts on the first position", {INT64_MIN}, 100, std::nullopt, std::nullopt},
        {"spans just the longest interval", {INT64_MIN, -101}, 100, std::nullopt, std::nullopt},
        {"spans more", {-100, INT64_MIN}, 101, std::nullopt, "t1"},
        {"the furthest from the origin is named", {INT64_MIN + 5, INT64_MAX - 200}, 100, std::nullopt, "t0"},
        {"an interval within", {0}, 100, std::pair{INT64_MIN, std::uint64_t{INT64_MAX}}, std::nullopt},
        {"an interval past the end", {0}, 100, std::pair{INT64_MAX - 5, std::uint64_t{7}}, ""},
        {"an interval too long", {0}, 100, std::pair{INT64_MIN, std::uint64_t{INT64_MAX} + 1}, ""},
    };
    for (const Case& c : cases) {
        std::vector<TrackSpec> tracks;
        for (std::size_t i = 0; i < c.starts.size(); ++i)
            tracks.push_back(track_spec("t" + std::to_string(i), "/none.wav", c.starts[i]));
        RenderRequest request = render_request(tracks);
        if (c.interval) {
            request.interval_start = c.interval->first;
            request.interval_len = c.interval->second;
        }
        const Status checked = check_timeline(request, std::vector<std::uint64_t>(tracks.size(), c.length));
        EXPECT_EQ(checked.ok(), !c.refused_track) << c.why;
        if (checked.ok() || !c.refused_track)
            continue;
        EXPECT_EQ(checked.error().code, ErrorCode::E_INTERVAL) << c.why;
        EXPECT_EQ(checked.error().reason, ErrorReason::OutOfRange) << c.why;
        EXPECT_EQ(checked.error().track.value_or(""), *c.refused_track) << c.why;
    }
}

// How many stereo buffers of the interval the render holds, and the
// longest interval that memory fits with them.
TEST(RenderLimits, MemoryForTheMixBuffers) {
    RenderRequest request = render_request({track_spec("a", "/a.wav"), track_spec("b", "/b.wav")});
    request.tracks[1].mute = true;
    EXPECT_EQ(mix_buffers(request, false), 1u + 2u + 1u); // the mix, two stems, a muted copy
    EXPECT_EQ(mix_buffers(request, true), 2u);            // the mix and one stem at a time
    request.master = MasterSpec{};
    EXPECT_EQ(mix_buffers(request, true), 3u); // and the master bus's gains
    request.master->enabled = false;
    EXPECT_EQ(mix_buffers(request, true), 2u);

    // 3 buffers of 2 channels of 4 bytes: 24 bytes a frame; 2400 bytes hold 100.
    EXPECT_TRUE(check_fits(100, 3, 2400).ok());
    const Status refused = check_fits(101, 3, 2400);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, ErrorCode::E_INTERVAL);
    EXPECT_EQ(refused.error().message, "interval prea lung: 101 eșantioane nu încap în memorie");
    EXPECT_EQ(refused.error().reason, ErrorReason::TooLong);
    EXPECT_EQ(refused.error().max_samples, 100u);
}

// A render whose mix fits a WAV file but not memory is refused before its
// work with the longest mix memory holds; one that fits goes on.
TEST(RenderLimits, CheckedFromTheHeaders) {
    const test::TempDir dir;
    Audio second;
    second.rate = 48000;
    second.channels = {std::vector<float>(48000, 0.25f)};
    const std::string source = test::write_source(dir.path() / "a.wav", second);
    RenderRequest request = render_request({track_spec("a", source), track_spec("b", source, 48000 * 60)});
    // 61 s in files with a master bus: 3 buffers of 8 bytes a frame.
    const std::uint64_t frames = 61 * 48000;
    request.master = MasterSpec{};
    EXPECT_TRUE(check_render_limits(RenderPlan::make(request), true, "/x/mix.wav", frames * 24).ok());
    const Status refused = check_render_limits(RenderPlan::make(request), true, "/x/mix.wav", frames * 24 - 1);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().reason, ErrorReason::TooLong);
    EXPECT_EQ(refused.error().max_samples, frames - 1);
    EXPECT_EQ(max_f32_frames(2), 536870904u); // (2^32 - 1 - 60) / 8: the RIFF length is 32 bits
}

// A track's reading is judged by the source frames it reads: a second of a
// minute-long source fits memory that the whole minute does not, and a track
// that uses the whole minute is refused with the samples it would read.
TEST(RenderLimits, AReadingIsJudgedByTheFramesItReads) {
    const test::TempDir dir;
    Audio minute;
    minute.rate = 48000;
    minute.channels = {std::vector<float>(60 * 48000, 0.25f)};
    const std::string source = test::write_source(dir.path() / "minute.wav", minute);
    TrackSpec second = track_spec("second", source);
    second.trim_start = 30 * 48000;
    second.trim_len = 48000;
    // The mix and its one stem: 2 buffers of 8 bytes a frame, 768000 bytes;
    // the second's reading, 192004 bytes.
    constexpr std::uint64_t kMemory = 1 << 20;
    EXPECT_TRUE(check_render_limits(RenderPlan::make(render_request({second})), false, "/x/mix.wav", kMemory).ok());

    RenderRequest whole = render_request({track_spec("whole", source)});
    whole.interval_start = 0;
    whole.interval_len = 48000;
    const Status refused = check_render_limits(RenderPlan::make(whole), false, "/x/mix.wav", kMemory);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, ErrorCode::E_IO);
    EXPECT_EQ(refused.error().message, "memorie insuficientă pentru 2880000 eșantioane");
    EXPECT_EQ(refused.error().reason, ErrorReason::TooLong);
    EXPECT_EQ(refused.error().track, "whole");
}

} // namespace
} // namespace zuvo
