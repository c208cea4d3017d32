/*
 * Checks noise removal at three levels: the mapping from clean mode to attenuation limit, the
 * processing loop over fake networks, and the carried model on synthesised speech. With the fakes
 * the expected output follows directly from the input, and a factory passed to denoise_with_runner
 * lets a test count encoder runs or inject failures. The speech tests go through denoise_with and
 * measure noise drop, distortion and alignment. They need espeak-ng and sox, and fail rather than
 * skip when no fixture can be made.
 */
#include "core/denoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "core/tests/speech_fixture.h"
#include "denoiser/tests/fake_networks.h"

namespace zuvo::denoise {
namespace {

using nfilt::testing::FakeNetworks;

// The static is built on first use and then shared. It is handed out as const, so FakeFactory
// takes its own copy, which a test may change.
const nfilt::DfModelConfig& carried_config() {
    static const nfilt::DfModelConfig config =
        nfilt::DfModelConfig::from_ini(nfilt::DfParams::default_params().config).value();
    return config;
}

// Runners over fake networks that pass the target frame through unchanged.
struct FakeFactory {
    // The last runner's encoder runs, kept here: its networks end with it.
    int encoder_runs = 0;
    nfilt::DfModelConfig config = carried_config();
    // 1 leaves the frames as they are; NAN is used to produce non-finite output.
    float gain = 1.0f;
    // Called on the new networks before the run counter is attached, so a hook set here is kept
    // and called after counting.
    std::function<void(FakeNetworks&)> setup;

    // The returned function holds a pointer to this object, so the FakeFactory must stay alive and
    // in place while the function or a runner made by it is in use.
    RunnerFactory factory() {
        return [this](const nfilt::DfRunOptions& options) -> nfilt::DfResult<nfilt::DfRunner> {
            auto networks = std::make_unique<FakeNetworks>(config, options.channels, 1, gain);
            if (setup)
                setup(*networks);
            // The count starts again with each runner built. A zero after an earlier run therefore
            // also proves that the factory was called.
            encoder_runs = 0;
            // Wraps the hook that setup may have placed instead of replacing it. The count is
            // stored first, so it is already up to date when the inner hook runs.
            networks->on_encoder = [this, then = std::move(networks->on_encoder)](int runs) {
                encoder_runs = runs;
                if (then)
                    then(runs);
            };
            return nfilt::DfRunner::create_with(config, std::move(networks), options);
        };
    }
};

// The seed is fixed, so runs repeat. The distribution may still give other values with another
// standard library, which is why tests compare with this input and not with stored numbers. The
// rate is just a label here and does not shape the samples.
Audio noise_audio(std::size_t channels, std::size_t frames, std::uint32_t rate = kProjectRate) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> dist(-0.4f, 0.4f);
    Audio audio;
    audio.rate = rate;
    audio.channels.assign(channels, std::vector<float>(frames));
    for (auto& channel : audio.channels)
        for (float& x : channel)
            x = dist(rng);
    return audio;
}

// An empty limit means that no denoising takes place. The cut-off for custom includes 0.5 itself,
// and values above 100 are brought down to 100.
TEST(AttenuationLimit, FollowsTheCleanMode) {
    struct Case { CleanMode mode; std::optional<float> atten; std::optional<float> limit; const char* why; };
    const Case cases[] = {
        {CleanMode::Off, 30.0f, std::nullopt, "off ignores the value"},
        {CleanMode::Gentle, std::nullopt, 12.0f, "gentle"},
        {CleanMode::Firm, std::nullopt, 100.0f, "firm"},
        {CleanMode::Custom, 150.0f, 100.0f, "custom is capped at 100"},
        {CleanMode::Custom, 6.0f, 6.0f, "custom as given"},
        {CleanMode::Custom, 0.5f, std::nullopt, "custom of 0.5 or less is off"},
        {CleanMode::Custom, std::nullopt, std::nullopt, "custom without a value is off"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(attenuation_limit_db(c.mode, c.atten), c.limit) << c.why;
}

TEST(Denoise, OffReturnsACopyWithoutCheckingTheRate) {
    // 44.1 kHz would be refused if the audio were processed, as the next test shows, so success
    // here proves that the off cases return before the rate check.
    const Audio in = noise_audio(2, 1000, 44100);
    for (const auto& [mode, atten] : {std::pair{CleanMode::Off, std::optional<float>{}},
                                      std::pair{CleanMode::Custom, std::optional<float>{}},
                                      std::pair{CleanMode::Custom, std::optional<float>{0.5f}}}) {
        auto result = denoise_with(in, mode, atten, CancelToken{});
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result->audio.channels, in.channels);
        EXPECT_EQ(result->audio.rate, 44100u);
        EXPECT_EQ(result->delay_samples, 0u);
        EXPECT_EQ(result->realtime_factor, 0.0);
    }
}

TEST(Denoise, OtherRatesThan48kAreRefused) {
    auto result = denoise_with(noise_audio(1, 100, 44100), CleanMode::Gentle, std::nullopt, CancelToken{});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, ErrorCode::E_UNSUPPORTED);
    EXPECT_EQ(result.error().message, "curățarea cere 48 kHz");
}

TEST(Denoise, DelayIsRemovedExactly) {
    // An awkward length, two channels, impulses near both ends.
    Audio in = noise_audio(2, 12345);
    // The noise stays within 0.4, so full-scale impulses stand out. At 3 and 12340 they would
    // reveal samples lost or shifted at the start or in the last, partly filled hop: 12345 is 25
    // hops of 480 plus 345 samples.
    in.channels[0][3] = 1.0f;
    in.channels[1][12340] = -1.0f;
    FakeFactory fakes;
    auto result = denoise_with_runner(in, 100.0f, CancelToken{}, fakes.factory());
    ASSERT_TRUE(result.ok()) << result.error().message;
    // 1440 samples are three hops of 480, or 30 ms at 48 kHz. The output has the input's length
    // because this lead is cut off and the tail is pushed out by extra hops.
    EXPECT_EQ(result->delay_samples, 1440u);
    EXPECT_EQ(result->audio.rate, kProjectRate);
    ASSERT_EQ(result->audio.channels.size(), 2u);
    for (std::size_t c = 0; c < 2; ++c) {
        ASSERT_EQ(result->audio.channels[c].size(), 12345u);
        for (std::size_t i = 0; i < 12345; ++i)
            ASSERT_NEAR(result->audio.channels[c][i], in.channels[c][i], 2e-6f) << c << ":" << i;
    }
    // ceil((12345 + 1440) / 480) hops
    EXPECT_EQ(fakes.encoder_runs, 29);
    EXPECT_GT(result->realtime_factor, 0.0);
}

TEST(Denoise, GentleLimitKeepsAQuarterOfNoiseOnlyFrames) {
    const Audio in = noise_audio(1, 4800);
    FakeFactory fakes;
    // A local SNR this low makes the frames count as noise alone, so they are lowered by the full
    // limit. For 12 dB that is 10^(-12/20), about 0.2512, the factor expected below.
    fakes.setup = [](FakeNetworks& f) { f.lsnr = -20.0f; };
    auto result = denoise_with_runner(in, 12.0f, CancelToken{}, fakes.factory());
    ASSERT_TRUE(result.ok());
    for (std::size_t i = 0; i < 4800; ++i)
        ASSERT_NEAR(result->audio.channels[0][i], 0.25118864f * in.channels[0][i], 2e-6f) << i;
}

TEST(Denoise, EmptyInputStillFillsThePipeline) {
    Audio in;
    in.rate = kProjectRate;
    in.channels.assign(1, {});
    FakeFactory fakes;
    auto result = denoise_with_runner(in, 12.0f, CancelToken{}, fakes.factory());
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->audio.channels[0].empty());
    // No input samples plus a delay of 1440 still make three hops of 480.
    EXPECT_EQ(fakes.encoder_runs, 3);
    // The factor relates processing time to audio length, and a length of zero gives no finite
    // ratio.
    EXPECT_FALSE(std::isfinite(result->realtime_factor));
}

TEST(Denoise, CancellationIsSeenAtTheNextMultipleOf200Hops) {
    // 1000 hops, enough for several cancellation checks after the token is set.
    const Audio in = noise_audio(1, 480 * 1000);
    CancelToken cancel;
    FakeFactory fakes;
    // The hook holds references to the token, so the token must outlive the runner.
    fakes.setup = [&](FakeNetworks& f) {
        f.on_encoder = [&](int runs) {
            if (runs == 250)
                cancel.cancel();
        };
    };
    auto result = denoise_with_runner(in, 12.0f, cancel, fakes.factory());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, ErrorCode::E_CANCELLED);
    EXPECT_EQ(result.error().message, "anulat");
    // The token is set during run 250, after the check at 200 has passed. The next check comes at
    // 400, so the hops up to there are still processed.
    EXPECT_EQ(fakes.encoder_runs, 400);

    // The token stays cancelled, so the check ahead of the first hop already stops this call. The
    // count drops from 400 to 0 because a new runner was built but its encoder did not run.
    auto before = denoise_with_runner(in, 12.0f, cancel, fakes.factory());
    EXPECT_EQ(before.error().code, ErrorCode::E_CANCELLED);
    EXPECT_EQ(fakes.encoder_runs, 0);
}

// Failures while creating the runner, during a hop and in the output share one error code, and the
// underlying text follows a fixed prefix.
TEST(Denoise, RunnerFailuresBecomeCleanUpErrors) {
    const Audio in = noise_audio(1, 4800);
    struct Case { const char* name; std::function<void(FakeFactory&)> arrange; std::string message; };
    const Case cases[] = {
        {"a hop fails", [](FakeFactory& f) { f.setup = [](FakeNetworks& n) { n.fail = true; }; },
         "curățare: encoder failed"},
        {"non-finite output", [](FakeFactory& f) { f.gain = NAN; }, "curățare: valori non-finite"},
        {"model at another rate", [](FakeFactory& f) { f.config.sr = 16000; },
         "curățare: modelul lucrează la 16000 Hz"},
    };
    for (const Case& c : cases) {
        // A fresh factory for each case keeps a changed rate, gain or hook from leaking into the
        // next one.
        FakeFactory fakes;
        c.arrange(fakes);
        auto result = denoise_with_runner(in, 12.0f, CancelToken{}, fakes.factory());
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().code, ErrorCode::E_RESAMPLE) << c.name;
        EXPECT_EQ(result.error().message, c.message) << c.name;
    }

    // Here the factory itself fails, so no networks exist and its error text must come through
    // behind the prefix.
    auto refused = denoise_with_runner(in, 12.0f, CancelToken{}, [](const nfilt::DfRunOptions&) {
        return nfilt::DfResult<nfilt::DfRunner>(nfilt::DfError{"Unsupported model type x"});
    });
    EXPECT_EQ(refused.error().message, "curățare: Unsupported model type x");
}

// The carried model on real speech: espeak-ng speech in sox pink noise.

constexpr const char* kText =
    "Please send the final mix before noon. The dialogue on reel two needs a cleaner take, "
    "and the music should stay under the voices.";

// Sums over the half-open range from..to, which must lie inside x. Working in double keeps small
// squares from being lost in a long sum.
double energy(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return sum;
}

// Normalised correlation of a[i + lag] with b[i].
double correlation(const std::vector<float>& a, const std::vector<float>& b, std::ptrdiff_t lag = 0) {
    double ab = 0.0, aa = 0.0, bb = 0.0;
    const auto n = static_cast<std::ptrdiff_t>(a.size());
    // Starting at -lag for negative lags keeps i + lag from going below zero: with -480 the loop
    // starts at 480. The bounds look at the size of a, so b must be at least as long.
    for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(0, -lag); i < n && i + lag < n; ++i) {
        const double x = a[static_cast<std::size_t>(i + lag)];
        const double y = b[static_cast<std::size_t>(i)];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    // Dividing by both energies makes the result independent of loudness. If either stretch is
    // silent this is 0/0, which is not a number.
    return ab / std::sqrt(aa * bb);
}

// Scale-invariant signal-to-distortion ratio of y against the clean s, in dB.
double si_sdr_db(const std::vector<float>& y, const std::vector<float>& s) {
    double ys = 0.0, ss = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        ys += static_cast<double>(y[i]) * s[i];
        ss += static_cast<double>(s[i]) * s[i];
    }
    // Alpha is the scale at which s fits y best, so a mere change of level does not count as
    // distortion. If y were half of s, alpha would be 0.5 and the error zero.
    const double alpha = ys / ss;
    double target = 0.0, error = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = alpha * s[i];
        target += t * t;
        error += (y[i] - t) * (y[i] - t);
    }
    return 10.0 * std::log10(target / error);
}

// Both signals have the same length and are aligned sample by sample. Before speech_start the
// clean one is zero, so the noisy one holds noise alone there.
struct Fixture {
    std::vector<float> clean;
    std::vector<float> noisy;
    std::size_t speech_start = 0;
};

// One second of noise alone, then the speech in the noise at about 5 dB SNR.
std::optional<Fixture> make_fixture() {
    testing::MediaFolder media;
    auto speech = media.speech(kText);
    if (!speech)
        return std::nullopt;
    Fixture f;
    f.speech_start = kProjectRate;
    f.clean.assign(f.speech_start, 0.0f);
    f.clean.insert(f.clean.end(), speech->begin(), speech->end());
    // One second more than needed, so that the reads up to clean.size() below stay inside the
    // noise.
    auto noise = media.noise(static_cast<double>(f.clean.size()) / kProjectRate + 1.0);
    if (!noise)
        return std::nullopt;
    const double speech_energy = energy(f.clean, 0, f.clean.size());
    const double noise_energy = energy(*noise, 0, f.clean.size());
    // 5 dB is an energy ratio of 10^0.5, about 3.16, and the square root turns energy into
    // amplitude. The noise energy includes the leading second without speech, so the ratio during
    // speech is slightly different.
    const float gain = static_cast<float>(std::sqrt(speech_energy / noise_energy / std::pow(10.0, 5.0 / 10.0)));
    f.noisy.resize(f.clean.size());
    for (std::size_t i = 0; i < f.clean.size(); ++i)
        f.noisy[i] = f.clean[i] + gain * (*noise)[i];
    return f;
}

TEST(DenoiseSpeech, NoiseIsReducedAndSpeechKept) {
    const auto fixture = make_fixture();
    ASSERT_TRUE(fixture) << "espeak-ng and sox are needed";
    const Fixture& f = *fixture;

    Audio in;
    in.rate = kProjectRate;
    in.channels = {f.noisy};
    for (const auto& [mode, name] : {std::pair{CleanMode::Firm, "firm"}, std::pair{CleanMode::Gentle, "gentle"}}) {
        SCOPED_TRACE(name);
        auto result = denoise_with(in, mode, std::nullopt, CancelToken{});
        ASSERT_TRUE(result.ok()) << result.error().message;
        const std::vector<float>& out = result->audio.channels[0];
        ASSERT_EQ(out.size(), f.noisy.size());
        EXPECT_EQ(result->delay_samples, 1440u);

        // Noise alone: the second half of the leading second (the model settles first).
        const std::size_t from = f.speech_start / 2, to = f.speech_start;
        // The clean signal is zero in this stretch, so the energy ratio is the noise reduction
        // itself.
        const double noise_drop_db = 10.0 * std::log10(energy(f.noisy, from, to) / energy(out, from, to));
        // Measured against the noisy input, so the figure is the improvement and not the absolute
        // quality.
        const double sdr_gain_db = si_sdr_db(out, f.clean) - si_sdr_db(f.noisy, f.clean);
        const double corr_in = correlation(f.noisy, f.clean);
        const double corr_out = correlation(out, f.clean);
        std::printf("%s: noise alone lowered by %.1f dB, SI-SDR gain %.1f dB, correlation with the clean speech "
                    "%.3f -> %.3f, real-time factor %.3f\n",
                    name, noise_drop_db, sdr_gain_db, corr_in, corr_out, result->realtime_factor);

        // Gentle is limited to 12 dB, hence the narrow window of 10 to 12.5. Firm has a limit of
        // 100 dB and must exceed 20.
        EXPECT_GT(noise_drop_db, mode == CleanMode::Gentle ? 10.0 : 20.0);
        EXPECT_LT(noise_drop_db, mode == CleanMode::Gentle ? 12.5 : 200.0); // gentle stops near 12 dB
        EXPECT_GT(sdr_gain_db, 4.0);
        EXPECT_GT(corr_out, 0.9);
        EXPECT_GT(corr_out, corr_in);
        // Aligned with the input: no lag fits better than none.
        for (std::ptrdiff_t lag : {-1440, -480, -1, 1, 480, 1440})
            EXPECT_LT(correlation(out, f.clean, lag), corr_out) << "lag " << lag;
    }
}

TEST(DenoiseSpeech, TwinChannelsComeOutAsTheMonoTrack) {
    const auto fixture = make_fixture();
    ASSERT_TRUE(fixture) << "espeak-ng and sox are needed";
    // Takes the leading second of noise and two seconds of speech. The fixture must be at least
    // three seconds long, or the end iterator would lie past the data.
    std::vector<float> clip(fixture->noisy.begin(), fixture->noisy.begin() + 3 * kProjectRate);

    Audio mono{{clip}, kProjectRate};
    Audio stereo{{clip, clip}, kProjectRate};
    auto one = denoise_with(mono, CleanMode::Gentle, std::nullopt, CancelToken{});
    auto two = denoise_with(stereo, CleanMode::Gentle, std::nullopt, CancelToken{});
    ASSERT_TRUE(one.ok() && two.ok());
    ASSERT_EQ(two->audio.channels.size(), 2u);
    // The twins must match bit for bit, while the comparison with the mono run below allows 1e-4.
    EXPECT_EQ(two->audio.channels[0], two->audio.channels[1]);
    for (std::size_t i = 0; i < clip.size(); ++i)
        ASSERT_NEAR(two->audio.channels[0][i], one->audio.channels[0][i], 1e-4f) << i;
}

} // namespace
} // namespace zuvo::denoise
