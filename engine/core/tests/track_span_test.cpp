// What a track reads of its source: the window of its trim, the source
// frames around it, and renders of those that sound as the same frames cut
// from the whole source; a track with a clean-up chain sounds as its chain
// run over the whole source, wherever it is cut.

#include "core/track_span.h"

#include "core/tests/render_sources.h"
#include "core/tests/speech_fixture.h"
#include "core/tests/temp_dir.h"
#include "core/timeline.h"
#include "core/render_plan.h"
#include "core/wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zuvo {
namespace {

namespace fs = std::filesystem;
using test::render_request;

TEST(TrackWindow, WhatTheTrimKeepsWithinTheTrack) {
    struct Case {
        const char* why;
        std::uint64_t converted, trim_start;
        std::optional<std::uint64_t> trim_len;
        std::uint64_t first, count;
    };
    const Case cases[] = {
        {"no trim: the whole track", 1000, 0, std::nullopt, 0, 1000},
        {"a trim", 1000, 100, 200, 100, 200},
        {"to the end", 1000, 100, std::nullopt, 100, 900},
        {"a length past the end", 1000, 900, 500, 900, 100},
        {"nothing kept reads nothing", 1000, 100, 0, 100, 0},
        {"a trim past the end", 1000, 5000, 10, 1000, 0},
        {"an empty track", 0, 0, std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        const TrackWindow w = track_window(c.converted, c.trim_start, c.trim_len);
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

// Tracks without a chain read each file once where their parts are equal,
// overlap or meet, with the channels they select together; parts apart,
// other files and tracks whose chain runs read on their own.
TEST_F(TrackSpans, TracksOfOneFileWhosePartsOverlapAreEqualOrMeetReadItOnce) {
    const std::string file = noise("four.wav", 48000, 4, 48000);
    const std::string other = noise("other.wav", 48000, 1, 48000);
    const auto part = [&](const std::string& id, std::uint32_t channel, std::uint64_t start, std::uint64_t length,
                          const std::string& path = {}) {
        return trimmed(track(id, path.empty() ? file : path, channel), start, length);
    };
    TrackSpec cleaned = part("cleaned", 0, 0, 1000);
    cleaned.chain = ChainSpec{};
    cleaned.chain->enabled = true;
    cleaned.chain->highpass_hz = 80.0f;
    TrackSpec whole = trimmed(track("whole", other, 0), 0, 500);
    whole.channel.reset();
    struct Case {
        const char* why;
        std::vector<TrackSpec> tracks;
        std::vector<std::vector<std::size_t>> readings;
        std::vector<std::vector<std::uint32_t>> channels;
    };
    const Case cases[] = {
        {"equal parts", {part("a", 1, 1000, 500), part("b", 2, 1000, 500)}, {{0, 1}}, {{1, 2}}},
        {"overlapping parts", {part("a", 1, 1000, 500), part("b", 1, 1200, 900)}, {{0, 1}}, {{1}}},
        {"parts that meet", {part("a", 3, 1500, 500), part("b", 0, 1000, 500)}, {{0, 1}}, {{0, 3}}},
        {"one within another", {part("a", 0, 0, 9000), part("b", 2, 100, 10), part("c", 0, 8000, 10)},
         {{0, 1, 2}}, {{0, 2}}},
        {"parts apart", {part("a", 0, 0, 500), part("b", 0, 501, 500)}, {{0}, {1}}, {{0}, {0}}},
        {"another file", {part("a", 0, 0, 500), whole}, {{0}, {1}}, {{0}, {0}}},
        {"a chain reads its source alone", {part("a", 0, 0, 500), cleaned}, {{0}}, {{0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const RenderRequest request = render_request(c.tracks);
        const RenderPlan plan = RenderPlan::make(request);
        ASSERT_TRUE(plan.spans().ok());
        const std::vector<SharedReading>& readings = plan.readings();
        ASSERT_EQ(readings.size(), c.readings.size());
        std::vector<std::optional<std::size_t>> reading_of(c.tracks.size());
        for (std::size_t r = 0; r < readings.size(); ++r) {
            EXPECT_EQ(readings[r].tracks, c.readings[r]);
            std::vector<std::uint32_t> channels = readings[r].channels;
            std::sort(channels.begin(), channels.end());
            EXPECT_EQ(channels, c.channels[r]);
            for (std::size_t i : c.readings[r])
                reading_of[i] = r;
        }
        for (std::size_t i = 0; i < c.tracks.size(); ++i)
            EXPECT_EQ(plan.reading_of(i), reading_of[i]) << c.tracks[i].id;
        // Each track sounds as its part of the whole source.
        const auto got = run(request);
        ASSERT_TRUE(got.ok()) << got.error().message;
        for (std::size_t i = 0; i < c.tracks.size(); ++i) {
            if (c.tracks[i].chain)
                continue;
            TrackSpec alone = c.tracks[i];
            alone.trim_start = 0;
            alone.trim_len.reset();
            const auto source = run(render_request({alone}));
            ASSERT_TRUE(source.ok());
            const std::uint64_t at = static_cast<std::uint64_t>(c.tracks[i].start_sample - got->report.interval_start);
            EXPECT_TRUE(frames(got->stems[i].second, at, *c.tracks[i].trim_len) ==
                        frames(source->stems[0].second, c.tracks[i].trim_start, *c.tracks[i].trim_len))
                << c.tracks[i].id;
        }
    }
}

// A track whose clean-up chain runs sounds as its chain run over the whole
// source and then cut, bit for bit, however it is cut: at the start, in the
// middle or at the end of a source of noisy speech, as two clips that meet
// or as one clip cut in ten, with the denoiser gentle, firm or in the full
// dialogue chain. One cache entry serves every clip of a source: a moved
// trim is answered from it.
TEST_F(TrackSpans, AChainSoundsAsOverTheWholeSourceWhereverTheTrackIsCut) {
    testing::MediaFolder media;
    auto speech = media.speech("Every clip of a recording sounds the same wherever the editor cuts it. "
                               "The noise goes, the voice stays, and a cut in the middle of a word is seamless. "
                               "Nothing here depends on where a part begins.");
    auto hiss = media.noise(20.0, "brownnoise");
    if (!speech || !hiss)
        GTEST_SKIP() << "espeak-ng or sox missing";
    // At 44.1 kHz, so that the chain runs over a converted source.
    constexpr std::uint32_t kRate = 44100;
    Audio noisy;
    noisy.rate = kRate;
    noisy.channels.assign(1, std::vector<float>(std::min(hiss->size(), std::size_t{16} * kRate)));
    for (std::size_t k = 0; k < noisy.channels[0].size(); ++k)
        noisy.channels[0][k] = 0.1f * (*hiss)[k] + (k < speech->size() ? (*speech)[k] : 0.0f);
    const std::string file = test::write_source(temp.path() / "noisy.wav", noisy);
    constexpr std::uint64_t S = 48000;

    const auto dialogue = [&](const std::string& id, const ChainSpec& chain, std::uint64_t start,
                              std::optional<std::uint64_t> length, std::int64_t at) {
        TrackSpec t = test::track_spec(id, file, at, Role::Dialogue);
        t.chain = chain;
        t.trim_start = start;
        t.trim_len = length;
        return t;
    };
    const auto chain_of = [](CleanMode clean, bool preset) {
        ChainSpec c;
        c.enabled = true;
        c.clean = clean;
        c.preset = preset;
        return c;
    };
    struct Setting {
        const char* name;
        ChainSpec chain;
    };
    const Setting settings[] = {{"gentle", chain_of(CleanMode::Gentle, false)},
                                {"firm", chain_of(CleanMode::Firm, false)},
                                {"dialogue chain", chain_of(CleanMode::Gentle, true)}};
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        const auto whole = run(render_request({dialogue("whole", setting.chain, 0, std::nullopt, 0)}));
        ASSERT_TRUE(whole.ok()) << whole.error().message;
        const Audio& all = whole->stems[0].second;
        const std::uint64_t end = whole->report.interval_samples;

        // With a cache, the clips from `hits_from` on find the first one's
        // entry (the layouts share one cache); without, -1.
        struct Layout {
            const char* name;
            std::vector<TrackSpec> clips;
            int hits_from;
        };
        std::vector<TrackSpec> ten;
        for (std::uint64_t k = 0; k < 10; ++k)
            ten.push_back(dialogue("c" + std::to_string(k), setting.chain, 4 * S + k * S, S,
                                   static_cast<std::int64_t>(k * S)));
        const std::string cache = (temp.path() / ("cache-" + std::string(setting.name))).string();
        const Layout layouts[] = {
            {"the start", {dialogue("a", setting.chain, 0, 3 * S, 0)}, -1},
            {"the middle", {dialogue("a", setting.chain, 8 * S + 123, 3 * S, 0)}, -1},
            {"the end", {dialogue("a", setting.chain, end - 3 * S, std::nullopt, 0)}, -1},
            {"two clips that meet inside a word",
             {dialogue("a", setting.chain, 4 * S, 4 * S + 77, 0),
              dialogue("b", setting.chain, 8 * S + 77, 4 * S, static_cast<std::int64_t>(4 * S + 77))},
             1},
            {"one clip cut in ten", ten, 0},
            {"a trim moved by a tenth of a second", {dialogue("a", setting.chain, 4 * S + S / 10, 9 * S, 0)}, 0},
        };
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(layout.name);
            RenderRequest request = render_request(layout.clips);
            if (layout.hits_from >= 0)
                request.cache_dir = cache;
            const auto cut = run(request);
            ASSERT_TRUE(cut.ok()) << cut.error().message;
            for (std::size_t i = 0; i < layout.clips.size(); ++i) {
                const TrackSpec& clip = layout.clips[i];
                const std::uint64_t length = cut->report.tracks[i].resampled_frames;
                const auto at = static_cast<std::uint64_t>(clip.start_sample - cut->report.interval_start);
                EXPECT_TRUE(frames(cut->stems[i].second, at, length) == frames(all, clip.trim_start, length))
                    << clip.id;
                if (layout.hits_from >= 0) {
                    EXPECT_EQ(cut->report.tracks[i].chain->cache_hit, static_cast<int>(i) >= layout.hits_from)
                        << clip.id << ": one entry for every clip of the source";
                }
            }
        }
    }
}

} // namespace
} // namespace zuvo
