// Resampling to 48 kHz beside sox's resampler at its default quality
// (`sox in.wav -r 48000 out.wav`). For each source rate: 10 minutes of
// stereo converted file to file by both, each a fresh process pinned to one
// core, in alternated runs; prints the median times and their ratio (target
// <= 1). Then our quality for sines from 20 Hz to 20 kHz and a full-scale
// sweep: pass band error and the strongest aliased or imaged component.
//
//   resample_bench [minutes] [source rate ...]   (default 10; 44100 44056 47952 48048 44101)
//   resample_bench --convert in.wav out.wav      (one conversion, as timed)

#include "core/fft.h"
#include "core/resample.h"
#include "core/wav.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace zuvo;

namespace {

// Shared by mono(), program_material(), measure_tones() and measure_sweep(), which both generate
// samples and label them with it. main sets it before each rate's work; changing it between
// generating and labelling would shift every tone's frequency.
std::uint32_t source_rate_hz = 44100;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// A read error ends the process through fail(), so callers get usable audio without checking. In a
// timed child that means exit status 1, which run_pinned() in the parent treats as a failed run.
Audio read_back(const fs::path& path) {
    auto read = read_wav_sel(path, {});
    if (!read.ok()) fail("reading " + path.string() + ": " + read.error().message);
    return std::move(read->audio);
}

// Our conversion as the engine does it: read, convert, write.
int convert_file(const fs::path& in_path, const fs::path& out_path) {
    // Both the timed `--convert` child and the in-process quality checks go through here, so the
    // speed and quality figures describe the same path, including the trip through float WAV
    // files.
    auto out = to_project_rate(read_back(in_path));
    if (!out.ok()) fail("conversion failed: " + out.error().message);
    if (!write_wav_f32(out_path, out->audio).ok()) fail("cannot write " + out_path.string());
    return 0;
}

// Runs test signals through convert_file() by way of two fixed file names in `dir`. Each call
// overwrites the last pair, so calls sharing a folder must not overlap.
struct Converter {
    fs::path dir;

    Audio convert(const Audio& in) const {
        const fs::path in_path = dir / "q_in.wav", out_path = dir / "q_out.wav";
        if (!write_wav_f32(in_path, in).ok()) fail("cannot write " + in_path.string());
        convert_file(in_path, out_path);
        return read_back(out_path);
    }
};

// The last core this process may run on.
int pinned_core() {
    // Falls back to core 0 when the affinity mask can't be read. Otherwise the loop keeps
    // overwriting `last`, so a mask of cores 2 to 5 gives 5.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
    int last = 0;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) last = c;
    return last;
}

struct RunTime {
    double wall_s = 0.0, cpu_s = 0.0;
};

// Runs argv under taskset on one core; wall and CPU (user + system) time.
RunTime run_pinned(int core, std::vector<std::string> args) {
    // Three entries go in front, which moves the program's own name from args[0] to args[3]; the
    // failure message below relies on that.
    args.insert(args.begin(), {"taskset", "-c", std::to_string(core)});
    std::vector<char*> argv;
    // These pointers refer into the strings of `args`, so `args` must stay unchanged until the
    // exec. execvp also needs the closing null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    rusage before{}, after{};
    // RUSAGE_CHILDREN adds up every child waited for so far, hence the difference of two readings.
    // A child counts only once it has been waited for, so the second reading has to follow
    // waitpid.
    getrusage(RUSAGE_CHILDREN, &before);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) fail("fork failed");
    if (pid == 0) {
        // execvp returns only on failure. _exit then leaves without flushing the stdio buffers
        // copied from the parent, which could otherwise print twice, and 127 makes the parent
        // stop.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    // WIFEXITED is tested first because the exit status means nothing for a child killed by a
    // signal. A bad run ends the benchmark instead of entering the medians.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("failed: " + args[3]);
    RunTime t;
    // The wall time includes the fork, taskset and program start-up, for both converters alike.
    t.wall_s = seconds_since(start);
    getrusage(RUSAGE_CHILDREN, &after);
    auto secs = [](const timeval& v) { return double(v.tv_sec) + 1e-6 * double(v.tv_usec); };
    t.cpu_s = secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime);
    return t;
}

// Sorts its own copy, so the caller's order stays. Needs at least one value: 1.2, 1.0, 1.5 gives
// 1.2, while an even count averages the two middle ones.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// Squared Blackman-Harris: side lobes far below the -100 dB being measured.
std::vector<float> analysis_window(std::size_t n) {
    std::vector<float> w(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Dividing by n rather than n - 1 makes the window periodic, as suits an FFT frame. The
        // terms sum to 1 at i = n/2 and to 0.00006 at i = 0. Squaring widens the main lobe to
        // about 7 bins each side, which the 12 bins skipped by the callers cover.
        const double p = 2.0 * std::numbers::pi * double(i) / double(n);
        const double bh = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
        w[i] = float(bh * bh);
    }
    return w;
}

// Level in dBFS of every bin of a windowed frame starting at `start`.
std::vector<double> spectrum_dbfs(const std::vector<float>& x, std::size_t start, const std::vector<float>& window) {
    // The caller must make sure that x holds window.size() samples from `start` on; nothing is
    // checked here.
    const std::size_t n = window.size();
    RealFft fft(n);
    std::vector<float> frame(n);
    double gain = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        frame[i] = x[start + i] * window[i];
        gain += window[i];
    }
    std::vector<std::complex<float>> bins(fft.bins());
    fft.forward(frame.data(), bins.data());
    std::vector<double> db(bins.size());
    // A sine of amplitude A peaks near A * gain / 2, so the factor 2 / gain restores A: 0.5 reads
    // about -6 dBFS. The tiny addend keeps the logarithm finite for an empty bin.
    for (std::size_t k = 0; k < bins.size(); ++k) db[k] = 20.0 * std::log10(2.0 * std::abs(bins[k]) / gain + 1e-30);
    return db;
}

// Amplitude of the tone at hz by a least-squares fit of sine and cosine.
double tone_amplitude(const std::vector<float>& x, std::size_t start, std::size_t n, double hz) {
    // Gathers the sums of the 2 x 2 normal equations for x = a * sin + b * cos. Fitting both parts
    // makes the result independent of phase, so a delay in the converter does not look like a gain
    // error. At 0 Hz or half the project rate the sine vanishes and det would be zero; the tones
    // used stay between.
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (std::size_t i = start; i < start + n; ++i) {
        const double ph = 2.0 * std::numbers::pi * hz * double(i) / kProjectRate;
        const double s = std::sin(ph), c = std::cos(ph);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += x[i] * s;
        yc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return std::hypot(a, b);
}

// Running worst cases over all signals of one rate: measure_tones() updates both, measure_sweep()
// only the spur. Values only grow, so each rate needs a fresh object.
struct Quality {
    double worst_passband_db = 0.0;  // largest |gain error|
    double worst_spur_dbfs = -300.0; // strongest component away from the tone
};

Audio mono(std::vector<float> samples) {
    Audio a;
    a.rate = source_rate_hz;
    a.channels.push_back(std::move(samples));
    return a;
}

void measure_tones(const Converter& conv, Quality& q) {
    const double tones_hz[] = {20,    50,    100,   200,   500,   997,   2000,  5000, 8000,
                               10000, 12000, 15000, 17000, 18000, 19000, 19500, 20000};
    const double amplitude = std::pow(10.0, -1.0 / 20.0); // -1 dBFS
    const std::size_t n = 2 * source_rate_hz;
    const auto window = analysis_window(32768);
    for (double hz : tones_hz) {
        std::vector<float> x(n);
        for (std::size_t i = 0; i < n; ++i)
            x[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / source_rate_hz));
        const Audio y = conv.convert(mono(std::move(x)));
        const auto& out = y.channels[0];
        // Two seconds of input give about 96000 samples at 48 kHz. The fit reads 24000 to 72000,
        // half a second away from either end, where the abrupt start and stop disturb the signal.
        const std::size_t start = 24000;
        const double gain_db = 20.0 * std::log10(tone_amplitude(out, start, 48000, hz) / amplitude);
        q.worst_passband_db = std::max(q.worst_passband_db, std::fabs(gain_db));
        const auto db = spectrum_dbfs(out, start, window);
        const double bin_hz = double(kProjectRate) / double(window.size());
        for (std::size_t k = 0; k < db.size(); ++k) {
            // Skips the tone's own main lobe. A bin is about 1.46 Hz wide, so 12 bins leave out
            // some 17.6 Hz on each side; all the rest counts as spur, down to 0 Hz.
            if (std::fabs(double(k) * bin_hz - hz) < 12 * bin_hz) continue;
            q.worst_spur_dbfs = std::max(q.worst_spur_dbfs, db[k]);
        }
    }
}

// Linear sweep at full scale, 20 Hz to 20 kHz in 10 s; every frame's
// spectrum away from the frequencies the sweep passes in that frame counts.
void measure_sweep(const Converter& conv, Quality& q) {
    const double f0 = 20.0, f1 = 20000.0, seconds = 10.0;
    const std::size_t n = std::size_t(seconds * source_rate_hz);
    // The sweep's rate in Hz per second, 1998 here. The phase is the integral of f0 + k * t, hence
    // the 0.5 below; halfway, at 5 s, the frequency is 10010 Hz.
    const double k = (f1 - f0) / seconds;
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / source_rate_hz;
        x[i] = float(std::sin(2.0 * std::numbers::pi * (f0 * t + 0.5 * k * t * t)));
    }
    const Audio y = conv.convert(mono(std::move(x)));
    const auto& out = y.channels[0];
    const auto window = analysis_window(4096);
    const double bin_hz = double(kProjectRate) / double(window.size());
    // Leaves out 0.1 s at both ends and steps by half a window, so what one frame tapers off the
    // next sees near its middle. Adding on the left instead of subtracting from out.size() avoids
    // unsigned wrap-around when the output is short.
    for (std::size_t start = 4800; start + window.size() + 4800 < out.size(); start += 2048) {
        const double t0 = double(start) / kProjectRate, t1 = double(start + window.size()) / kProjectRate;
        // Assumes output time matches input time. The first frame spans 0.1 to 0.185 s, where the
        // sweep goes from 220 to 390 Hz; with 12 bins of 11.7 Hz on each side, about 79 to 531 Hz
        // is left out.
        const double lo = f0 + k * t0 - 12 * bin_hz, hi = f0 + k * t1 + 12 * bin_hz;
        const auto db = spectrum_dbfs(out, start, window);
        for (std::size_t b = 0; b < db.size(); ++b) {
            const double hz = double(b) * bin_hz;
            if (hz >= lo && hz <= hi) continue;
            q.worst_spur_dbfs = std::max(q.worst_spur_dbfs, db[b]);
        }
    }
}

// The fixed seed repeats the same noise sequence for every rate. Everything is held in memory: 10
// minutes at 44100 Hz take about 212 MB of floats.
Audio program_material(double minutes) {
    const std::size_t n = std::size_t(minutes * 60.0 * source_rate_hz);
    Audio a;
    a.rate = source_rate_hz;
    a.channels.assign(2, std::vector<float>(n));
    std::mt19937 gen(7);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / source_rate_hz;
        a.channels[0][i] = float(0.3 * std::sin(2 * std::numbers::pi * 220.0 * t)) + noise(gen);
        a.channels[1][i] = float(0.3 * std::sin(2 * std::numbers::pi * 3300.0 * t)) + noise(gen);
    }
    return a;
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the other arguments are read: each timed run of ours is this program
    // started again in this mode.
    if (argc == 4 && std::string(argv[1]) == "--convert") return convert_file(argv[2], argv[3]);
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
    std::vector<std::uint32_t> rates;
    // Rates start at the second argument, so choosing them requires giving the minutes too.
    for (int i = 2; i < argc; ++i) rates.push_back(static_cast<std::uint32_t>(std::atol(argv[i])));
    if (rates.empty()) rates = {44100, 44056, 47952, 48048, 44101};
    const fs::path dir = fs::temp_directory_path() / ("zuvo-resample-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Resolved here because the child reaches the program through taskset, where /proc/self/exe
    // would name taskset itself.
    const std::string self = fs::canonical("/proc/self/exe").string();
    const int core = pinned_core();
    constexpr int kRuns = 3;

    std::printf("%.1f min of stereo to 48 kHz, file to file, each run a fresh process on core %d;\n"
                "median of %d alternated runs (wall seconds, CPU seconds)\n",
                minutes, core, kRuns);
    bool all_within = true;
    for (std::uint32_t rate : rates) {
        // Set before program_material(), which reads it for both the length and the tones.
        source_rate_hz = rate;
        const fs::path in = dir / "in.wav", ours_out = dir / "ours.wav", sox_out = dir / "sox.wav";
        if (!write_wav_f32(in, program_material(minutes)).ok()) fail("cannot write " + in.string());
        std::vector<double> ours_wall, ours_cpu, sox_wall, sox_cpu;
        for (int run = 0; run < kRuns; ++run) {
            // Neither writes over an earlier output: both start from the
            // same free memory.
            fs::remove(ours_out);
            fs::remove(sox_out);
            // Ours and sox take turns within each round, on the same core and input, so a slow
            // drift in the machine's load touches both.
            const RunTime o = run_pinned(core, {self, "--convert", in.string(), ours_out.string()});
            const RunTime s = run_pinned(core, {"sox", "-V1", in.string(), "-r", "48000", sox_out.string()});
            ours_wall.push_back(o.wall_s);
            ours_cpu.push_back(o.cpu_s);
            sox_wall.push_back(s.wall_s);
            sox_cpu.push_back(s.cpu_s);
        }
        // Wall time decides: medians of 1.2 s and 1.5 s give 0.80. One ratio above 1 turns
        // all_within false for good, which changes the printed verdict but not the exit status.
        const double ratio = median(ours_wall) / median(sox_wall);
        all_within &= ratio <= 1.0;
        std::printf("  %6u Hz  zuvo %7.3f s (cpu %7.3f)  sox %7.3f s (cpu %7.3f)  ratio %.2f (target <= 1)\n", rate,
                    median(ours_wall), median(ours_cpu), median(sox_wall), median(sox_cpu), ratio);
        std::fflush(stdout);
        fs::remove(in);
        fs::remove(ours_out);
        fs::remove(sox_out);
    }
    std::printf("  every ratio within target: %s\n", all_within ? "yes" : "no");

    std::printf("quality of zuvo: sines 20 Hz - 20 kHz at -1 dBFS, full-scale sweep 20 Hz - 20 kHz\n");
    const Converter ours{dir};
    // Quality is measured in a second pass, inside this process, after all timing is done.
    for (std::uint32_t rate : rates) {
        source_rate_hz = rate;
        Quality q;
        measure_tones(ours, q);
        measure_sweep(ours, q);
        std::printf("  %6u Hz  worst pass band error %.5f dB (target < 0.01), worst alias/image %.1f dBFS "
                    "(target < -100)\n",
                    rate, q.worst_passband_db, q.worst_spur_dbfs);
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    return 0;
}
