/*
 * Renders short generated sound files and checks the mix, stems, report, warnings, errors and
 * progress lines against figures worked out by hand. The fixture holds a temporary folder, writes
 * sources whose samples follow a formula and gathers the events of a render, so an expected sample
 * is the formula's value times the track's gains. Plain cases go through run; tests that need
 * options, such as an outputs writer, a worker count or a fixed clock, call render with their own
 * callbacks. Positions and lengths on the timeline are samples at 48000 Hz and may be negative for
 * a start.
 */
#include "core/timeline.h"

#include "core/loudness.h"
#include "core/source.h"
#include "core/wav.h"
#include "core/tests/temp_dir.h"
#include "core/tests/render_sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <new>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace zuvo {
namespace {

namespace fs = std::filesystem;
using test::render_request;

// GoogleTest builds a new fixture for each test, so folders, caches and events do not carry over
// from one to the next.
class Timeline : public ::testing::Test {
protected:
    test::TempDir temp;
    // Initialised from temp, so it must stay declared after it.
    const fs::path dir = temp.path();

    // A file whose sample k of channel c is (c + 1) * 0.001 * (k % 100 + 1).
    std::string write(const std::string& name, std::size_t frames, std::size_t channels = 1,
                      std::uint32_t rate = 48000) {
        Audio audio;
        audio.rate = rate;
        for (std::size_t c = 0; c < channels; ++c) {
            std::vector<float> samples(frames);
            for (std::size_t k = 0; k < frames; ++k)
                samples[k] = value(c, k);
            audio.channels.push_back(std::move(samples));
        }
        return test::write_source(dir / name, audio);
    }

    // The ramp repeats every 100 frames and never reaches zero, so a 0.0f in a result means
    // silence. Frames 100 apart look the same: value(0, 95999) is 0.001 * 100 = 0.1, and value(1,
    // 7) is 2 * 0.001 * 8 = 0.016.
    static float value(std::size_t channel, std::size_t k) {
        return static_cast<float>(channel + 1) * 0.001f * static_cast<float>(k % 100 + 1);
    }

    static TrackSpec track(const std::string& id, const std::string& path, std::int64_t start = 0) {
        return test::track_spec(id, path, start, Role::Sfx);
    }

    // Filled by run even when the render fails, which lets a test see how far a refused request
    // got.
    std::vector<std::string> events;
    Result<RenderOutput> run(const RenderRequest& r, CancelToken cancel = {}) {
        return test::render_recording(r, events, cancel);
    }
};

TEST_F(Timeline, UnionOfTwoTracksAndTheEventOrder) {
    auto a = write("a.wav", 48000);
    auto b = write("b.wav", 96000, 2);
    auto out = run(render_request({track("a", a, 0), track("b", b, 48000)}));
    ASSERT_TRUE(out.ok()) << out.error().message;
    const RenderReport& r = out->report;
    EXPECT_EQ(r.interval_start, 0);
    // Track a covers 0 to 48000 and b covers 48000 to 144000, so the union is 144000 samples, or 3
    // seconds. The padding is what a track leaves silent in it: 48000 before b and 96000 after a.
    EXPECT_EQ(r.interval_samples, 144000u);
    EXPECT_TRUE(r.interval_defaulted_to_union);
    EXPECT_EQ(r.duration_seconds, 3.0);
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_FALSE(r.master);
    ASSERT_EQ(r.tracks.size(), 2u);
    EXPECT_EQ(r.tracks[1].source_channels, 2u);
    EXPECT_EQ(r.tracks[1].source_frames, 96000u);
    EXPECT_EQ(r.tracks[1].padded_silence, 48000u);
    EXPECT_EQ(r.tracks[0].padded_silence, 96000u);
    EXPECT_EQ(r.tracks[1].alignment_residual_samples, 0.0);
    // Loading is told track by track in index order, and placing starts only after both are
    // loaded. The resample phase is told even though the sources are already at 48000 Hz. The
    // percents do not appear in this list.
    const std::vector<std::string> expected = {
        R"({"event":"started","tracks":2})",
        R"({"event":"track","index":0,"id":"a","phase":"read"})",
        R"({"event":"track","index":0,"id":"a","phase":"resample"})",
        R"({"event":"track","index":1,"id":"b","phase":"read"})",
        R"({"event":"track","index":1,"id":"b","phase":"resample"})",
        R"({"event":"track","index":0,"id":"a","phase":"place"})",
        R"({"event":"track","index":1,"id":"b","phase":"place"})",
        R"({"event":"finished","samples":144000})",
    };
    EXPECT_EQ(events, expected);
    // Mono feeds both sides; the stereo track keeps its sides.
    EXPECT_EQ(out->mix.channels[0][10], value(0, 10));
    EXPECT_EQ(out->mix.channels[1][10], value(0, 10));
    EXPECT_EQ(out->mix.channels[0][48000 + 7], value(0, 7));
    EXPECT_EQ(out->mix.channels[1][48000 + 7], value(1, 7));
    // The last mix sample is b's last frame, 143999 - 48000 = 95999. b is the second track, yet
    // its left side carries channel 0 of its own file.
    EXPECT_EQ(out->mix.channels[0][143999], value(0, 95999));
    ASSERT_EQ(out->stems.size(), 2u);
    EXPECT_EQ(out->stems[0].first, "a");
    // A stem spans the whole interval, so a's stem goes on as zeros from the sample after its last
    // frame.
    EXPECT_EQ(out->stems[0].second.channels[0][48000], 0.0f);
    EXPECT_TRUE(r.mix_levels.sample_peak_dbfs);
}

TEST_F(Timeline, ExplicitIntervalClipsPadsAndWarns) {
    auto a = write("a.wav", 1000);
    // Against the interval -100 to 900, head covers -300 to 700 and loses 200 frames in front.
    // tail covers 800 to 1800, so 100 frames enter, 900 are clipped and 900 samples are padded.
    // before ends at -4000, and its 1000 frames count as clipped at the head.
    RenderRequest r = render_request({track("head", a, -300), track("tail", a, 800), track("before", a, -5000),
                               track("empty", a, 100)});
    // The trim starts past the 1000 frames of the file, which leaves the track without frames: it
    // is no error here, clips nothing and only earns the warning that it does not overlap.
    r.tracks[3].trim_start = 5000;
    r.interval_start = -100;
    r.interval_len = 1000; // -100 .. 900
    auto out = run(r);
    ASSERT_TRUE(out.ok()) << out.error().message;
    const auto& t = out->report.tracks;
    EXPECT_EQ(t[0].clipped_head, 200u);
    EXPECT_EQ(t[0].clipped_tail, 0u);
    EXPECT_EQ(t[1].clipped_head, 0u);
    EXPECT_EQ(t[1].clipped_tail, 900u);
    EXPECT_EQ(t[1].padded_silence, 900u);
    EXPECT_EQ(t[2].clipped_head, 1000u);
    EXPECT_EQ(t[2].padded_silence, 1000u);
    EXPECT_EQ(t[3].resampled_frames, 0u);
    EXPECT_EQ(t[3].clipped_head, 0u);
    EXPECT_EQ(t[3].clipped_tail, 0u);
    // Warnings come in track order, and a track that is clipped whole gets two, the clipping
    // first. The texts are compared in full, so a change of wording breaks this test.
    const std::vector<std::string> warnings = {
        "pista head: 200 eșantioane înainte și 0 după interval nu intră în mix",
        "pista tail: 0 eșantioane înainte și 900 după interval nu intră în mix",
        "pista before: 1000 eșantioane înainte și 0 după interval nu intră în mix",
        "pista before: nu se suprapune cu intervalul",
        "pista empty: nu se suprapune cu intervalul",
    };
    EXPECT_EQ(out->report.warnings, warnings);
    EXPECT_FALSE(out->report.interval_defaulted_to_union);
    // Mix sample i is timeline sample i - 100.
    EXPECT_EQ(out->mix.channels[0][0], value(0, 200));
    EXPECT_EQ(out->mix.channels[0][800], 0.0f); // timeline 700: head track ended
    // Timeline sample 800 is where tail starts, so mix sample 900 is its frame 0.
    EXPECT_EQ(out->mix.channels[0][900], value(0, 0));
    EXPECT_EQ(out->mix.channels[0][999], value(0, 99));
}

TEST_F(Timeline, GainPanAndMute) {
    auto a = write("a.wav", 100);
    RenderRequest r = render_request({track("loud", a), track("left", a), track("muted", a, 50)});
    r.tracks[0].gain_db = 6.0f;
    r.tracks[0].pan = 0.5f;
    r.tracks[1].pan = -1.0f;
    r.tracks[2].mute = true;
    r.tracks[2].gain_db = -6.0f;
    auto out = run(r);
    ASSERT_TRUE(out.ok()) << out.error().message;
    // The muted track runs from 50 to 150 and stretches the union by 50 samples beyond the other
    // two.
    EXPECT_EQ(out->report.interval_samples, 150u); // the muted track still counts
    // 6 dB is a factor of about 1.995. Panning lowers only the far side: at 0.5 the left is
    // multiplied by 1 - 0.5 = 0.5 and the right by 1, while at -1 the right is silent and the left
    // unchanged.
    const float g = std::pow(10.0f, 6.0f / 20.0f);
    for (std::size_t k : {0u, 49u, 99u}) {
        EXPECT_EQ(out->stems[0].second.channels[0][k], g * value(0, k) * 0.5f);
        EXPECT_EQ(out->stems[0].second.channels[1][k], g * value(0, k) * 1.0f);
        EXPECT_EQ(out->stems[1].second.channels[1][k], 0.0f);
        // The left sums both audible tracks; the right holds only the first, since the second is
        // panned fully left. The comparison is exact, so the order of the float operations
        // matters.
        EXPECT_EQ(out->mix.channels[0][k], g * value(0, k) * 0.5f + value(0, k));
        EXPECT_EQ(out->mix.channels[1][k], g * value(0, k));
    }
    EXPECT_EQ(out->mix.channels[0][120], 0.0f);
    for (float v : out->stems[2].second.channels[0])
        EXPECT_EQ(v, 0.0f);
    // Muting zeroes the track's stem and its part of the mix, but its sound is still handed over
    // apart, with gain applied. Sample 60 there is frame 10, as the track starts at 50.
    ASSERT_EQ(out->muted.size(), 1u);
    EXPECT_EQ(out->muted[0].first, "muted");
    EXPECT_EQ(out->muted[0].second.channels[1][60], std::pow(10.0f, -6.0f / 20.0f) * value(0, 10));
    EXPECT_EQ(out->report.tracks[2].padded_silence, 50u);
}

TEST_F(Timeline, FadesAndTrimsShowInReportAndSamples) {
    auto a = write("a.wav", 1000);
    RenderRequest r = render_request({track("a", a)});
    r.tracks[0].trim_start = 100;
    r.tracks[0].trim_len = 200;
    r.tracks[0].fade_in = 300;
    r.tracks[0].fade_out = 100;
    auto out = run(r);
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(out->report.tracks[0].resampled_frames, 200u);
    // The fades ask for 300 + 100 = 400 samples of the 200 left by the trim, so both shrink by 200
    // / 400, to 150 and 50. The report gives the lengths used and not those asked for.
    EXPECT_EQ(out->report.tracks[0].fade_in, 150u);
    EXPECT_EQ(out->report.tracks[0].fade_out, 50u);
    // The fade-in starts at exactly zero, and the fade-out reaches exactly zero on the last
    // sample.
    EXPECT_EQ(out->mix.channels[0][0], 0.0f);
    EXPECT_EQ(out->mix.channels[0][199], 0.0f);
    // The fade is a raised cosine: 10 samples into 150 the gain is about 0.011. Mix sample 10 is
    // source frame 110 because of the trim.
    double gain = 0.5 * (1 - std::cos(std::numbers::pi * 10 / 150));
    EXPECT_EQ(out->mix.channels[0][10], static_cast<float>(static_cast<double>(value(0, 110)) * gain));
}

TEST_F(Timeline, MixLevelsFollowTheMeters) {
    auto a = write("a.wav", 48000);
    auto out = run(render_request({track("a", a)}));
    ASSERT_TRUE(out.ok()) << out.error().message;
    const Levels want = loudness::measure_levels(out->mix.channels);
    EXPECT_EQ(out->report.mix_levels.integrated_lufs, want.integrated_lufs);
    EXPECT_EQ(out->report.mix_levels.true_peak_dbtp, want.true_peak_dbtp);
    EXPECT_EQ(out->report.mix_levels.sample_peak_dbfs, want.sample_peak_dbfs);
    // Guards the comparisons above, which would also pass if both sides were absent.
    EXPECT_TRUE(want.integrated_lufs && want.sample_peak_dbfs);

    // Silence measures nothing: every level is absent.
    RenderRequest quiet = render_request({track("a", a)});
    quiet.tracks[0].mute = true;
    auto silent = run(quiet);
    ASSERT_TRUE(silent.ok()) << silent.error().message;
    EXPECT_FALSE(silent->report.mix_levels.integrated_lufs);
    EXPECT_FALSE(silent->report.mix_levels.true_peak_dbtp);
    EXPECT_FALSE(silent->report.mix_levels.sample_peak_dbfs);
}

TEST_F(Timeline, OtherRatesAreConvertedFirst) {
    auto a = write("a.wav", 44100, 1, 44100);
    RenderRequest r = render_request({track("a", a, 100)});
    auto out = run(r);
    ASSERT_TRUE(out.ok()) << out.error().message;
    const TrackReport& t = out->report.tracks[0];
    EXPECT_EQ(t.source_rate, 44100u);
    EXPECT_EQ(t.source_frames, 44100u);
    // 44100 frames at 44100 Hz last one second, which is 48000 samples on the timeline. The
    // conversion changes the length only, and the track still starts at 100.
    EXPECT_EQ(t.resampled_frames, 48000u);
    // A union starts at its earliest track and not at zero.
    EXPECT_EQ(out->report.interval_start, 100);
    EXPECT_EQ(out->report.interval_samples, 48000u);
    EXPECT_EQ(events.at(2), R"({"event":"track","index":0,"id":"a","phase":"resample"})");
}

TEST_F(Timeline, ChainObjectsWithoutStages) {
    auto a = write("a.wav", 100);
    // The three tracks carry no chain, a chain with nothing set, and a chain with only the preset
    // flag. Just the last is reported, as bypassed.
    RenderRequest r = render_request({track("none", a), track("empty", a), track("preset", a)});
    r.tracks[1].chain = ChainSpec{};
    r.tracks[2].chain = ChainSpec{};
    r.tracks[2].chain->preset = true;
    auto out = run(r);
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_FALSE(out->report.tracks[0].chain);
    EXPECT_FALSE(out->report.tracks[1].chain);
    ASSERT_TRUE(out->report.tracks[2].chain);
    EXPECT_TRUE(out->report.tracks[2].chain->bypassed);
    int chain_events = 0;
    for (const auto& e : events)
        chain_events += e.find("\"chain\"") != std::string::npos;
    // Two events for one reported chain: the chain events cannot be counted from the reports.
    EXPECT_EQ(chain_events, 2);
}

TEST_F(Timeline, Refusals) {
    auto a = write("a.wav", 100);
    struct Case {
        const char* name;
        RenderRequest req;
        ErrorCode code;
        std::string message;
        // Whether an event was told before the refusal. A wrong contract and an empty track list
        // are refused before "started"; the other cases in the table fail after it.
        bool started;
    };
    RenderRequest bad_tag = render_request({track("a", a)});
    bad_tag.contract = "zuvo.contract/old";
    RenderRequest only_start = render_request({track("a", a)});
    only_start.interval_start = 0;
    RenderRequest only_len = render_request({track("a", a)});
    only_len.interval_len = 10;
    RenderRequest zero = render_request({track("a", a)});
    zero.interval_start = 0;
    zero.interval_len = 0;
    RenderRequest empty_union = render_request({track("a", a)});
    // The trim lies beyond the 100 frames, so the only track is empty and the union has length 0.
    // With an explicit interval, an empty track gives just a warning.
    empty_union.tracks[0].trim_start = 1000;
    RenderRequest huge = render_request({track("a", a)});
    huge.interval_start = 0;
    // 2^60 samples is the 1152921504606846976 in the expected message; the length must be refused
    // before a buffer is allocated for it.
    huge.interval_len = std::uint64_t{1} << 60;
    // Track b starts at INT64_MAX - 50, the 9223372036854775757 of the message, and its 100 frames
    // would end 50 past the largest position. The sum has to be checked without overflowing.
    RenderRequest far = render_request({track("a", a, INT64_MIN), track("b", a, INT64_MAX - 50)});
    RenderRequest inf = render_request({track("a", a)});
    // An infinite gain passes the request's checks and is caught by its effect, values in the mix
    // that are not finite.
    inf.tracks[0].gain_db = std::numeric_limits<float>::infinity();
    RenderRequest missing = render_request({track("a", (dir / "missing.wav").string())});
    RenderRequest r_only = render_request({track("a", a)});
    r_only.tracks[0].channel_r = 0;
    const Case cases[] = {
        {"tag", bad_tag, ErrorCode::E_SPEC, "contract necunoscut: zuvo.contract/old (așteptat zuvo.contract/0)",
         false},
        {"no tracks", render_request({}), ErrorCode::E_SPEC, "nicio pistă", false},
        {"only start", only_start, ErrorCode::E_INTERVAL, "interval_start și interval_len se dau împreună", true},
        {"only len", only_len, ErrorCode::E_INTERVAL, "interval_start și interval_len se dau împreună", true},
        {"zero", zero, ErrorCode::E_INTERVAL, "interval de lungime 0", true},
        {"empty union", empty_union, ErrorCode::E_INTERVAL, "interval de lungime 0", true},
        {"huge", huge, ErrorCode::E_INTERVAL, "interval prea lung: 1152921504606846976 eșantioane nu încap în memorie",
         true},
        {"past the timeline", far, ErrorCode::E_INTERVAL,
         "pista b: poziția 9223372036854775757 e în afara liniei de timp", true},
        {"infinite gain", inf, ErrorCode::E_RESAMPLE, "valori non-finite în mix", true},
        {"channel_r alone", r_only, ErrorCode::E_SPEC, "pista a: channel_r cere și channel", true},
    };
    for (const Case& c : cases) {
        auto out = run(c.req);
        ASSERT_FALSE(out.ok()) << c.name;
        EXPECT_EQ(out.error().code, c.code) << c.name;
        EXPECT_EQ(out.error().message, c.message) << c.name;
        EXPECT_EQ(!events.empty(), c.started) << c.name;
        for (const auto& e : events)
            EXPECT_EQ(e.find("finished"), std::string::npos) << c.name;
    }
    // Kept out of the table since only the code is checked.
    auto out = run(missing);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().code, ErrorCode::E_IO);
}

// A failure that concerns one track names it, and says why where the code
// alone does not: a source that cannot be read, a channel it lacks, a file
// shared by two tracks.
TEST_F(Timeline, AFailureNamesItsTrack) {
    auto a = write("a.wav", 100);
    auto stereo = write("stereo.wav", 100, 2);
    const std::string missing = (dir / "missing.wav").string();
    std::vector<TrackSpec> no_channel = {track("ok", a), track("c3", stereo)};
    // Channels count from 0, so a stereo file has 0 and 1, and 2 is the first it lacks.
    no_channel[1].channel = 2;
    std::vector<TrackSpec> shared = {track("ok", a), track("left", stereo), track("right", stereo)};
    // Both tracks use the same file and only left asks for a channel it does not have. The error
    // must name left, though the file is shared with right, whose channel 1 exists.
    shared[1].channel = 5;
    shared[2].channel = 1;
    struct Case {
        const char* name;
        std::vector<TrackSpec> tracks;
        ErrorCode code;
        std::optional<ErrorReason> reason;
        std::optional<std::string> path;
        std::string track;
    };
    const Case cases[] = {
        {"missing source", {track("ok", a), track("gone", missing)}, ErrorCode::E_IO, ErrorReason::Read, missing,
         "gone"},
        {"channel beyond the file", no_channel, ErrorCode::E_CHANNELS, std::nullopt, stereo, "c3"},
        {"shared file", shared, ErrorCode::E_CHANNELS, std::nullopt, stereo, "left"},
    };
    for (const Case& c : cases) {
        auto out = run(render_request(c.tracks));
        ASSERT_FALSE(out.ok()) << c.name;
        EXPECT_EQ(out.error().code, c.code) << c.name;
        EXPECT_EQ(out.error().reason, c.reason) << c.name;
        EXPECT_EQ(out.error().path, c.path) << c.name;
        EXPECT_EQ(out.error().track, c.track) << c.name;
    }
    CancelToken cancel;
    cancel.cancel();
    // A cancel concerns the render as a whole, so its error carries no track.
    EXPECT_EQ(run(render_request({track("a", a)}), cancel).error().track, std::nullopt);
}

// Besides the phases, the work done is told in whole percents over the whole
// render: 0 before the first track's events, growing as the sources are
// read and the chains run, through the placing and the master bus or the
// measurement of the mix, and 100 just before "finished".
TEST_F(Timeline, TheWorkDoneIsToldInPercentsOverTheWholeRender) {
    TrackSpec cleaned = track("long", write("long.wav", 20 * 48000));
    cleaned.chain = ChainSpec{};
    cleaned.chain->enabled = true;
    cleaned.chain->highpass_hz = 80.0f;
    const TrackSpec other = track("short", write("short.wav", 4800), 100);
    for (const bool mastered : {false, true}) {
        SCOPED_TRACE(mastered ? "master bus" : "mix measured");
        RenderRequest request = render_request({cleaned, other});
        if (mastered) {
            request.master = MasterSpec{};
            request.master->target_lufs = -16.0f;
        }
        std::vector<std::string> lines;
        auto out = render(request, {}, [&](const Progress& p) { lines.push_back(progress_line(p)); });
        ASSERT_TRUE(out.ok()) << out.error().message;
        std::vector<std::uint64_t> percents;
        // lines.size() stands for "not seen yet": no index is greater than it, so the counts of
        // percents after the placing or the master phase stay at 0 until such a line turns up.
        std::size_t first_track = lines.size(), first_place = lines.size(), master = lines.size();
        std::size_t first_work = lines.size(), after_place = 0, after_master = 0;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const std::string& line = lines[k];
            if (line.rfind(R"({"event":"progress","percent":)", 0) == 0) {
                // The search starts at 20, past the colon after "event", and finds the one after
                // "percent" at 29. stoull then reads the digits and stops at the closing brace.
                percents.push_back(std::stoull(line.substr(line.find(':', 20) + 1)));
                first_work = std::min(first_work, k);
                after_place += k > first_place;
                after_master += k > master;
            } else if (line.find(R"("event":"track")") != std::string::npos) {
                first_track = std::min(first_track, k);
                if (line.find(R"("phase":"place")") != std::string::npos)
                    first_place = std::min(first_place, k);
                if (line.find(R"("phase":"master")") != std::string::npos)
                    master = k;
            }
        }
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(percents.front(), 0u);
        // Sorted with no equal neighbours means strictly growing, so a percent may be skipped but
        // not told twice.
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()) &&
                    std::adjacent_find(percents.begin(), percents.end()) == percents.end())
            << "each figure once, growing";
        EXPECT_LT(first_work, first_track);
        EXPECT_EQ(lines[lines.size() - 2], R"({"event":"progress","percent":100})");
        EXPECT_EQ(lines.back().rfind(R"({"event":"finished")", 0), 0u);
        // The limiter over a mix held in memory tells each pass in thirds.
        EXPECT_GE(percents.size(), 15u);
        EXPECT_GE(after_place, 10u) << "the placing and what follows it move the figures";
        if (mastered)
            EXPECT_GE(after_master, 10u) << "the master bus moves them as it goes";
    }
}

// The fingerprints that name a source's cache entries are made before the
// first track's events and counted from the start: a tenth of a second of a
// long source whose chain's result is in the cache spends nearly all its
// work reading the source for them, and the figures show it before the
// track's turn comes.
TEST_F(Timeline, TheSourcesFingerprintsAreCountedFromTheStart) {
    TrackSpec part = track("part", write("long.wav", 60 * 48000));
    // Only 4800 of the source's 60 * 48000 samples are rendered, so reading the whole file far
    // outweighs the rest of the work.
    part.trim_start = 48000;
    part.trim_len = 4800;
    part.chain = ChainSpec{};
    part.chain->enabled = true;
    part.chain->highpass_hz = 80.0f;
    RenderRequest request = render_request({part});
    request.cache_dir = (temp.path() / "cache").string();
    // The first render fills the cache; the second, whose lines are kept, finds the chain's result
    // there.
    ASSERT_TRUE(render(request, {}, [](const Progress&) {}).ok());
    std::vector<std::string> lines;
    ASSERT_TRUE(render(request, {}, [&](const Progress& p) { lines.push_back(progress_line(p)); }).ok());
    std::uint64_t before_track = 0;
    for (const std::string& line : lines) {
        // Stops at the first track event, so before_track holds the last percent told ahead of it.
        if (line.find(R"("event":"track")") != std::string::npos)
            break;
        if (line.rfind(R"({"event":"progress","percent":)", 0) == 0)
            before_track = std::stoull(line.substr(line.find(':', 20) + 1));
    }
    EXPECT_EQ(lines.at(1), R"({"event":"progress","percent":0})");
    EXPECT_GE(before_track, 80u);
}

// With outputs, the render's last work is theirs: after the master bus the
// figures grow while they are written, the tracks kept in files are let go,
// and only then come 100 and "finished", a cancel sent once they began
// unseen. Outputs that fail end the render with their error, and neither
// comes.
TEST_F(Timeline, TheOutputsAreTheLastWorkBeforeFinished) {
    RenderRequest request =
        render_request({track("a", write("a.wav", 4 * 48000)), track("b", write("b.wav", 2 * 48000, 2), 48000)});
    request.master = MasterSpec{};
    request.master->target_lufs = -16.0f;
    struct Case {
        const char* why;
        std::optional<ErrorCode> code; // none: written
        bool cancels = false;
    };
    const Case cases[] = {{"written", std::nullopt},
                          {"a write fails", ErrorCode::E_IO},
                          {"cancelled while written", std::nullopt, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> lines;
        std::size_t master = 0, begun = 0, ended = 0;
        // A weak pointer sees whether the kept audio is gone without keeping it alive itself; a
        // shared one would make the check at "finished" fail.
        std::weak_ptr<const KeptAudio> kept;
        bool let_go = false;
        CancelToken cancel;
        RenderOptions options;
        options.spill_dir = dir;
        // The percents by the costs alone, however fast this machine runs.
        options.clock = [] { return 0.0; };
        options.outputs.kinds = {true, true, true};
        options.outputs.write = [&](const RenderOutput& output, const WorkFn& work) -> Status {
            // The placed tracks can be reached here, while the outputs are written; after the
            // render the list is empty.
            kept = output.placed.at(0).audio;
            begun = lines.size();
            if (c.cancels)
                cancel.cancel();
            // The outputs' planned work, a twentieth at a time.
            std::vector<std::uint64_t> placed;
            for (const PlacedTrack& track : output.placed)
                placed.push_back(track.count);
            const Work all =
                outputs_work(request, options.outputs.kinds, true, placed, output.report.interval_samples);
            // Twenty steps of 0.05 add up to the whole planned work, so the figures can climb to
            // the end of the plan before the writer returns.
            for (int k = 0; k < 20; ++k)
                work.did(0.05 * all);
            ended = lines.size();
            if (c.code)
                return EngineError::make(ErrorCode::E_IO, "disc plin");
            return {};
        };
        auto out = render(
            request, cancel,
            [&](const Progress& p) {
                lines.push_back(progress_line(p));
                if (const auto* t = std::get_if<ProgressTrack>(&p); t && t->phase == "master")
                    master = lines.size();
                if (std::holds_alternative<ProgressFinished>(p))
                    let_go = kept.expired();
            },
            options);
        EXPECT_GT(begun, master);
        EXPECT_GE(ended - begun, 10u) << "the figures grow while the outputs are written";
        const auto finished = std::find_if(lines.begin(), lines.end(),
                                           [](const std::string& l) { return l.find("finished") != l.npos; });
        if (c.code) {
            ASSERT_FALSE(out.ok());
            EXPECT_EQ(out.error().code, *c.code);
            EXPECT_EQ(finished, lines.end());
            // The failed write is the end of the callbacks: the error is returned without another
            // percent.
            EXPECT_EQ(lines.size(), ended) << "nothing after the outputs";
            continue;
        }
        ASSERT_TRUE(out.ok()) << out.error().message;
        EXPECT_EQ(finished, lines.end() - 1);
        EXPECT_EQ(lines[lines.size() - 2], R"({"event":"progress","percent":100})");
        EXPECT_TRUE(let_go) << "the kept tracks' files are closed before the end";
        EXPECT_TRUE(out->placed.empty());
    }
}

// Tracks loaded one after another on one thread read into the buffers the
// one before left: each stem is what the track gives alone, whatever the
// rates, channels and lengths before it.
TEST_F(Timeline, TracksReadOnOneThreadAfterOthersAreTheirOwn) {
    // The first source is the longest, and the later ones change rate, channel count and length,
    // so samples left in a reused buffer would show up in their stems.
    const std::vector<TrackSpec> tracks{track("a", write("a.wav", 3 * 44100, 2, 44100)),
                                        track("b", write("b.wav", 48000 / 3, 1), 4800),
                                        track("c", write("c.wav", 2 * 48000 + 7, 2), 100),
                                        track("d", write("d.wav", 48000 + 11, 1, 44100), 9)};
    RenderOptions options;
    // A single worker loads the four tracks on one thread, which is the case where buffers are
    // passed on.
    options.workers = 1;
    const auto stems = [&](const std::vector<TrackSpec>& of) {
        std::map<std::string, Audio> out;
        auto rendered = render(render_request(of), {}, [](const Progress&) {}, options);
        EXPECT_TRUE(rendered.ok()) << rendered.error().message;
        if (rendered.ok())
            for (auto& [id, stem] : rendered->stems) out[id] = std::move(stem);
        return out;
    };
    const auto together = stems(tracks);
    ASSERT_EQ(together.size(), tracks.size());
    for (const TrackSpec& t : tracks) {
        SCOPED_TRACE(t.id);
        const auto alone = stems({t});
        const Audio& with = together.at(t.id);
        const Audio& own = alone.at(t.id);
        // The stems span the whole mix together; alone, the track's own.
        const auto from = static_cast<std::size_t>(t.start_sample);
        // The comparison is exact and covers the length of the track's own stem; the silence
        // around it in the longer stem is not looked at.
        for (std::size_t c = 0; c < 2; ++c)
            EXPECT_TRUE(std::equal(own.channels[c].begin(), own.channels[c].end(),
                                   with.channels[c].begin() + static_cast<std::ptrdiff_t>(from)));
    }
}

// The stems made again for the outputs tell their fresh memory a window at
// a time as it is made, before the frames placed in it: making it is work
// (with page faults, sometimes the kernel's compaction) that a bar must see.
TEST_F(Timeline, AStemsFreshMemoryIsToldAsItIsMade) {
    const RenderRequest request = render_request({track("a", write("a.wav", 50 * 48000))});
    std::vector<Work> told;
    std::mutex lock; // told from every thread
    RenderOptions options;
    options.spill_dir = dir;
    options.outputs.kinds = {true, false, false};
    options.outputs.write = [&](const RenderOutput& output, const WorkFn&) -> Status {
        // Records the amounts told by for_each_stem_kind in place of passing them on to the
        // render's own work function, which is left unnamed above.
        const WorkFn work{[&](const Work& w) {
                              std::lock_guard guard(lock);
                              told.push_back(w);
                          },
                          {}};
        return for_each_stem_kind(
            output, true, false, [](const std::string&, const Audio&, StemKind) { return Status{}; }, work);
    };
    auto out = render(request, {}, [](const Progress&) {}, options);
    ASSERT_TRUE(out.ok()) << out.error().message;
    double fresh = 0.0, remade = 0.0;
    std::size_t pieces = 0;
    for (const Work& w : told) {
        if (w[WorkKind::Fresh] > 0.0) {
            // remade grows as the loop goes, so one piece of fresh memory after the first remade
            // frames fails here.
            EXPECT_EQ(remade, 0.0) << "fresh memory told after the frames placed in it";
            // A piece may cover at most 25 seconds, 1200000 frames. The 50 seconds of the track
            // thus need at least two, which is what the count of pieces checks.
            EXPECT_LE(w[WorkKind::Fresh], 48000.0 * 25);
            ++pieces;
        }
        fresh += w[WorkKind::Fresh];
        remade += w[WorkKind::Remake];
    }
    EXPECT_GE(pieces, 2u);
    // Both kinds of work count frames and not the samples of the two sides: 50 * 48000 = 2400000.
    // Whole numbers of this size add up exactly in a double, so no tolerance is needed.
    EXPECT_EQ(fresh, 50.0 * 48000);
    EXPECT_EQ(remade, 50.0 * 48000);
}

// A cancel sent after the last track is placed, while the mix is measured,
// is seen before the outputs: they are not begun and the render ends
// cancelled, without 100 or "finished".
TEST_F(Timeline, ACancelBeforeTheOutputsEndsTheRenderWithoutThem) {
    const RenderRequest request =
        render_request({track("a", write("a.wav", 4 * 48000)), track("b", write("b.wav", 2 * 48000, 2), 48000)});
    CancelToken cancel;
    bool begun = false;
    RenderOptions options;
    options.outputs.write = [&](const RenderOutput&, const WorkFn&) -> Status {
        begun = true;
        return {};
    };
    auto out = render(
        request, cancel,
        [&](const Progress& p) {
            events.push_back(progress_line(p));
            // Indexes count from 0, so this is the placing of the second and last track. The
            // cancel is sent from inside the callback, with the measurement of the mix still to
            // come.
            if (const auto* t = std::get_if<ProgressTrack>(&p); t && t->phase == "place" && t->index == 1)
                cancel.cancel();
        },
        options);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().code, ErrorCode::E_CANCELLED);
    EXPECT_FALSE(begun);
    EXPECT_EQ(events.back().find("finished"), std::string::npos);
    // The search is for the exact line, so lower percents told before the cancel are allowed.
    EXPECT_EQ(std::count(events.begin(), events.end(), R"({"event":"progress","percent":100})"), 0);
}

TEST_F(Timeline, CancelledBeforeLoading) {
    auto a = write("a.wav", 100);
    CancelToken cancel;
    cancel.cancel();
    auto out = run(render_request({track("a", a)}), cancel);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().code, ErrorCode::E_CANCELLED);
    EXPECT_EQ(out.error().message, "anulat");
    // "started" is told even when the token was cancelled beforehand; no track phase follows, so
    // the file was not begun.
    EXPECT_EQ(events, std::vector<std::string>{R"({"event":"started","tracks":1})"});
}

TEST_F(Timeline, ChannelSelectionFromASharedFile) {
    auto multi = write("multi.wav", 100, 4);
    std::vector<TrackSpec> tracks = {track("c2", multi), track("pair", multi), track("c0", multi)};
    tracks[0].channel = 2;
    tracks[1].channel = 1;
    tracks[1].channel_r = 0;
    tracks[2].channel = 0;
    auto cache = SelCache::make(tracks, CancelToken{});
    ASSERT_TRUE(cache.ok()) << cache.error().message;
    // Three tracks name the same file, and it is read once for them.
    EXPECT_EQ(cache->shared_reads(), 1u);
    auto pair = cache->get(1, tracks[1]);
    ASSERT_TRUE(pair.ok()) << pair.error().message;
    EXPECT_EQ(pair->file_channels, 4u);
    ASSERT_EQ(pair->audio.channels.size(), 2u);
    // The selection sets the order of the sides: channel 1 of the file becomes the left and
    // channel 0 the right, the reverse of the file.
    EXPECT_EQ(pair->audio.channels[0][5], value(1, 5));
    EXPECT_EQ(pair->audio.channels[1][5], value(0, 5));

    // The selection is taken from the spec passed to get, so changing it after the cache was made
    // has an effect. The message counts channels from one, which turns channel 1 into "canalul 2".
    tracks[1].channel_r = 1;
    auto twice = cache->get(1, tracks[1]);
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().code, ErrorCode::E_CHANNELS);
    EXPECT_EQ(twice.error().message, "canalul 2 e ales de două ori");

    tracks.push_back(track("all", multi));
    auto out = run(render_request(tracks));
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().code, ErrorCode::E_CHANNELS);

    std::vector<TrackSpec> beyond = {track("x", multi), track("y", multi)};
    beyond[0].channel = 0;
    // The file has channels 0 to 3. The refusal comes from make itself, before a track is asked
    // for with get.
    beyond[1].channel = 7;
    auto refused = SelCache::make(beyond, CancelToken{});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, ErrorCode::E_CHANNELS);
}

// The model's plans made ahead only save time: the warming is asked once per
// channel count of the tracks whose clean-up runs, never for one the cache
// holds, and whatever it throws the render gives the same mix and events.
TEST_F(Timeline, ModelWarmingAsksPerChannelCountAndMayFail) {
    auto mono = write("mono.wav", 24000);
    auto stereo = write("stereo.wav", 24000, 2);
    const auto cleaned = [](TrackSpec t) {
        ChainSpec chain;
        chain.enabled = true;
        chain.clean = CleanMode::Gentle;
        t.chain = chain;
        return t;
    };
    // Tracks m and m2 are both mono and s is stereo, so two counts are asked for. plain has no
    // chain and asks for nothing.
    RenderRequest request = render_request({cleaned(track("m", mono)), track("plain", stereo, 50),
                                            cleaned(track("s", stereo, 100)), cleaned(track("m2", mono, 200))});
    request.cache_dir = (dir / "cache").string();

    std::vector<std::uint32_t> asked;
    // Empty for the first renders, so the warming succeeds; the cases below set it, and the
    // callback sees the change as it holds a reference.
    std::function<void()> raise;
    RenderOptions options;
    options.prepare_model = [&](std::uint32_t channels) {
        asked.push_back(channels);
        if (raise)
            raise();
    };
    const auto render_fresh = [&] {
        // Without the cache the clean-up has to run again, which is what makes the render ask for
        // the warming.
        fs::remove_all(dir / "cache");
        asked.clear();
        events.clear();
        // The percents fall between the phases wherever the chains have got to.
        const auto phases = [&](const Progress& p) {
            if (!std::holds_alternative<ProgressWork>(p))
                events.push_back(progress_line(p));
        };
        return render(request, {}, phases, options);
    };

    auto want = render_fresh();
    ASSERT_TRUE(want.ok()) << want.error().message;
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{1, 2}));
    // A copy is needed, as render_fresh clears events before the next render.
    const std::vector<std::string> want_events = events;

    // With every clean-up in the cache nothing is asked.
    asked.clear();
    auto cached = render(request, {}, [](const Progress&) {}, options);
    ASSERT_TRUE(cached.ok()) << cached.error().message;
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(cached->mix.channels, want->mix.channels);

    struct Case {
        const char* name;
        std::function<void()> raise;
    };
    const Case cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }},
        {"a library error", [] { throw std::runtime_error("plans"); }},
        {"not an exception class", [] { throw 7; }},
    };
    for (const Case& c : cases) {
        raise = c.raise;
        auto out = render_fresh();
        ASSERT_TRUE(out.ok()) << c.name << ": " << out.error().message;
        EXPECT_EQ(asked, std::vector<std::uint32_t>{1}) << c.name; // it stops at the first failure
        EXPECT_EQ(out->mix.channels, want->mix.channels) << c.name;
        EXPECT_EQ(events, want_events) << c.name;
    }
}

} // namespace
} // namespace zuvo
