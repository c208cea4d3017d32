// The work a render plans before any of it is done, counted once by one
// rule: what each track's loading does and costs, when the workers do it,
// and what follows the loading over the mix.

#include "core/render_work.h"

#include "core/master_work.h"
#include "core/tests/render_sources.h"
#include "core/tests/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace zuvo {
namespace {

// The weights the plans are counted by.
const WorkCosts C;

constexpr std::uint64_t kWhole = 48000;

class RenderWork : public ::testing::Test {
protected:
    test::TempDir temp;
    const std::string source = write("source.wav");
    const std::string cache = (temp.path() / "cache").string();

    std::string write(const std::string& name) const {
        Audio audio;
        audio.rate = 48000;
        audio.channels.assign(1, std::vector<float>(kWhole));
        for (std::size_t k = 0; k < kWhole; ++k)
            audio.channels[0][k] = 0.3f * static_cast<float>(k % 97) / 97.0f - 0.15f;
        return test::write_source(temp.path() / name, audio);
    }

    static ChainSpec chain(bool cleans, float highpass) {
        ChainSpec c;
        c.enabled = true;
        c.clean = cleans ? CleanMode::Gentle : CleanMode::Off;
        c.highpass_hz = highpass;
        return c;
    }

    // Four clips of the source: the first two meet, the third overlaps the
    // second, the last stands apart.
    RenderRequest clips(const std::optional<ChainSpec>& chained, bool cached) const {
        const std::uint64_t parts[4][2] = {{0, 4800}, {4800, 4800}, {7200, 9600}, {36000, 4800}};
        std::vector<TrackSpec> tracks;
        for (const auto& [first, count] : parts) {
            TrackSpec t = test::track_spec("c" + std::to_string(first), source, static_cast<std::int64_t>(first));
            t.trim_start = first;
            t.trim_len = count;
            t.chain = chained;
            tracks.push_back(t);
        }
        RenderRequest request = test::render_request(tracks);
        if (cached)
            request.cache_dir = cache;
        return request;
    }

    // Fills the cache with the chain's results over the source.
    void fill(const ChainSpec& with) {
        auto out = render(clips(with, true), {}, [](const Progress&) {});
        ASSERT_TRUE(out.ok()) << out.error().message;
    }
};

// A chain runs once per source where the render has a cache folder, and the
// later clips read their parts of its result; a filled cache is read for the
// parts alone; clips without a chain read their file once where their parts
// meet or overlap. Each costs its frames at its kind's cost, the chain's by
// the stages it runs, and the loading takes the wall time of its schedule:
// clips waiting for the one before run one after another, clips each running
// their chain run side by side. Before the sources' fingerprints are made,
// the cache's records tell the same kinds.
TEST_F(RenderWork, EachTrackIsCountedByWhatItsLoadingDoes) {
    using K = LoadKind;
    struct Case {
        const char* why;
        std::optional<ChainSpec> chained;
        bool cached;
        std::optional<ChainSpec> filled; // the cache filled first with this chain
        std::size_t workers;
        std::vector<LoadKind> kinds;
        std::vector<std::uint64_t> frames;
        bool side_by_side; // the wall time is the longest track's, else the sum
    };
    const ChainSpec stages = chain(false, 80.0f);
    const Case cases[] = {
        {"chained clips, no cache folder", stages, false, {}, 4, {K::Chain, K::Chain, K::Chain, K::Chain},
         {kWhole, kWhole, kWhole, kWhole}, true},
        {"the same on one worker", stages, false, {}, 1, {K::Chain, K::Chain, K::Chain, K::Chain},
         {kWhole, kWhole, kWhole, kWhole}, false},
        {"chained clips, an empty cache", stages, true, {}, 4, {K::Chain, K::Cached, K::Cached, K::Cached},
         {kWhole, 4800, 9600, 4800}, false},
        {"chained clips, a filled cache", stages, true, stages, 4, {K::Cached, K::Cached, K::Cached, K::Cached},
         {4800, 4800, 9600, 4800}, false},
        {"the cleaned audio in the cache, other stages after it", chain(true, 90.0f), true, chain(true, 80.0f), 4,
         {K::Cleaned, K::Cached, K::Cached, K::Cached}, {kWhole, 4800, 9600, 4800}, false},
        {"the cache filled by other stages", stages, true, chain(false, 90.0f), 4,
         {K::Chain, K::Cached, K::Cached, K::Cached}, {kWhole, 4800, 9600, 4800}, false},
        {"clips without a chain", std::nullopt, true, {}, 4, {K::Read, K::None, K::None, K::Read},
         {16800, 0, 0, 4800}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove_all(cache);
        if (c.filled)
            fill(*c.filled);
        const RenderPlan plan = RenderPlan::make(clips(c.chained, c.cached));
        const LoadWork foreseen = LoadWork::foresee(plan, c.workers, true, C);
        const LoadWork work = LoadWork::make(plan, c.workers, true, C);
        // The high-pass, the one stage these chains run after the clean-up.
        const double stages = C.chain_pass + C.highpass;
        // Each track's own loading and its part kept in a file, by the first
        // track of a reading for all of its tracks.
        const auto first = plan.first_readers();
        const auto keeping = [&](std::size_t i) {
            std::vector<std::size_t> tracks{i};
            if (const auto reading = plan.reading_of(i))
                tracks = first[i] == i ? plan.readings()[*reading].tracks : std::vector<std::size_t>{};
            double units = 0.0;
            for (std::size_t j : tracks)
                units += C.track + static_cast<double>(plan.length(j).trimmed) * C.keep;
            return units;
        };
        std::vector<double> units;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            const TrackWork& t = work.track(i);
            EXPECT_EQ(t.kind, c.kinds[i]) << i;
            EXPECT_EQ(foreseen.track(i).kind, c.kinds[i]) << i;
            EXPECT_EQ(t.frames, c.frames[i]) << i;
            const double cost = t.kind == K::Read     ? C.read
                                : t.kind == K::Chain  ? C.read + stages + (c.cached ? C.entry_write : 0.0)
                                : t.kind == K::Cached ? C.entry_read
                                : t.kind == K::Cleaned ? C.entry_read + stages + C.entry_write
                                                       : 0.0;
            EXPECT_DOUBLE_EQ(t.units, static_cast<double>(t.frames) * cost + keeping(i)) << i;
            units.push_back(t.units);
        }
        const double sum = std::accumulate(units.begin(), units.end(), 0.0);
        const double wall = c.side_by_side ? *std::max_element(units.begin(), units.end()) : sum;
        EXPECT_DOUBLE_EQ(work.units(), wall);
        EXPECT_DOUBLE_EQ(work.curve().wall(sum), wall);
        EXPECT_DOUBLE_EQ(work.curve().wall(0.0), 0.0);
        if (!c.side_by_side)
            EXPECT_DOUBLE_EQ(work.curve().wall(sum / 3), sum / 3) << "one at a time, the wall time is the work";
    }
}

// Four equal chains side by side on four workers pass four times the work
// in the wall time of one; the denoiser made ready once for a channel count
// is the first cleaning track's, before its first frame.
TEST_F(RenderWork, TracksSideBySideTakeTheWallTimeOfOne) {
    const RenderPlan plan = RenderPlan::make(clips(chain(true, 80.0f), false));
    const LoadWork work = LoadWork::make(plan, 4, false, C);
    const double one = work.track(1).units;
    EXPECT_DOUBLE_EQ(work.track(0).ready, C.ready);
    EXPECT_DOUBLE_EQ(work.track(1).ready, 0.0);
    EXPECT_DOUBLE_EQ(work.track(0).units, one + C.ready);
    EXPECT_DOUBLE_EQ(work.units(), one + C.ready);
    EXPECT_DOUBLE_EQ(work.curve().wall(4 * one), one);
    EXPECT_DOUBLE_EQ(work.curve().wall(2 * one), one / 2);
}

// A chain counts each stage it runs by that stage's own cost: a high-pass
// alone is a small part of every stage but the denoiser.
TEST_F(RenderWork, AChainIsCountedByTheStagesItRuns) {
    ChainSpec every = chain(false, 80.0f);
    every.compressor = CompressorSpec{-20.0f, 2.5f, 10.0f, 150.0f, 6.0f};
    every.voice_space_db = -3.0f;
    every.peak_ceiling_db = -1.0f;
    const auto units = [&](const ChainSpec& with) {
        return LoadWork::make(RenderPlan::make(clips(with, false)), 1, false, C).track(0).units;
    };
    EXPECT_DOUBLE_EQ(units(every) - units(chain(false, 80.0f)),
                     kWhole * (C.compressor + C.voice_space + C.peak_control));
    EXPECT_LT(units(chain(false, 80.0f)), units(every) / 2);
}

// A finished track is counted where it waits to be placed: in a file where
// the render keeps its tracks in files, in fresh memory without them, and in
// fresh memory as well when it is the render's only track, which never goes
// to a file.
TEST_F(RenderWork, AFinishedTrackIsCountedWhereItWaits) {
    const RenderRequest four = clips(chain(false, 80.0f), false);
    RenderRequest one = four;
    one.tracks.resize(1);
    struct Case {
        const char* why;
        const RenderRequest& request;
        bool kept;
        double sample; // what a sample of the track kept costs
    };
    const Case cases[] = {
        {"four tracks, kept in files", four, true, C.keep},
        {"four tracks, without files", four, false, C.fresh / 2},
        {"the only track", one, true, C.fresh / 2},
    };
    for (const Case& c : cases) {
        const LoadWork work = LoadWork::make(RenderPlan::make(c.request), 1, c.kept, C);
        EXPECT_DOUBLE_EQ(work.track(0).units,
                         C.track + kWhole * (C.read + C.chain_pass + C.highpass) + 4800 * c.sample)
            << c.why;
    }
}

// After the loading: the placing into fresh memory, then the measurement of
// the mix or the master bus in its place, then the outputs, each file by
// its frames and each stem made again from its kept track by the frames
// placed, and the kept tracks let go.
TEST_F(RenderWork, WhatFollowsTheLoadingIsCountedOverTheMix) {
    RenderRequest request = clips(std::nullopt, false);
    const std::vector<std::uint64_t> placed{4800, 4800, 9600, 4800};
    const std::uint64_t mix = 40800;
    const double frames = static_cast<double>(mix);
    // Without the tracks kept in files, the mix and a stem for each track
    // take fresh memory.
    const double placing = 24000 * C.place + frames * (C.scale + 5 * C.fresh);
    const auto rest = [&](const std::optional<OutputKinds>& outputs, bool kept) {
        return rest_work(request, placed, mix, outputs, kept).units(C);
    };
    EXPECT_DOUBLE_EQ(rest(std::nullopt, false), placing + frames * C.measure);
    EXPECT_DOUBLE_EQ(rest(OutputKinds{}, false), placing + frames * (C.measure + C.write) + C.file)
        << "the mix file";
    EXPECT_DOUBLE_EQ(rest(OutputKinds{true, false, false}, false) - rest(OutputKinds{}, false),
                     4 * (frames * C.write + C.file))
        << "a stem file per track";
    EXPECT_DOUBLE_EQ(rest(OutputKinds{false, false, true}, false) - rest(OutputKinds{}, false),
                     4 * (frames * C.wave + C.file) + C.file)
        << "a waveform file per track and their index";
    EXPECT_DOUBLE_EQ(rest(OutputKinds{false, false, false, true}, false) - rest(OutputKinds{}, false), C.file)
        << "the report's file";
    EXPECT_DOUBLE_EQ(rest(OutputKinds{false, false, true}, true) - rest(OutputKinds{false, false, true}, false),
                     24000 * C.remake + frames * (3 * C.clear - 3 * C.fresh))
        << "each stem made again from its kept track, in one buffer, and the mix alone in fresh memory";

    request.master = MasterSpec{};
    request.master->target_lufs = -16.0f;
    EXPECT_DOUBLE_EQ(rest(std::nullopt, false),
                     placing + master::planned_work(*request.master, std::vector<Role>(4, Role::Unassigned), mix).units(C))
        << "the master bus in the measurement's place";

    const RenderPlan plan = RenderPlan::make(request);
    const PlannedWork planned = plan_work(plan, 1, true, OutputKinds{}, C);
    EXPECT_DOUBLE_EQ(planned.rest.units(C), rest(OutputKinds{}, true) + release_work(placed).units(C));
    EXPECT_DOUBLE_EQ(planned.work().units(C), planned.loading.units() + planned.rest.units(C));
}

} // namespace
} // namespace zuvo
