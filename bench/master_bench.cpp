// The master bus against FFmpeg's loudnorm on one long stereo programme.
//
//   master_bench [--minutes N] [--rounds R] [--cpu K]   (defaults 60, 3, the last usable core)
//
// Generates dialogue, music and effects stems, runs loudnorm=I=-23:TP=-1 on
// their sum (raw float through pipes) and our master bus (-23 LUFS, ceiling
// -1 dBTP, ducking on) on the stems, R rounds, alternating which goes first,
// everything pinned to core K; measures both results with one independent
// meter (libebur128). Prints wall and CPU times per round and their
// medians, loudness and true peaks, the engine's own true peak beside
// libebur128's.

#include "core/master.h"
#include "reference_meter.h"

#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Synthesises three stems from fixed seeds, then runs the same material through two processors and
// compares cost and result. The summed stems go to ffmpeg as interleaved float, produced one
// second at a time, while the master bus gets a fresh copy of the separate stems in each round.
// The core mask must be set before ffmpeg is spawned or the writer thread starts, because both
// inherit it. Times are gathered over all rounds, but the levels printed at the end come from the
// last round's outputs.
extern char** environ;

namespace {

using zuvo::master::Channels;
using zuvo::master::Stems;
using Clock = std::chrono::steady_clock;
constexpr double kRate = 48000.0;

// xorshift noise in [-1, 1): fast enough for hours of material.
struct Noise {
    // Must start non-zero: the shifts and xors map zero to zero, so a zero state would return -1
    // for ever.
    std::uint64_t s;
    float next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        // The top 53 bits fit a double exactly. Dividing by 2^52 gives 0 to just under 2, so a
        // value of 2^51 becomes 0.5 - 1 = -0.5.
        return static_cast<float>(static_cast<double>(s >> 11) / 4503599627370496.0 - 1.0);
    }
};

// Phrases of 0.3 to 2.5 s with pauses of 0.2 to 1.2 s over room tone;
// syllables at about 4 Hz, band-limited noise as the voice.
Channels make_dialogue(std::size_t n) {
    Channels d(2, std::vector<float>(n));
    // The fixed seed makes the programme repeatable for a given length. Adding, removing or
    // reordering draws changes everything generated after that point.
    Noise rnd{0x9E3779B97F4A7C15ull};
    double lp = 0.0, hp_in = 0.0, hp = 0.0;
    std::size_t k = 0;
    while (k < n) {
        // A draw of 0 gives 0.3 + 1.1 = 1.4 s, about 67200 frames; the extremes -1 and 1 give 0.3
        // and 2.5 s.
        const std::size_t phrase = static_cast<std::size_t>((0.3 + 1.1 * (rnd.next() + 1.0)) * kRate);
        const std::size_t pause = static_cast<std::size_t>((0.2 + 0.5 * (rnd.next() + 1.0)) * kRate);
        const double level = 0.12 * (1.0 + 0.3 * rnd.next());
        for (std::size_t j = 0; j < phrase + pause && k < n; ++j, ++k) {
            // The envelope swings between 0.1 and 1.0 and restarts at 0.55 with each phrase, since
            // j counts from the phrase's start. In the pause it is zero, which leaves only the
            // room tone.
            const double syllable = j < phrase ? 0.55 + 0.45 * std::sin(2 * M_PI * 4.3 * j / kRate) : 0.0;
            // A one-pole low-pass, followed by a one-pole high-pass that removes slow drift. Their
            // state lives outside both loops, so the filters run on through the pauses and do not
            // restart at a phrase.
            lp = 0.75 * lp + 0.25 * rnd.next();
            const double voice = lp - hp_in;
            hp_in = lp;
            hp = 0.98 * hp + voice;
            const float x = static_cast<float>(level * syllable * hp + 0.0005 * rnd.next());
            d[0][k] = x;
            d[1][k] = x;
        }
    }
    return d;
}

// A slow chord with tremolo and a bed of filtered noise, a little wider.
Channels make_music(std::size_t n) {
    Channels m(2, std::vector<float>(n));
    Noise rnd{0xD1B54A32D192ED03ull};
    const double notes[] = {110.0, 164.8, 220.0, 277.2, 329.6};
    double lp[2] = {0, 0};
    for (std::size_t k = 0; k < n; ++k) {
        // Time comes from the frame index rather than from a running sum, so rounding errors do
        // not build up over a long programme.
        const double t = k / kRate;
        double tone = 0.0;
        for (double f : notes) tone += std::sin(2 * M_PI * f * t);
        // One swell lasts 20 s and moves the level between 0.4 and 1.0.
        const double swell = 0.7 + 0.3 * std::sin(2 * M_PI * 0.05 * t);
        for (int c = 0; c < 2; ++c) {
            // Each channel filters its own draws, so the noise differs between left and right
            // while the chord is the same in both.
            lp[c] = 0.9 * lp[c] + 0.1 * rnd.next();
            m[c][k] = static_cast<float>(swell * (0.04 * tone + 0.5 * lp[c]));
        }
    }
    return m;
}

// Hits every 3 to 8 s: decaying bursts of filtered noise, peaking well
// above the dialogue.
Channels make_effects(std::size_t n) {
    Channels e(2, std::vector<float>(n, 0.0f));
    Noise rnd{0x94D049BB133111EBull};
    // The first hit comes at 2 s, so a programme of 96000 frames or fewer has a silent effects
    // stem.
    std::size_t at = static_cast<std::size_t>(2 * kRate);
    double lp[2] = {0, 0};
    while (at < n) {
        const double level = 0.6 + 0.3 * rnd.next();
        // A burst lasts at most 0.5 s. With a decay constant of 2400 frames (50 ms) the envelope
        // has fallen to about exp(-10), or 0.00005 of its level, when it is cut.
        for (std::size_t j = 0; j < 24000 && at + j < n; ++j) {
            const double env = level * std::exp(-static_cast<double>(j) / 2400.0);
            for (int c = 0; c < 2; ++c) {
                lp[c] = 0.6 * lp[c] + 0.4 * rnd.next();
                e[c][at + j] = static_cast<float>(env * lp[c]);
            }
        }
        // The step is at least 3 s, longer than a burst, so hits cannot overlap and plain
        // assignment into the buffer is enough.
        at += static_cast<std::size_t>((5.5 + 2.5 * rnd.next()) * kRate);
    }
    return e;
}

struct LoudnormRun {
    double seconds = 0.0;
    double cpu_seconds = 0.0; // ffmpeg's own
    zuvo::testing::ReferenceLevels levels;
};

// Hands the stems' stereo sum, interleaved, to `take` one second at a time.
template <typename Take>
void for_each_summed_chunk(const Stems& stems, std::size_t n, Take take) {
    constexpr std::size_t kChunk = 48000;
    // One buffer is reused for every chunk, so `take` must finish with the data before it returns.
    std::vector<float> buf(kChunk * 2);
    for (std::size_t a0 = 0; a0 < n; a0 += kChunk) {
        // The last chunk may be short: 100000 frames arrive as 48000, 48000 and 4000.
        const std::size_t frames = std::min(kChunk, n - a0);
        for (std::size_t f = 0; f < frames; ++f)
            for (int c = 0; c < 2; ++c) {
                float s = 0.0f;
                // Each stem must have two channels of at least n frames; nothing here checks it.
                // The sum is not clipped, so samples beyond full scale reach `take` as they are.
                for (const auto& stem : stems) s += stem.second.channels[c][a0 + f];
                buf[2 * f + c] = s;
            }
        take(buf.data(), frames);
    }
}

double cpu_seconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// RUSAGE_SELF covers all threads of this process but not its children, so ffmpeg's time stays out
// of the master bus figure.
double own_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpu_seconds(u);
}

// Takes a copy because sorting reorders it. An even count averages the middle two, so 1, 2, 4, 10
// gives 3; an empty list gives NAN.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// Pipes the stems' sum through ffmpeg's loudnorm and reads the result back.
LoudnormRun run_loudnorm(const Stems& stems, std::size_t n) {
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    // Once duplicated onto 0 and 1, the originals must go: a child still holding the write end of
    // its own input would never see end of file.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    // Raw float has no header, so format, rate and channels are stated before the input. The
    // output rate is set too, because loudnorm can work at 192 kHz internally and would otherwise
    // pass that rate on.
    const char* argv[] = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-f",     "f32le", "-ar",
                          "48000",  "-ac",          "2",         "-i",    "pipe:0", "-af",   "loudnorm=I=-23:TP=-1",
                          "-ar",    "48000",        "-f",        "f32le", "pipe:1", nullptr};

    // Started before the spawn, so ffmpeg's start-up counts towards its wall time.
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::fprintf(stderr, "cannot start ffmpeg\n");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends before reading. If it kept the output's write end open,
    // the read loop below would never reach end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);

    // Writing needs its own thread: pipes hold little, and ffmpeg emits output before it has read
    // all its input. One thread doing both in turn could block on a full input pipe while ffmpeg
    // blocks on a full output pipe.
    std::thread writer([&] {
        for_each_summed_chunk(stems, n, [&](const float* buf, std::size_t frames) {
            const char* p = reinterpret_cast<const char*>(buf);
            std::size_t left = frames * 2 * sizeof(float);
            while (left > 0) {
                // A pipe may accept only part of the request, so the pointer and the remainder
                // advance by what was actually written.
                const ssize_t w = write(in_pipe[1], p, left);
                if (w <= 0) break;
                p += w;
                left -= static_cast<std::size_t>(w);
            }
        });
        // Closing the input is what tells ffmpeg the programme is over, so that it flushes, exits
        // and lets the read loop end.
        close(in_pipe[1]);
    });

    std::vector<char> bytes;
    // Room for the expected output plus 1 MiB, so the vector need not regrow and copy itself
    // inside the timed stretch.
    bytes.reserve(n * 2 * sizeof(float) + (1 << 20));
    char chunk[1 << 16];
    for (ssize_t r; (r = read(out_pipe[0], chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + r);
    writer.join();
    close(out_pipe[0]);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, so earlier rounds do not add to it.
    wait4(pid, &status, 0, &usage);
    LoudnormRun run;
    // The clock stops here, which keeps the de-interleaving and metering below out of the timing.
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpu_seconds = cpu_seconds(usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        std::exit(1);
    }

    const std::size_t frames = bytes.size() / (2 * sizeof(float));
    Channels out(2, std::vector<float>(frames));
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c) std::memcpy(&out[c][f], &bytes[(2 * f + c) * sizeof(float)], sizeof(float));
    bytes = {};
    run.levels = zuvo::testing::reference_levels(out);
    return run;
}

// True peak of the stems' sum by libebur128, chunk by chunk.
double reference_true_peak_of_sum(const Stems& stems, std::size_t n) {
    ebur128_state* st = ebur128_init(2, 48000, EBUR128_MODE_TRUE_PEAK);
    for_each_summed_chunk(stems, n,
                          [&](const float* buf, std::size_t frames) { ebur128_add_frames_float(st, buf, frames); });
    double peak = 0.0;
    // The meter reports a linear peak per channel; the louder channel counts. A peak of 0.5
    // becomes about -6.02 dBTP, and pure silence becomes minus infinity.
    for (unsigned c = 0; c < 2; ++c) {
        double p = 0.0;
        ebur128_true_peak(st, c, &p);
        peak = std::max(peak, p);
    }
    ebur128_destroy(&st);
    return 20.0 * std::log10(peak);
}

void print_row(const char* name, double seconds, const zuvo::testing::ReferenceLevels& l) {
    std::printf("%-22s %9.2f s  %8.3f LUFS (off target %.3f LU)  %7.3f dBTP%s\n", name, seconds, l.integrated_lufs,
                std::abs(l.integrated_lufs + 23.0), l.true_peak_dbtp,
                l.true_peak_dbtp > -1.0 ? "  (over -1 dBTP by this meter)" : "");
}

} // namespace

int main(int argc, char** argv) {
    double minutes = 60.0;
    int rounds = 3;
    int cpu = -1;
    // Stops one short of the end so that a value always follows the flag. Unknown flags and a last
    // flag without a value are ignored, and a repeated flag's last value wins.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--minutes") minutes = std::atof(argv[i + 1]);
        if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--cpu") cpu = std::atoi(argv[i + 1]);
    }
    const std::size_t n = static_cast<std::size_t>(minutes * 60.0 * kRate);

    // Everything on one core, ffmpeg included (it inherits the mask): the
    // two sides then compete for the same core with the same neighbours.
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
        // Without --cpu, scans down from the highest number to the last core this process is
        // allowed to use.
        if (cpu < 0)
            for (int c = CPU_SETSIZE - 1; c >= 0; --c)
                if (CPU_ISSET(c, &mask)) {
                    cpu = c;
                    break;
                }
        CPU_ZERO(&mask);
        CPU_SET(cpu, &mask);
        if (sched_setaffinity(0, sizeof mask, &mask) != 0) std::perror("sched_setaffinity");
    }

    std::printf("programme: %.1f min stereo at 48 kHz, dialogue + music + effects stems; %d rounds pinned to core %d\n",
                minutes, rounds, cpu);
    Stems stems;
    stems.push_back({"dialogue", zuvo::Audio{make_dialogue(n), zuvo::kProjectRate}});
    stems.push_back({"music", zuvo::Audio{make_music(n), zuvo::kProjectRate}});
    stems.push_back({"effects", zuvo::Audio{make_effects(n), zuvo::kProjectRate}});
    // Listed in the same order as the stems pushed above.
    const std::vector<zuvo::Role> roles{zuvo::Role::Dialogue, zuvo::Role::Music, zuvo::Role::Sfx};
    const double input_reference_tp = reference_true_peak_of_sum(stems, n);

    zuvo::MasterSpec spec;
    spec.target_lufs = -23.0f;
    spec.true_peak_ceiling_db = -1.0f;
    spec.ducking = zuvo::DuckSpec{};

    std::vector<double> ours_wall, ours_cpu, theirs_wall, theirs_cpu, ratio_cpu;
    LoudnormRun loudnorm;
    // Holds an error until the first round replaces it. At least one round runs and a failed one
    // exits, so `out` holds a result after the loop.
    zuvo::Result<zuvo::master::MasterOut> out = zuvo::EngineError::cancelled();
    double load[3] = {0, 0, 0};
    for (int round = 0; round < rounds; ++round) {
        double w = 0.0, c = 0.0;
        const auto ours_run = [&] {
            // Copied before either clock is read, so the copying is not charged to the master bus.
            Stems copy = stems; // the master bus changes the stems it is given
            const double cpu_before = own_cpu_seconds();
            const auto start = Clock::now();
            out = zuvo::master::apply(spec, roles, copy, zuvo::CancelToken());
            w = std::chrono::duration<double>(Clock::now() - start).count();
            c = own_cpu_seconds() - cpu_before;
            if (!out.ok()) {
                std::fprintf(stderr, "master bus failed: %s\n", out.error().message.c_str());
                std::exit(1);
            }
        };
        // Counting from zero, even rounds start with loudnorm and odd ones with the master bus,
        // which spreads any effect of going first.
        if (round % 2 == 0) {
            loudnorm = run_loudnorm(stems, n);
            ours_run();
        } else {
            ours_run();
            loudnorm = run_loudnorm(stems, n);
        }
        getloadavg(load, 3);
        std::printf("round %d (%s first, load %.1f): master bus %.2f s wall %.2f s CPU, loudnorm %.2f s wall %.2f s "
                    "CPU, CPU ratio %.2f\n",
                    round + 1, round % 2 == 0 ? "loudnorm" : "master bus", load[0], w, c, loudnorm.seconds,
                    loudnorm.cpu_seconds, c / loudnorm.cpu_seconds);
        std::fflush(stdout);
        ours_wall.push_back(w);
        ours_cpu.push_back(c);
        theirs_wall.push_back(loudnorm.seconds);
        theirs_cpu.push_back(loudnorm.cpu_seconds);
        // The CPU ratio is taken within each round, where both sides ran close together; the wall
        // ratio printed later divides two medians instead.
        ratio_cpu.push_back(c / loudnorm.cpu_seconds);
    }
    // Frees the source audio before metering; nothing below reads the stems.
    stems.clear();
    const auto ours = zuvo::testing::reference_levels(out->mix);

    std::printf("medians: master bus %.2f s wall %.2f s CPU, loudnorm %.2f s wall %.2f s CPU; master bus / loudnorm: "
                "%.2f wall, %.2f CPU (median of the rounds' CPU ratios)\n",
                median(ours_wall), median(ours_cpu), median(theirs_wall), median(theirs_cpu),
                median(ours_wall) / median(theirs_wall), median(ratio_cpu));
    std::printf("independent meter: libebur128 (integrated loudness, 4x true peak)\n");
    // The time is a median over the rounds, while the levels belong to the last round alone.
    print_row("master bus", median(ours_wall), ours);
    print_row("ffmpeg loudnorm", median(theirs_wall), loudnorm.levels);
    const auto& r = out->report;
    std::printf("master report: after %.3f LUFS, %.3f dBTP, gain %+.2f dB, limiter %.2f dB, speech %.1f %% in %llu "
                "segments\n",
                r.after.integrated_lufs.value_or(NAN), r.after.true_peak_dbtp.value_or(NAN), r.applied_gain_db,
                r.limiter_max_reduction_db, 100.0 * r.ducking_speech_ratio.value_or(0.0),
                static_cast<unsigned long long>(r.ducking_segments.value_or(0)));
    for (const auto& w : r.warnings) std::printf("  warning: %s\n", w.c_str());
    // The engine's true-peak meter interpolates with a 24-tap kernel; on the
    // same signal an independent 4x meter can read a little higher.
    std::printf(
        "true peak of the unprocessed mix: engine meter %.3f dBTP, libebur128 %.3f dBTP (difference %+.3f dB)\n",
        r.before.true_peak_dbtp.value_or(NAN), input_reference_tp,
        input_reference_tp - r.before.true_peak_dbtp.value_or(NAN));
    // A positive difference means libebur128 reads higher: -1.02 from the engine and -0.95 from
    // libebur128 print +0.070 and "NOT held".
    std::printf("true peak of the master output:   engine meter %.3f dBTP, libebur128 %.3f dBTP (difference %+.3f dB); "
                "ceiling -1.0 dBTP: %s by libebur128\n",
                r.after.true_peak_dbtp.value_or(NAN), ours.true_peak_dbtp,
                ours.true_peak_dbtp - r.after.true_peak_dbtp.value_or(NAN),
                ours.true_peak_dbtp <= -1.0 ? "held" : "NOT held");
    return 0;
}
