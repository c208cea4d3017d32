// The denoise stage on 10 minutes (or as asked) of noisy speech, mono and stereo: the
// real-time factor per channel, split into the networks' share and the
// share of everything around them (analysis, features, filtering, synthesis,
// the stage's copies). Target: the part outside the networks adds less than
// 10 % to the networks' own time.
//
//   denoise_bench [minutes [channels [stage]]]
//
// With "stage" only the stage with the real networks runs (for a profiler:
// its samples then split into the networks' and everything else's).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string_view>

#include "core/denoise.h"
#include "core/tests/speech_fixture.h"

namespace {

using namespace zuvo;
using Clock = std::chrono::steady_clock;

constexpr const char* kText =
    "The editor trims the last shot of the scene and listens again. The dialogue sits under a steady hum "
    "from the air conditioning, and the wind outside the window rises between the lines. She asks for a "
    "cleaner take, but there is none: the actor left town on Monday, and the premiere is on Friday night. "
    "So the track goes through the clean-up chain, one channel at a time, while the music waits.";

// Times every network run of the model it wraps.
class TimedNetworks : public nfilt::DfNetworks {
    // Defined before its uses: its return type is deduced.
    template <typename F>
    auto timed(F&& run) {
        const auto start = Clock::now();
        auto result = run();
        seconds_ += std::chrono::duration<double>(Clock::now() - start).count();
        return result;
    }

public:
    TimedNetworks(std::unique_ptr<nfilt::DfNetworks> inner, double& seconds)
        : inner_(std::move(inner)), seconds_(seconds) {}

    nfilt::DfResult<std::span<const float>> run_encoder(std::span<const float> erb,
                                                        std::span<const float> spec) override {
        return timed([&] { return inner_->run_encoder(erb, spec); });
    }
    nfilt::DfResult<Gains> run_erb_decoder() override {
        return timed([&] { return inner_->run_erb_decoder(); });
    }
    nfilt::DfResult<std::span<const float>> run_df_decoder() override {
        return timed([&] { return inner_->run_df_decoder(); });
    }
    std::size_t max_frames() const override { return inner_->max_frames(); }
    nfilt::DfResult<std::span<const float>> run_encoder_frames(std::size_t frames, std::span<const float> erb,
                                                               std::span<const float> spec) override {
        return timed([&] { return inner_->run_encoder_frames(frames, erb, spec); });
    }
    nfilt::DfResult<Gains> run_erb_decoder_frames(std::span<const std::size_t> frames) override {
        return timed([&] { return inner_->run_erb_decoder_frames(frames); });
    }
    nfilt::DfResult<std::span<const float>> run_df_decoder_frames(std::span<const std::size_t> frames) override {
        return timed([&] { return inner_->run_df_decoder_frames(frames); });
    }

private:
    std::unique_ptr<nfilt::DfNetworks> inner_;
    double& seconds_;
};

// Networks that cost nothing, run over as many frames at once as the real
// ones: the stage's own work alone, on the path the real networks take.
class NullNetworks : public nfilt::DfNetworks {
public:
    static constexpr std::size_t kFrames = 16;

    NullNetworks(const nfilt::DfModelConfig& c, std::size_t channels)
        : lsnr_(kFrames, 10.0f), gains_(kFrames * c.nb_erb, 0.7f),
          coefs_(kFrames * channels * c.nb_df * c.df_order * 2, 0.1f) {}
    nfilt::DfResult<std::span<const float>> run_encoder(std::span<const float>, std::span<const float>) override {
        return std::span<const float>(lsnr_).first(1);
    }
    nfilt::DfResult<Gains> run_erb_decoder() override {
        return Gains{std::span<const float>(gains_).first(gains_.size() / kFrames), 1};
    }
    nfilt::DfResult<std::span<const float>> run_df_decoder() override {
        return std::span<const float>(coefs_).first(coefs_.size() / kFrames);
    }
    std::size_t max_frames() const override { return kFrames; }
    nfilt::DfResult<std::span<const float>> run_encoder_frames(std::size_t frames, std::span<const float>,
                                                               std::span<const float>) override {
        return std::span<const float>(lsnr_).first(frames);
    }
    nfilt::DfResult<Gains> run_erb_decoder_frames(std::span<const std::size_t>) override { return Gains{gains_, 1}; }
    nfilt::DfResult<std::span<const float>> run_df_decoder_frames(std::span<const std::size_t>) override {
        return std::span<const float>(coefs_);
    }

private:
    std::vector<float> lsnr_, gains_, coefs_;
};

Audio noisy_speech(std::size_t channels, std::size_t frames) {
    testing::MediaFolder media;
    auto speech = media.speech(kText);
    auto noise = media.noise(61.0);
    if (!speech || !noise || speech->empty()) {
        std::fprintf(stderr, "espeak-ng and sox are needed to make the speech\n");
        std::exit(1);
    }
    Audio audio;
    audio.rate = kProjectRate;
    audio.channels.assign(channels, std::vector<float>(frames));
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            audio.channels[c][i] = (*speech)[i % speech->size()] + 0.05f * (*noise)[(i + c * 7919) % noise->size()];
    return audio;
}

void report(const char* name, std::size_t channels, const Audio& audio, const denoise::RunnerFactory& factory,
            const double* network_seconds) {
    const auto result = denoise::denoise_with_runner(audio, 12.0f, CancelToken{}, factory);
    if (!result.ok()) {
        std::printf("%-26s %zu ch: %s\n", name, channels, result.error().message.c_str());
        return;
    }
    const double seconds = static_cast<double>(audio.frames()) / kProjectRate;
    const double rtf = result.value().realtime_factor;
    const double hops = seconds * 100.0;
    std::printf("%-26s %zu ch: real-time factor %.4f, per channel %.4f, %.1f us per frame and channel", name, channels,
                rtf, rtf / channels, rtf * seconds / hops / channels * 1e6);
    if (network_seconds) {
        const double total = rtf * seconds;
        const double outside = total - *network_seconds;
        std::printf("\n%-26s        networks %.1f us, outside %.1f us per frame and channel: outside adds %.1f %%", "",
                    *network_seconds / hops / channels * 1e6, outside / hops / channels * 1e6,
                    100.0 * outside / *network_seconds);
    }
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

// Arguments: minutes of speech (10), a channel count (both 1 and 2) and
// "stage" for the real stage alone.
int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
    const std::size_t only = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
    const bool stage_only = argc > 3 && std::string_view(argv[3]) == "stage";
    const auto frames = static_cast<std::size_t>(minutes * 60 * kProjectRate);
    for (std::size_t channels : {1u, 2u}) {
        if (only != 0 && channels != only) continue;
        const Audio audio = noisy_speech(channels, frames);

        if (!stage_only)
            report(
                "outside the networks", channels, audio,
                [](const nfilt::DfRunOptions& options) -> nfilt::DfResult<nfilt::DfRunner> {
                    const auto config = nfilt::DfModelConfig::from_ini(nfilt::DfParams::default_params().config);
                    return nfilt::DfRunner::create_with(
                        config.value(), std::make_unique<NullNetworks>(config.value(), options.channels), options);
                },
                nullptr);

        double network_seconds = 0.0;
        report(
            "denoise stage (gentle)", channels, audio,
            [&](const nfilt::DfRunOptions& options) -> nfilt::DfResult<nfilt::DfRunner> {
                nfilt::DfParams params = nfilt::DfParams::default_params();
                auto config = nfilt::DfModelConfig::from_ini(params.config);
                if (!config.ok()) return config.error();
                auto networks = nfilt::make_model_networks(std::move(params), config.value(), options);
                if (!networks.ok()) return networks.error();
                return nfilt::DfRunner::create_with(
                    config.value(), std::make_unique<TimedNetworks>(std::move(networks).value(), network_seconds),
                    options);
            },
            &network_seconds);
    }
    return 0;
}
