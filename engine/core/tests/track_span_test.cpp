// What a track reads of its source: the window of its trim (and of its
// chain's context), the source frames around it, and renders of those that
// sound as the same frames cut from the whole source.

#include "core/track_span.h"

#include "core/tests/render_sources.h"
#include "core/tests/temp_dir.h"
#include "core/timeline.h"
#include "core/wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace zuvo {
namespace {

namespace fs = std::filesystem;
using test::render_request;

TEST(TrackWindow, TheTrimWidenedByTheContextWithinTheTrack) {
    struct Case {
        const char* why;
        std::uint64_t converted, trim_start;
        std::optional<std::uint64_t> trim_len;
        std::uint64_t before, after;
        std::uint64_t first, count;
    };
    const Case cases[] = {
        {"no trim: the whole track", 1000, 0, std::nullopt, 0, 0, 0, 1000},
        {"a trim", 1000, 100, 200, 0, 0, 100, 200},
        {"to the end", 1000, 100, std::nullopt, 0, 0, 100, 900},
        {"a length past the end", 1000, 900, 500, 0, 0, 900, 100},
        {"context on both sides", 1000, 400, 100, 50, 20, 350, 170},
        {"context cut by the start", 1000, 30, 100, 50, 20, 0, 150},
        {"context cut by the end", 1000, 900, 90, 50, 20, 850, 150},
        {"nothing kept reads nothing", 1000, 100, 0, 50, 20, 100, 0},
        {"a trim past the end", 1000, 5000, 10, 50, 20, 1000, 0},
        {"an empty track", 0, 0, std::nullopt, 50, 20, 0, 0},
    };
    for (const Case& c : cases) {
        const TrackWindow w = track_window(c.converted, c.trim_start, c.trim_len, c.before, c.after);
        EXPECT_EQ(w.first, c.first) << c.why;
        EXPECT_EQ(w.count, c.count) << c.why;
    }
}

class TrackSpans : public ::testing::Test {
protected:
    test::TempDir temp;

    // Noise of `frames` frames on `channels` channels.
    std::string noise(const std::string& name, std::size_t frames, std::size_t channels, std::uint32_t rate) {
        Audio audio;
        audio.rate = rate;
        std::uint32_t seed = rate + static_cast<std::uint32_t>(channels);
        for (std::size_t c = 0; c < channels; ++c) {
            std::vector<float> samples(frames);
            for (float& v : samples) {
                seed = seed * 1664525u + 1013904223u;
                v = 0.5f * (float(seed >> 8) / float(1u << 24) - 0.5f);
            }
            audio.channels.push_back(std::move(samples));
        }
        return test::write_source(temp.path() / name, audio);
    }

    static TrackSpec track(const std::string& id, const std::string& path, std::uint32_t channel) {
        TrackSpec t = test::track_spec(id, path, 0, Role::Sfx);
        t.channel = channel;
        return t;
    }

    static TrackSpec trimmed(TrackSpec t, std::uint64_t start, std::uint64_t length) {
        t.trim_start = start;
        t.trim_len = length;
        t.start_sample = static_cast<std::int64_t>(start);
        return t;
    }

    static Result<RenderOutput> run(const RenderRequest& r) {
        return render(r, CancelToken{}, [](const Progress&) {});
    }

    // The frames [first, first + count) of the left side of a stem, placed
    // at `at` in the interval.
    static std::vector<float> frames(const Audio& stem, std::uint64_t at, std::uint64_t count) {
        const auto& left = stem.channels[0];
        return {left.begin() + static_cast<std::ptrdiff_t>(at), left.begin() + static_cast<std::ptrdiff_t>(at + count)};
    }
};

// Tracks trimmed to a part of a long source read that part alone, and give
// bit for bit the frames that cutting it out of the whole source's
// conversion gives: at the project rate and at others, alone and sharing
// the reading of their file with other tracks, up to the source's end.
TEST_F(TrackSpans, ATrimmedTrackSoundsAsTheSameFramesCutFromTheWholeSource) {
    for (std::uint32_t rate : {48000u, 44100u, 96000u, 22050u}) {
        SCOPED_TRACE(rate);
        const std::string file = noise("noise" + std::to_string(rate) + ".wav", rate * 3, 4, rate);
        const auto whole = run(render_request({track("c1", file, 1), track("c2", file, 2)}));
        ASSERT_TRUE(whole.ok()) << whole.error().message;
        const std::uint64_t length = whole->report.interval_samples; // 144000
        // Two tracks of one clip on channels 1 and 2 share a reading; a later
        // part of channel 1 runs to the end of the source.
        const RenderRequest parts = render_request({trimmed(track("a", file, 1), 30001, 20000),
                                                    trimmed(track("b", file, 2), 30001, 20000),
                                                    trimmed(track("end", file, 1), length - 7000, 7000)});
        const auto cut = run(parts);
        ASSERT_TRUE(cut.ok()) << cut.error().message;
        ASSERT_EQ(cut->report.interval_start, 30001);
        const struct {
            std::size_t part, whole;
            std::uint64_t first, count;
        } checks[] = {{0, 0, 30001, 20000}, {1, 1, 30001, 20000}, {2, 0, length - 7000, 7000}};
        for (const auto& c : checks) {
            EXPECT_TRUE(frames(cut->stems[c.part].second, c.first - 30001, c.count) ==
                        frames(whole->stems[c.whole].second, c.first, c.count))
                << cut->stems[c.part].first;
            const TrackReport& a = cut->report.tracks[c.part];
            const TrackReport& b = whole->report.tracks[c.whole];
            EXPECT_EQ(a.source_frames, b.source_frames);
            EXPECT_EQ(a.resampled_frames, c.count);
            EXPECT_EQ(a.resampler_delay_compensated, b.resampler_delay_compensated);
            EXPECT_EQ(a.length_adjust, b.length_adjust);
        }
    }
}

// A track whose chain runs is processed over its trim and a context around
// it, so that its filters and dynamics have settled where the trim begins:
// its frames are the whole track's processed frames but for the rounding of
// a state reached another way. The chain's cache keeps each window apart.
TEST_F(TrackSpans, AChainRunsOverItsTrimWithItsContextAndIsCachedByWindow) {
    const std::uint32_t rate = 44100;
    const std::string file = noise("long.wav", rate * 20, 1, rate);
    const auto chained = [&](const std::string& id) {
        TrackSpec t = test::track_spec(id, file, 0, Role::Dialogue);
        t.chain = ChainSpec{};
        t.chain->enabled = true;
        t.chain->highpass_hz = 80.0f;
        t.chain->compressor = CompressorSpec{-30.0f, 3.0f, 5.0f, 100.0f, 6.0f};
        t.chain->peak_ceiling_db = -6.0f;
        return t;
    };
    const auto whole = run(render_request({chained("whole")}));
    ASSERT_TRUE(whole.ok()) << whole.error().message;
    const std::vector<float>& all = whole->stems[0].second.channels[0];

    const std::string cache = (temp.path() / "cache").string();
    fs::create_directories(cache);
    // The first two windows are as long as each other, at other places.
    for (const std::uint64_t start :
         {std::uint64_t{480000}, std::uint64_t{600000}, std::uint64_t{24000}, std::uint64_t{912000}}) {
        SCOPED_TRACE(start);
        const std::uint64_t count = 48000;
        RenderRequest excerpt = render_request({trimmed(chained("part"), start, count)});
        excerpt.cache_dir = cache;
        for (const bool again : {false, true}) {
            const auto cut = run(excerpt);
            ASSERT_TRUE(cut.ok()) << cut.error().message;
            ASSERT_TRUE(cut->report.tracks[0].chain);
            EXPECT_EQ(cut->report.tracks[0].chain->cache_hit, again) << "each window its own entry";
            const std::vector<float> got = frames(cut->stems[0].second, 0, count);
            double worst = 0.0;
            for (std::size_t k = 0; k < count; ++k)
                worst = std::max(worst, std::fabs(double(got[k]) - double(all[start + k])));
            EXPECT_LT(worst, 1e-5);
        }
    }
}

} // namespace
} // namespace zuvo
