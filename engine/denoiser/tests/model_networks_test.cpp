/*
 * Runs the bundled networks and the runner built on them, and checks that different ways of
 * executing the same work agree. Random features or synthetic audio go through one instance frame
 * by frame, alone or in turn, and through a second instance in batches, over shared plans or with
 * overlapping decoders. The encoder has to run before the decoders that use its result, and the
 * networks carry state from frame to frame. Each side of a comparison therefore has its own
 * instance and sees the same frames in the same order. Batched paths on the networks are compared
 * within a small tolerance, shared plans and overlapping threads bit for bit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <random>
#include <thread>

#include "denoiser/runner.h"

namespace zuvo::nfilt {
namespace {

// Parsed on the first call and kept for the life of the program, so the returned reference stays
// valid.
const DfModelConfig& networks_config() {
    static const DfModelConfig config = DfModelConfig::from_ini(DfParams::default_params().config).value();
    return config;
}

std::unique_ptr<DfNetworks> networks(std::uint32_t channels, MaskReduction reduction) {
    DfRunOptions options;
    options.channels = channels;
    options.mask_reduction = reduction;
    auto made = make_model_networks(DfParams::default_params(), networks_config(), options);
    // A non-fatal check, because the fatal ASSERT macros can only be used in functions that return
    // void.
    EXPECT_TRUE(made.ok()) << made.error().message;
    return std::move(made).value();
}

// Per-channel encoder inputs: ERB features [ch, 32], complex features [ch, 2, 96].
struct Features {
    std::vector<float> erb, spec;
};

// The same channel count and seed give the same features. Both arrays draw from one generator, so
// swapping the two loops would change the data.
Features features(std::uint32_t channels, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> dist(0.0f, 0.5f);
    Features f{std::vector<float>(channels * 32), std::vector<float>(channels * 2 * 96)};
    for (float& x : f.erb)
        x = dist(rng);
    for (float& x : f.spec)
        x = dist(rng);
    return f;
}

// The three instances get the same features in the same order, so their states stay comparable
// over the four frames and only the reduction differs between them.
TEST(ModelNetworks, MeanReductionGivesEveryChannelTheMeanMask) {
    auto separate = networks(2, MaskReduction::none);
    auto joined = networks(2, MaskReduction::mean);
    auto strongest = networks(2, MaskReduction::max);
    for (unsigned frame = 0; frame < 4; ++frame) {
        const Features f = features(2, frame);
        for (DfNetworks* n : {separate.get(), joined.get(), strongest.get()}) {
            auto lsnr = n->run_encoder(f.erb, f.spec);
            ASSERT_TRUE(lsnr.ok()) << lsnr.error().message;
            EXPECT_EQ(lsnr.value().size(), 2u);
        }
        // Without a reduction there are two rows of 32 gains, channel 1 starting at index 32. With
        // mean or max a single row remains, and it must equal the mean or the maximum of those two
        // rows band by band.
        const auto each = separate->run_erb_decoder().value();
        const auto mean = joined->run_erb_decoder().value();
        const auto max = strongest->run_erb_decoder().value();
        ASSERT_EQ(each.rows, 2u);
        ASSERT_EQ(mean.rows, 1u);
        ASSERT_EQ(max.rows, 1u);
        ASSERT_EQ(mean.values.size(), 32u);
        for (std::size_t b = 0; b < 32; ++b) {
            EXPECT_NEAR(mean.values[b], (each.values[b] + each.values[32 + b]) / 2, 1e-6f) << b;
            EXPECT_FLOAT_EQ(max.values[b], std::max(each.values[b], each.values[32 + b])) << b;
            EXPECT_GE(each.values[b], 0.0f); // a sigmoid's output
            EXPECT_LE(each.values[b], 1.0f);
        }
        // Joining the masks does not join the filter coefficients: there are still 2 * 96 * 5 * 2
        // = 1920 values, a full set for both channels.
        const auto coefs = joined->run_df_decoder();
        ASSERT_TRUE(coefs.ok());
        EXPECT_EQ(coefs.value().size(), 2u * 96 * 5 * 2); // per channel, bin, tap, (re, im)
    }
}

// The mean over a single row is that row, so the reduction step must not alter the mask of a mono
// signal.
TEST(ModelNetworks, OneChannelMeanEqualsTheDecodersOwnMask) {
    auto separate = networks(1, MaskReduction::none);
    auto joined = networks(1, MaskReduction::mean);
    const Features f = features(1, 9);
    ASSERT_TRUE(separate->run_encoder(f.erb, f.spec).ok());
    ASSERT_TRUE(joined->run_encoder(f.erb, f.spec).ok());
    const auto a = separate->run_erb_decoder().value();
    const auto b = joined->run_erb_decoder().value();
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_FLOAT_EQ(a.values[i], b.values[i]);
}

// 1e-5 absolute, or relative for values above 1.
void expect_close(std::span<const float> got, std::span<const float> want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], 1e-5f * std::max(1.0f, std::fabs(want[i]))) << what << " element " << i;
}

// Runs of many frames, with the decoders skipping some of them, equal frame
// by frame runs on the real graphs (stereo).
// Runs of frames, two encoded before either is decoded (one in each place),
// give what single frames give.
TEST(ModelNetworks, RunsOfFramesEqualSingleFrames) {
    // `single` provides the expected values one frame at a time, `runs` gets the same frames in
    // batches. Neither may be used for anything else in between, since its state would then differ
    // from the other's.
    auto single = networks(2, MaskReduction::none);
    auto runs = networks(2, MaskReduction::none);
    // The run lengths below rely on these limits: the longest has 16 frames, and the two runs of a
    // pass occupy slots 0 and 1.
    ASSERT_EQ(single->max_frames(), 16u);
    ASSERT_EQ(runs->encoded_slots(), 2u);
    // The patterns are chosen over the global frame number. Frame 4 is skipped by both decoders,
    // frame 5 only by the deep filter decoder, which thus misses two frames in a row.
    const auto erb_on = [](std::size_t f) { return f % 3 != 1; };
    const auto df_on = [](std::size_t f) { return f % 4 != 0 && f != 5; };
    struct Run {
        Features all{{}, {}};
        std::vector<float> lsnr, gains, coefs;
        // Positions within the run, not global frame numbers, because that is how the decoder
        // calls address the frames of a slot.
        std::vector<std::size_t> erb_frames, df_frames;
    };
    // Never reset between passes: the first covers frames 0 to 28 and the second 29 to 40, so the
    // second also checks the state that the first left behind.
    std::size_t frame = 0;
    for (const auto& [n0, n1] : {std::pair<std::size_t, std::size_t>{13, 16}, {1, 11}}) {
        Run run[2];
        for (std::size_t slot = 0; slot < 2; ++slot) {
            Run& r = run[slot];
            for (std::size_t j = 0; j < (slot ? n1 : n0); ++j, ++frame) {
                const Features f = features(2, static_cast<unsigned>(100 + frame));
                r.all.erb.insert(r.all.erb.end(), f.erb.begin(), f.erb.end());
                r.all.spec.insert(r.all.spec.end(), f.spec.begin(), f.spec.end());
                auto s = single->run_encoder(f.erb, f.spec);
                ASSERT_TRUE(s.ok()) << s.error().message;
                // The single call returns one value per channel, the batched call one per frame.
                // The first of the two values is the one expected to match.
                r.lsnr.push_back(s.value().front());
                if (erb_on(frame)) {
                    r.erb_frames.push_back(j);
                    auto g = single->run_erb_decoder();
                    ASSERT_TRUE(g.ok());
                    r.gains.insert(r.gains.end(), g.value().values.begin(), g.value().values.end());
                }
                if (df_on(frame)) {
                    r.df_frames.push_back(j);
                    auto c = single->run_df_decoder();
                    ASSERT_TRUE(c.ok());
                    r.coefs.insert(r.coefs.end(), c.value().begin(), c.value().end());
                }
            }
        }
        // Both slots are encoded before either is decoded. If encoding slot 1 overwrote what slot
        // 0 holds, the decoder results of slot 0 would be wrong.
        for (std::size_t slot = 0; slot < 2; ++slot) {
            const Run& r = run[slot];
            auto got_lsnr = runs->run_encoder_frames(slot, r.lsnr.size(), r.all.erb, r.all.spec);
            ASSERT_TRUE(got_lsnr.ok()) << got_lsnr.error().message;
            expect_close(got_lsnr.value(), r.lsnr, "lsnr");
        }
        for (std::size_t slot = 0; slot < 2; ++slot) {
            SCOPED_TRACE("place " + std::to_string(slot));
            const Run& r = run[slot];
            // Results come back packed for the listed frames only: two rows of 32 gains per frame,
            // with no space left for skipped ones. The size check in expect_close enforces this.
            auto got_gains = runs->run_erb_decoder_frames(slot, r.erb_frames);
            ASSERT_TRUE(got_gains.ok()) << got_gains.error().message;
            EXPECT_EQ(got_gains.value().rows, 2u);
            expect_close(got_gains.value().values, r.gains, "gains");
            auto got_coefs = runs->run_df_decoder_frames(slot, r.df_frames);
            ASSERT_TRUE(got_coefs.ok()) << got_coefs.error().message;
            expect_close(got_coefs.value(), r.coefs, "coefs");
        }
    }
    // Slots count from 0, so 2 is one past the last. The call must answer with an error result.
    EXPECT_FALSE(runs->run_encoder_frames(2, 1, features(2, 1).erb, features(2, 1).spec).ok());
}

// The runner on the real model: hops handed over many at a time give what
// single hops give, through speech-like bursts, noise and silence.
TEST(ModelNetworks, RunnerRunsOfHopsEqualSingleHops) {
    const std::size_t hop = 480, hops = 150;
    std::vector<float> signal(hops * hop);
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const std::size_t k = i / hop;
        // Hops 60 to 79 keep the zeros of the constructor, which gives exact silence with sound on
        // both sides.
        if (k >= 60 && k < 80)
            continue; // digital silence
        // The tone sounds in odd groups of twelve hops, 12 to 23, 36 to 47 and so on. Outside them
        // only the noise remains.
        const float burst = (k / 12) % 2 ? 0.3f : 0.0f;
        signal[i] = burst * std::sin(0.03f * static_cast<float>(i)) * std::sin(0.0007f * static_cast<float>(i)) +
                    noise(rng);
    }
    DfRunOptions options;
    options.attenuation_limit_db = 100.0f;
    auto single = DfRunner::create(DfParams::default_params(), options);
    auto runs = DfRunner::create(DfParams::default_params(), options);
    ASSERT_TRUE(single.ok() && runs.ok());
    std::vector<float> want(signal.size()), got(signal.size());
    std::vector<float> want_lsnr;
    for (std::size_t k = 0; k < hops; ++k) {
        // A view is the data pointer, the number of channels, the samples per channel and the
        // stride between channels. With one channel the stride equals the length.
        auto s = single.value().process({signal.data() + k * hop, 1, hop, hop}, {want.data() + k * hop, 1, hop, hop});
        ASSERT_TRUE(s.ok()) << s.error().message;
        want_lsnr.push_back(s.value());
    }
    // Fifty hops exceed the 16 frames that max_frames() reports, so a single call needs several
    // network runs. The result holds one value per hop, compared with the matching 50 of the
    // single-hop runner.
    for (std::size_t k = 0; k < hops; k += 50) {
        auto s = runs.value().process_hops({signal.data() + k * hop, 1, 50 * hop, 50 * hop},
                                           {got.data() + k * hop, 1, 50 * hop, 50 * hop}, 50);
        ASSERT_TRUE(s.ok()) << s.error().message;
        expect_close(s.value(), std::span<const float>(want_lsnr).subspan(k, 50), "lsnr");
    }
    expect_close(got, want, "output");
}

TEST(ModelNetworks, AMissingGraphFailsConstruction) {
    DfParams params = DfParams::default_params();
    // Only the local copy of the bundle is changed. Creation has to report the empty graph as an
    // error with a message, before any audio is processed.
    params.df_decoder_graph.clear();
    DfRunOptions options;
    auto runner = DfRunner::create(std::move(params), options);
    ASSERT_FALSE(runner.ok());
    EXPECT_FALSE(runner.error().message.empty());
}

TEST(ModelNetworks, DeprecatedModelGenerationIsRefused) {
    DfParams params = DfParams::default_params();
    // The graphs stay the working ones, so the refusal can come only from the model name in the
    // configuration.
    params.config.sections["train"]["model"] = "deepfilternet2";
    auto runner = DfRunner::create(std::move(params), DfRunOptions{});
    ASSERT_FALSE(runner.ok());
    EXPECT_EQ(runner.error().message,
              "DeepFilterNet2 models are deprecated. Please use version v0.3.1 for these models.");
}

// Speech-like bursts over noise, with a stretch of digital silence; each
// channel its own noise.
std::vector<float> bursts(std::size_t channels, std::size_t hops, unsigned seed) {
    const std::size_t hop = 480;
    std::vector<float> rows(channels * hops * hop, 0.0f);
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < hops * hop; ++i) {
            const std::size_t k = i / hop;
            if (k >= 30 && k < 40)
                continue;
            const float burst = (k / 8) % 2 ? 0.3f : 0.0f;
            rows[c * hops * hop + i] = burst * std::sin(0.03f * static_cast<float>(i + 100 * c)) + noise(rng);
        }
    return rows;
}

// The runner's output for rows of `hops` hops, 20 hops per call.
std::vector<float> run_rows(DfRunner& runner, const std::vector<float>& rows, std::size_t channels,
                            std::size_t hops) {
    // The stride is the length of the whole row even though a call covers only part of it. For
    // stereo and 60 hops it is 28800, so the second call starts at sample 9600 for channel 0 and
    // reaches index 38400 for channel 1.
    const std::size_t hop = 480, per_call = 20, stride = hops * hop;
    std::vector<float> out(rows.size());
    for (std::size_t k = 0; k < hops; k += per_call) {
        // The last call takes what is left: 90 hops are handed over as 20, 20, 20, 20 and 10.
        const std::size_t n = std::min(per_call, hops - k);
        auto s = runner.process_hops({rows.data() + k * hop, channels, n * hop, stride},
                                     {out.data() + k * hop, channels, n * hop, stride}, n);
        EXPECT_TRUE(s.ok()) << s.error().message;
    }
    return out;
}

// A runner's layout and clean-up strength, named for a table of cases.
struct RunnerCase {
    const char* name;
    std::uint32_t channels;
    MaskReduction reduction;
    float atten_db;
};

DfRunOptions options_for(std::uint32_t channels, MaskReduction reduction, float atten_db) {
    DfRunOptions options;
    options.channels = channels;
    options.mask_reduction = reduction;
    options.attenuation_limit_db = atten_db;
    return options;
}

// Runners of one model share the networks' plans, not their states: each,
// the second of a kind included, gives the output of a runner made alone;
// so do runners over plans made ahead.
TEST(DfModel, RunnersOverSharedPlansEqualRunnersMadeAlone) {
    const RunnerCase cases[] = {
        {"mono, gentle", 1, MaskReduction::mean, 12.0f},
        {"stereo, mean mask, firm", 2, MaskReduction::mean, 100.0f},
        {"stereo, own masks, gentle", 2, MaskReduction::none, 12.0f},
    };
    // One model serves the three cases in turn, so plans for different channel counts and
    // reductions have to exist side by side in it.
    auto model = DfModel::carried();
    ASSERT_TRUE(model.ok()) << model.error().message;
    const std::size_t hops = 60;
    for (const RunnerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DfRunOptions options = options_for(c.channels, c.reduction, c.atten_db);
        const auto in = bursts(c.channels, hops, 11);
        auto alone = DfRunner::create(DfParams::default_params(), options);
        ASSERT_TRUE(alone.ok());
        const auto want = run_rows(alone.value(), in, c.channels, hops);
        // Plans made ahead serve the runners as plans made by the first.
        ASSERT_TRUE(model.value()->prepare(options).ok());
        // The second runner starts after the first has processed the whole signal. State left over
        // in shared plans would change its output.
        for (int kind = 0; kind < 2; ++kind) {
            auto shared = model.value()->make_runner(options);
            ASSERT_TRUE(shared.ok()) << shared.error().message;
            // Vector equality compares the floats without a tolerance, since shared plans are
            // expected to do exactly the same arithmetic.
            EXPECT_EQ(run_rows(shared.value(), in, c.channels, hops), want) << "runner " << kind + 1;
        }
    }
}

// Plans prepared and used by several threads at once: every runner gives
// what it gives alone.
TEST(DfModel, RunnersOnSeveralThreadsAtOnceEqualRunnersMadeAlone) {
    // No prepare call is made on this model, so the workers ask for their plans concurrently.
    // Threads 0 and 2 want mono, 1 and 3 stereo, which means both layouts are requested twice.
    auto model = DfModel::create(DfParams::default_params());
    ASSERT_TRUE(model.ok());
    const std::size_t hops = 40, threads = 4;
    std::vector<std::vector<float>> inputs, want(threads), got(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        const std::uint32_t channels = 1 + t % 2;
        inputs.push_back(bursts(channels, hops, 20 + unsigned(t)));
        auto alone = DfRunner::create(DfParams::default_params(), options_for(channels, MaskReduction::mean, 12.0f));
        ASSERT_TRUE(alone.ok());
        want[t] = run_rows(alone.value(), inputs[t], channels, hops);
    }
    std::vector<std::thread> workers;
    // The index is captured by value because the loop variable changes while the threads run. Each
    // worker writes only its own element of `got`, which already has its full size, so no lock is
    // needed. If a runner cannot be made, that element stays empty and the comparison below fails
    // on the main thread.
    for (std::size_t t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            const std::uint32_t channels = 1 + t % 2;
            auto runner = model.value()->make_runner(options_for(channels, MaskReduction::mean, 12.0f));
            if (runner.ok())
                got[t] = run_rows(runner.value(), inputs[t], channels, hops);
        });
    // The captured vectors are locals of the test, so the threads have to finish before the
    // results are read and before the test returns.
    for (auto& w : workers)
        w.join();
    for (std::size_t t = 0; t < threads; ++t)
        EXPECT_EQ(got[t], want[t]) << "thread " << t;
}

// The real networks with one place for encoded frames: the runner then runs
// them in turn on its own thread.
struct InTurn final : DfNetworks {
    // The outer `inner` is the member, the one inside std::move the parameter.
    explicit InTurn(std::unique_ptr<DfNetworks> inner) : inner(std::move(inner)) {}
    DfResult<std::span<const float>> run_encoder(std::span<const float> erb, std::span<const float> spec) override {
        return inner->run_encoder(erb, spec);
    }
    DfResult<Gains> run_erb_decoder() override { return inner->run_erb_decoder(); }
    DfResult<std::span<const float>> run_df_decoder() override { return inner->run_df_decoder(); }
    std::size_t max_frames() const override { return inner->max_frames(); }
    DfResult<std::span<const float>> run_encoder_frames(std::size_t slot, std::size_t frames,
                                                        std::span<const float> erb,
                                                        std::span<const float> spec) override {
        return inner->run_encoder_frames(slot, frames, erb, spec);
    }
    DfResult<Gains> run_erb_decoder_frames(std::size_t slot, std::span<const std::size_t> frames) override {
        return inner->run_erb_decoder_frames(slot, frames);
    }
    DfResult<std::span<const float>> run_df_decoder_frames(std::size_t slot,
                                                           std::span<const std::size_t> frames) override {
        return inner->run_df_decoder_frames(slot, frames);
    }
    std::unique_ptr<DfNetworks> inner;
};

// The decoders of one run of hops on threads of their own while the next
// run is encoded: the output is that of the networks run in turn, to the bit.
TEST(DfRunner, DecodersOverlappingTheEncoderChangeNoBit) {
    const RunnerCase cases[] = {
        {"mono, gentle", 1, MaskReduction::mean, 12.0f},
        {"stereo, own masks, firm", 2, MaskReduction::none, 100.0f},
    };
    // run_rows hands over 20 hops per call, more than the 16 frames of one network run, so there
    // is a following run for the decoders to overlap with. The short last call covers an
    // incomplete batch.
    const std::size_t hops = 90;
    for (const RunnerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DfRunOptions options = options_for(c.channels, c.reduction, c.atten_db);
        const auto in = bursts(c.channels, hops, 31);
        // create_with takes finished networks, so their channel count and reduction must agree
        // with the options. Both come from the same case here.
        auto in_turn = DfRunner::create_with(networks_config(), std::make_unique<InTurn>(networks(c.channels, c.reduction)),
                                             options);
        auto overlapping =
            DfRunner::create_with(networks_config(), networks(c.channels, c.reduction), options);
        ASSERT_TRUE(in_turn.ok() && overlapping.ok());
        EXPECT_EQ(run_rows(overlapping.value(), in, c.channels, hops), run_rows(in_turn.value(), in, c.channels, hops));
    }
}

TEST(DfModel, BundleFaultsFailAsForARunnerMadeAlone) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*spoil)(DfParams&);
    };
    const Case cases[] = {
        {"a missing graph", [](DfParams& p) { p.df_decoder_graph.clear(); }},
        {"a deprecated generation", [](DfParams& p) { p.config.sections["train"]["model"] = "deepfilternet2"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DfParams params = DfParams::default_params();
        c.spoil(params);
        // This runner gets a copy of the spoiled bundle. It has to come first, as the next line
        // moves the bundle into the model.
        auto alone = DfRunner::create(params, DfRunOptions{});
        auto model = DfModel::create(std::move(params));
        // Creating the model succeeds even with a spoiled bundle. The fault appears only when a
        // runner is requested, and then with the same message as for a runner made directly.
        ASSERT_TRUE(model.ok());
        auto shared = model.value()->make_runner(DfRunOptions{});
        ASSERT_FALSE(alone.ok());
        ASSERT_FALSE(shared.ok());
        EXPECT_EQ(shared.error().message, alone.error().message);
    }
}

} // namespace
} // namespace zuvo::nfilt
