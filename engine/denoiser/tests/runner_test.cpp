/*
 * Drives DfRunner with fake networks instead of real inference, so a test can choose the local
 * SNR, the gain or a failure and predict the resulting audio. A Rig joins a runner to its fake,
 * and its run method feeds the signal in 480-sample hops while gathering the output and the SNR
 * reported for each hop. Tests then compare the output with the input, often delayed and scaled,
 * and the fake's run counters with the stages expected to run. Hops must go in signal order,
 * because the runner carries state from one to the next.
 */
#include "denoiser/runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "fake_networks.h"

namespace zuvo::nfilt {
namespace {

using testing::FakeNetworks;

// The function-local static parses the configuration on the first call only, so the returned
// reference stays valid for later rigs and their fakes.
const DfModelConfig& carried_config() {
    static const DfModelConfig config = DfModelConfig::from_ini(DfParams::default_params().config).value();
    return config;
}

struct Rig {
    // Non-owning: the networks belong to the runner's side after construction, so use this only
    // while the runner is alive.
    FakeNetworks* fake = nullptr;
    std::optional<DfRunner> runner;

    Rig(float atten_db, std::size_t channels = 1, std::size_t gain_rows = 1, float gain = 1.0f) {
        auto networks = std::make_unique<FakeNetworks>(carried_config(), channels, gain_rows, gain);
        // Take the raw pointer before the move below; afterwards the unique_ptr is empty, while
        // the object it pointed to stays at the same address.
        fake = networks.get();
        DfRunOptions options;
        options.channels = static_cast<std::uint32_t>(channels);
        options.attenuation_limit_db = atten_db;
        auto made = DfRunner::create_with(carried_config(), std::move(networks), options);
        EXPECT_TRUE(made.ok());
        runner.emplace(std::move(made).value());
    }

    // Runs whole hops of a [channels][n] signal; returns the output and the per-hop results.
    std::vector<std::vector<float>> run(const std::vector<std::vector<float>>& in, std::vector<float>* lsnrs = nullptr) {
        // The channels must have equal lengths that are a multiple of 480: the loop starts a hop
        // wherever samples remain, so a partial last hop would make copy_n read past the end of
        // the input.
        const std::size_t hop = 480;
        std::vector<std::vector<float>> out(in.size(), std::vector<float>(in[0].size()));
        // Both buffers are planar, one channel's hop after another: with two channels, channel 1
        // starts at sample 480. That distance is the last number in the views passed to process.
        std::vector<float> in_hop(in.size() * hop), out_hop(in.size() * hop);
        for (std::size_t k = 0; k * hop < in[0].size(); ++k) {
            for (std::size_t c = 0; c < in.size(); ++c)
                std::copy_n(in[c].begin() + k * hop, hop, in_hop.begin() + c * hop);
            auto s = runner->process({in_hop.data(), in.size(), hop, hop}, {out_hop.data(), in.size(), hop, hop});
            EXPECT_TRUE(s.ok());
            // Values are appended without clearing, so a second run with the same vector continues
            // the list and back() belongs to the newest hop.
            if (lsnrs)
                lsnrs->push_back(s.value());
            for (std::size_t c = 0; c < in.size(); ++c)
                std::copy_n(out_hop.begin() + c * hop, hop, out[c].begin() + k * hop);
        }
        return out;
    }
};

// The same seed repeats the same samples within a build, and the values stay within plus or minus
// the amplitude.
std::vector<float> noise(std::size_t n, unsigned seed, float amplitude = 0.3f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> x(n);
    for (float& v : x)
        v = dist(rng);
    return x;
}

// out[i + delay] == scale * in[i] within tol, for every i that fits.
void expect_delayed(const std::vector<float>& in, const std::vector<float>& out, std::size_t delay, float scale,
                    float tol) {
    // The first delay samples of the output go unchecked. ASSERT_NEAR leaves only this helper, so
    // a mismatch reports one sample and the calling test carries on.
    for (std::size_t i = 0; i + delay < out.size(); ++i)
        ASSERT_NEAR(out[i + delay], scale * in[i], tol) << "sample " << i;
}

TEST(DfRunner, CarriedModelSetUp) {
    Rig rig(12.0f, 3);
    EXPECT_EQ(rig.runner->lookahead(), 2u);
    EXPECT_FLOAT_EQ(rig.runner->norm_alpha(), 0.99f);
    EXPECT_EQ(rig.runner->gain_delay_length(), 7u);
    EXPECT_EQ(rig.runner->filter_history_length(), 5u);
    // The limit is held as a linear factor, not in dB: 10^(-12/20) is about 0.2512.
    EXPECT_NEAR(*rig.runner->attenuation_limit(), 0.2512f, 1e-4f);
    EXPECT_EQ(carried_config().freq_bins(), 481u);
}

TEST(DfRunner, StagesFollowTheLocalSnr) {
    struct Case {
        const char* name;
        float lsnr, atten_db, gain, scale;
        // Expected decoder runs per hop, multiplied by the hop count below. The encoder is
        // expected to run on every hop in all cases, since the stages are chosen from its SNR.
        int erb_runs, df_runs;
    };
    const float gentle = std::pow(10.0f, -12.0f / 20.0f);
    const Case cases[] = {
        {"below -10, gentle: 0.2512 of the unaltered spectrum", -20.0f, 12.0f, 1.0f, gentle, 0, 0},
        {"below -10, firm: silence", -20.0f, 100.0f, 1.0f, 0.0f, 0, 0},
        {"above 30: the input re-synthesised", 31.0f, 12.0f, 0.5f, 1.0f, 0, 0},
        {"between 20 and 30: ERB gains only", 25.0f, 100.0f, 0.5f, 0.5f, 1, 0},
        {"up to 20: both decoders", 20.0f, 100.0f, 0.5f, 0.5f, 1, 1},
        {"not a number: both decoders", NAN, 100.0f, 0.5f, 0.5f, 1, 1},
    };
    const std::size_t hops = 12;
    const auto in = noise(480 * hops, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.atten_db, 1, 1, c.gain);
        rig.fake->lsnr = c.lsnr;
        std::vector<float> lsnrs;
        const auto out = rig.run({in}, &lsnrs);
        // The delay of 1440 samples is three hops, so 12 hops of input leave nine hops, or 4320
        // samples, to compare.
        expect_delayed(in, out[0], 1440, c.scale, 2e-6f);
        EXPECT_EQ(rig.fake->encoder_runs, static_cast<int>(hops));
        EXPECT_EQ(rig.fake->erb_runs, c.erb_runs * static_cast<int>(hops));
        EXPECT_EQ(rig.fake->df_runs, c.df_runs * static_cast<int>(hops));
        // NaN compares unequal even to itself, so an equality check would fail for that case.
        if (!std::isnan(c.lsnr)) {
            EXPECT_EQ(lsnrs.back(), c.lsnr);
        }
    }
}

TEST(DfRunner, PassThroughReturnsEachHopUnchangedWithoutDelay) {
    // A limit of 0.005 dB is a factor of about 0.9994, close enough to 1 that the runner bypasses
    // the networks. The comparison below is therefore exact, and each hop reports 35.
    Rig rig(0.005f);
    const auto in = noise(480 * 4, 5);
    std::vector<float> lsnrs;
    const auto out = rig.run({in}, &lsnrs);
    EXPECT_EQ(out[0], in);
    EXPECT_EQ(lsnrs, std::vector<float>(4, 35.0f));
    EXPECT_EQ(rig.fake->encoder_runs, 0);
}

TEST(DfRunner, LongQuietStretchesFreezeAndReturnMinus15) {
    Rig rig(100.0f);
    rig.fake->lsnr = 35.0f; // no gains: every processed quiet hop counts twice
    std::vector<float> in(480 * 6, 0.0f);
    std::vector<float> lsnrs;
    auto out = rig.run({in}, &lsnrs);
    // hop 1: 1 -> 2, hop 2: 3 -> 4, hop 3: 5 -> 6, hop 4 on: frozen
    EXPECT_EQ(rig.fake->encoder_runs, 3);
    EXPECT_EQ(lsnrs, (std::vector<float>{35, 35, 35, -15, -15, -15}));

    // A loud hop thaws the runner; its state stood still meanwhile.
    const auto loud = noise(480, 9);
    out = rig.run({loud}, &lsnrs);
    EXPECT_EQ(rig.fake->encoder_runs, 4);
    EXPECT_EQ(lsnrs.back(), 35.0f);
}

TEST(DfRunner, QuietHopsWithGainsKeepRunning) {
    Rig rig(100.0f);
    rig.fake->lsnr = -12.0f; // zero gains reset the quiet count
    std::vector<float> lsnrs;
    rig.run({std::vector<float>(480 * 10, 0.0f)}, &lsnrs);
    EXPECT_EQ(rig.fake->encoder_runs, 10);
    EXPECT_EQ(lsnrs.back(), -12.0f);
}

TEST(DfRunner, SharedGainsReachEveryChannelFiltersStayPerChannel) {
    Rig rig(100.0f, 2, 1, 0.5f);
    const auto left = noise(480 * 10, 11);
    // A different seed and a lower amplitude make swapped or mixed channels fail the comparison.
    const auto right = noise(480 * 10, 12, 0.1f);
    const auto out = rig.run({left, right});
    expect_delayed(left, out[0], 1440, 0.5f, 2e-6f);
    expect_delayed(right, out[1], 1440, 0.5f, 2e-6f);
    // The encoder saw both channels' features: [2, 32] and [2, 2, 96].
    EXPECT_EQ(rig.fake->last_erb.size(), 64u);
    EXPECT_EQ(rig.fake->last_spec.size(), 384u);
}

// Runs of hops through networks that take several frames at once give what
// single hops give, through quiet stretches that freeze and thaw: a local
// SNR that changes with every encoder run decides gains and freezing.
TEST(DfRunner, RunsOfHopsEqualSingleHops) {
    // Per 480-sample hop: loud noise, or silence.
    std::vector<float> left, right;
    const char* pattern = "LLLLQQQQQQQQQQLLQQQQLQQQQQQQQQQQQQQLLLLLLLLLLLLLLLLLLLQQQQQQQQLQ";
    for (std::size_t k = 0; pattern[k]; ++k) {
        const bool loud = pattern[k] == 'L';
        const auto a = loud ? noise(480, 100 + static_cast<unsigned>(k)) : std::vector<float>(480, 0.0f);
        const auto b = loud ? noise(480, 200 + static_cast<unsigned>(k), 0.1f) : std::vector<float>(480, 0.0f);
        left.insert(left.end(), a.begin(), a.end());
        right.insert(right.end(), b.begin(), b.end());
    }
    const std::size_t hops = left.size() / 480;
    // No gains (35 dB), gains from the decoder, zero gains (noise only), deep filter only.
    const std::vector<std::vector<float>> schedules = {
        {35.0f}, {35.0f, 35.0f, 0.0f}, {35.0f, -12.0f, 25.0f, 35.0f, 35.0f}, {10.0f, 35.0f}};
    std::ptrdiff_t frozen = 0;
    for (const auto& schedule : schedules) {
        for (const auto& [block, slots] : {std::pair<std::size_t, std::size_t>{3, 1}, {16, 1}, {3, 2}, {16, 2}}) {
            auto set_up = [&](Rig& rig) {
                // The callback holds references to the caller's Rig and to the schedule, so both
                // must outlive the processing. Entries are picked by encoder run, not by hop:
                // frozen hops use none, and one extra run would shift the SNR of all later hops.
                rig.fake->on_encoder = [&rig, &schedule](int run) {
                    rig.fake->lsnr = schedule[static_cast<std::size_t>(run) % schedule.size()];
                };
            };
            Rig single(100.0f, 2, 1, 0.5f), runs(100.0f, 2, 1, 0.5f);
            set_up(single);
            set_up(runs);
            runs.fake->block_frames = block;
            runs.fake->slots = slots;
            std::vector<float> want_lsnr;
            const auto want = single.run({left, right}, &want_lsnr);
            frozen += std::count(want_lsnr.begin(), want_lsnr.end(), -15.0f);

            // The fill value 9 lies far outside the input's range of 0.3, so samples left
            // unwritten show up in the comparison.
            std::vector<float> in(2 * left.size()), out(2 * left.size(), 9.0f);
            std::copy(left.begin(), left.end(), in.begin());
            std::copy(right.begin(), right.end(), in.begin() + static_cast<std::ptrdiff_t>(left.size()));
            std::vector<float> got_lsnr;
            // Calls of 7 hops, then the rest: runs cross the calls' edges.
            for (std::size_t k = 0; k < hops;) {
                // The first call ends at hop 7, inside the first quiet stretch, so the quiet count
                // has to survive from one call to the next. Neither 7 nor 20 is a multiple of 3 or
                // 16, so the calls don't divide evenly into blocks.
                const std::size_t n = std::min<std::size_t>(k == 0 ? 7 : 20, hops - k);
                // Each view covers n hops of both channels, but its channel distance remains the
                // full signal length, because the pointers step through one large planar buffer.
                auto s = runs.runner->process_hops({in.data() + k * 480, 2, n * 480, left.size()},
                                                   {out.data() + k * 480, 2, n * 480, left.size()}, n);
                ASSERT_TRUE(s.ok()) << s.error().message;
                got_lsnr.insert(got_lsnr.end(), s.value().begin(), s.value().end());
                k += n;
            }
            SCOPED_TRACE("schedule of " + std::to_string(schedule.size()) + ", block " + std::to_string(block) +
                         ", slots " + std::to_string(slots));
            EXPECT_EQ(got_lsnr, want_lsnr);
            EXPECT_EQ(runs.fake->encoder_runs, single.fake->encoder_runs);
            EXPECT_EQ(runs.fake->erb_runs, single.fake->erb_runs);
            EXPECT_EQ(runs.fake->df_runs, single.fake->df_runs);
            // Equality is exact, without a tolerance: grouping hops must not change even the
            // rounding.
            EXPECT_TRUE(std::equal(want[0].begin(), want[0].end(), out.begin()));
            EXPECT_TRUE(std::equal(want[1].begin(), want[1].end(), out.begin() + static_cast<std::ptrdiff_t>(left.size())));
        }
    }
    // No schedule contains -15, so each one counted comes from a frozen hop. Without this check
    // the comparison could pass without reaching the freeze path.
    EXPECT_GT(frozen, 20); // the fixture does freeze
}

TEST(DfRunner, ANetworkFailureIsReturnedAndTheOutputLeftAlone) {
    Rig rig(12.0f);
    rig.fake->fail = true;
    // The output starts at 7 so that any write made before the error is returned can be seen.
    std::vector<float> in = noise(480, 1), out(480, 7.0f);
    auto s = rig.runner->process({in.data(), 1, 480, 480}, {out.data(), 1, 480, 480});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, "encoder failed");
    EXPECT_EQ(out, std::vector<float>(480, 7.0f));
}

} // namespace
} // namespace zuvo::nfilt
