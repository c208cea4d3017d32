// The denoise stage on 10 minutes (or as asked) of noisy speech, mono and stereo: the
// real-time factor per channel; the processor time of all threads and of the
// calling one (the decoders run on two threads of their own); each network's
// processor time; and the share of everything around them (analysis,
// features, filtering, synthesis, the stage's copies). Target: the part
// outside the networks adds less than 10 % to the networks' own time. First,
// the time the networks' plans take to make; the stage runs twice, the
// networks one after another on one thread, then with the decoders of each
// run of hops on threads of their own while the next run is encoded.
//
//   denoise_bench [minutes [channels [stage]]]
//
// With "stage" only the stage with the real networks runs (for a profiler:
// its samples then split into the networks' and everything else's).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Processor seconds each network ran, its runs on whichever thread added up:
// on a busy machine wall time would count the time others took.
struct NetworkSeconds {
    double encoder = 0, erb_decoder = 0, df_decoder = 0;
    double total() const { return encoder + erb_decoder + df_decoder; }
};

// Times every network run of the model it wraps, in the processor time of
// the thread it runs on. Each network runs on one thread at a time, so each
// sum has one writer at a time.
class TimedNetworks : public nfilt::DfNetworks {
    // Defined before its uses: its return type is deduced.
    template <typename F>
    static auto timed(double& seconds, F&& run) {
        const double start = thread_cpu_seconds();
        auto result = run();
        seconds += thread_cpu_seconds() - start;
        return result;
    }

public:
    // With `in_turn` the runner is told of one place for encoded frames:
    // it then runs the three networks one after another on its own thread.
    TimedNetworks(std::unique_ptr<nfilt::DfNetworks> inner, NetworkSeconds& seconds, bool in_turn)
        : inner_(std::move(inner)), seconds_(seconds), in_turn_(in_turn) {}

    nfilt::DfResult<std::span<const float>> run_encoder(std::span<const float> erb,
                                                        std::span<const float> spec) override {
        return timed(seconds_.encoder, [&] { return inner_->run_encoder(erb, spec); });
    }
    nfilt::DfResult<Gains> run_erb_decoder() override {
        return timed(seconds_.erb_decoder, [&] { return inner_->run_erb_decoder(); });
    }
    nfilt::DfResult<std::span<const float>> run_df_decoder() override {
        return timed(seconds_.df_decoder, [&] { return inner_->run_df_decoder(); });
    }
    std::size_t max_frames() const override { return inner_->max_frames(); }
    std::size_t encoded_slots() const override { return in_turn_ ? 1 : inner_->encoded_slots(); }
    nfilt::DfResult<std::span<const float>> run_encoder_frames(std::size_t slot, std::size_t frames,
                                                               std::span<const float> erb,
                                                               std::span<const float> spec) override {
        return timed(seconds_.encoder, [&] { return inner_->run_encoder_frames(slot, frames, erb, spec); });
    }
    nfilt::DfResult<Gains> run_erb_decoder_frames(std::size_t slot, std::span<const std::size_t> frames) override {
        return timed(seconds_.erb_decoder, [&] { return inner_->run_erb_decoder_frames(slot, frames); });
    }
    nfilt::DfResult<std::span<const float>> run_df_decoder_frames(std::size_t slot,
                                                                  std::span<const std::size_t> frames) override {
        return timed(seconds_.df_decoder, [&] { return inner_->run_df_decoder_frames(slot, frames); });
    }

private:
    std::unique_ptr<nfilt::DfNetworks> inner_;
    NetworkSeconds& seconds_;
    bool in_turn_;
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
    nfilt::DfResult<std::span<const float>> run_encoder_frames(std::size_t, std::size_t frames, std::span<const float>,
                                                               std::span<const float>) override {
        return std::span<const float>(lsnr_).first(frames);
    }
    nfilt::DfResult<Gains> run_erb_decoder_frames(std::size_t, std::span<const std::size_t>) override {
        return Gains{gains_, 1};
    }
    nfilt::DfResult<std::span<const float>> run_df_decoder_frames(std::size_t, std::span<const std::size_t>) override {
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

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Runs the stage and prints its figures; returns its wall time in us per
// frame and channel (0 on failure). With `networks`: their shares, and what
// `outside` (the stage's own work, from the null networks) adds to them.
double report(const char* name, std::size_t channels, const Audio& audio, const denoise::RunnerFactory& factory,
              const NetworkSeconds* networks = nullptr, double outside = 0.0) {
    const double cpu_start = cpu_seconds(), own_start = thread_cpu_seconds();
    const auto result = denoise::denoise_with_runner(audio, 12.0f, CancelToken{}, factory);
    const double cpu = cpu_seconds() - cpu_start, own = thread_cpu_seconds() - own_start;
    if (!result.ok()) {
        std::printf("%-26s %zu ch: %s\n", name, channels, result.error().message.c_str());
        return 0.0;
    }
    const double seconds = static_cast<double>(audio.frames()) / kProjectRate;
    const double rtf = result.value().realtime_factor;
    const double per_frame = 1e6 / (seconds * 100.0) / static_cast<double>(channels); // us per frame and channel
    const double wall_us = rtf * seconds * per_frame;
    std::printf("%-26s %zu ch: real-time factor %.4f, per channel %.4f; per frame and channel %.1f us wall, "
                "%.1f us CPU (%.1f us on the calling thread)",
                name, channels, rtf, rtf / static_cast<double>(channels), wall_us, cpu * per_frame, own * per_frame);
    if (networks) {
        const double net_us = networks->total() * per_frame;
        std::printf("\n%-26s        networks %.1f us CPU (encoder %.1f, ERB decoder %.1f, DF decoder %.1f)", "", net_us,
                    networks->encoder * per_frame, networks->erb_decoder * per_frame, networks->df_decoder * per_frame);
        if (outside > 0.0) std::printf("; outside them %.1f us adds %.1f %%", outside, 100.0 * outside / net_us);
    }
    std::printf("\n");
    std::fflush(stdout);
    return wall_us;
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

        double outside = 0.0;
        if (!stage_only)
            outside = report(
                "outside the networks", channels, audio,
                [](const nfilt::DfRunOptions& options) -> nfilt::DfResult<nfilt::DfRunner> {
                    const auto config = nfilt::DfModelConfig::from_ini(nfilt::DfParams::default_params().config);
                    return nfilt::DfRunner::create_with(
                        config.value(), std::make_unique<NullNetworks>(config.value(), options.channels), options);
                });

        // The networks' plans are made before the stage runs: its figures
        // leave their preparation out.
        const auto config = nfilt::DfModelConfig::from_ini(nfilt::DfParams::default_params().config).value();
        const auto options = denoise::run_options(static_cast<std::uint32_t>(channels), 12.0f);
        for (const bool in_turn : {true, false}) {
            const auto wall_start = Clock::now();
            const double cpu_start = cpu_seconds();
            auto prepared = nfilt::make_model_networks(nfilt::DfParams::default_params(), config, options);
            if (!prepared.ok()) {
                std::printf("the networks: %s\n", prepared.error().message.c_str());
                return 1;
            }
            if (in_turn)
                std::printf("%-26s %zu ch: %.3f s wall, %.3f s CPU\n", "the networks' plans made", channels,
                            std::chrono::duration<double>(Clock::now() - wall_start).count(),
                            cpu_seconds() - cpu_start);
            NetworkSeconds network_seconds;
            auto timed = std::make_unique<TimedNetworks>(std::move(prepared).value(), network_seconds, in_turn);
            report(
                in_turn ? "stage, networks in turn" : "stage, decoders overlapped", channels, audio,
                [&](const nfilt::DfRunOptions& options) -> nfilt::DfResult<nfilt::DfRunner> {
                    if (!timed) return nfilt::DfError{"the stage asked for a second runner"};
                    return nfilt::DfRunner::create_with(config, std::move(timed), options);
                },
                &network_seconds, outside);
        }
    }
    return 0;
}
