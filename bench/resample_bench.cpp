// Resampling to 48 kHz beside sox's resampler (`sox in.wav -r 48000 out.wav`):
// the time for a 10-minute 44.1 kHz stereo file, then the quality of both
// for sines from 20 Hz to 20 kHz and a full-scale sweep: pass band error and
// the strongest aliased or imaged component. Prints the worst figures.
//
//   resample_bench [minutes] [source rate]      (default 10, 44100)

#include "core/fft.h"
#include "core/resample.h"
#include "core/wav.h"

#include <algorithm>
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
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace zuvo;

namespace {

std::uint32_t source_rate_hz = 44100;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

Audio read_back(const fs::path& path) {
    auto read = read_wav_sel(path, {});
    if (!read.ok()) fail("reading " + path.string() + ": " + read.error().message);
    return std::move(read->audio);
}

struct Converter {
    const char* name;
    fs::path dir;
    bool use_sox;

    // File to file: in.wav is converted to out.wav. Returns the converted
    // audio and the seconds the conversion took, reading and writing
    // included.
    std::pair<Audio, double> convert(const Audio& in) const {
        const fs::path in_path = dir / "in.wav", out_path = dir / "out.wav";
        if (!write_wav_f32(in_path, in).ok()) fail("cannot write " + in_path.string());
        const auto start = std::chrono::steady_clock::now();
        if (use_sox) {
            const std::string cmd = "sox -V1 '" + in_path.string() + "' -r 48000 '" + out_path.string() + "'";
            if (std::system(cmd.c_str()) != 0) fail("sox failed");
        } else {
            auto out = to_project_rate(read_back(in_path));
            if (!out.ok()) fail("conversion failed: " + out.error().message);
            if (!write_wav_f32(out_path, out->audio).ok()) fail("cannot write " + out_path.string());
        }
        const double s = seconds_since(start);
        return {read_back(out_path), s};
    }
};

// Squared Blackman-Harris: side lobes far below the -100 dB being measured.
std::vector<float> analysis_window(std::size_t n) {
    std::vector<float> w(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double p = 2.0 * std::numbers::pi * double(i) / double(n);
        const double bh = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
        w[i] = float(bh * bh);
    }
    return w;
}

// Level in dBFS of every bin of a windowed frame starting at `start`.
std::vector<double> spectrum_dbfs(const std::vector<float>& x, std::size_t start, const std::vector<float>& window) {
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
    for (std::size_t k = 0; k < bins.size(); ++k) db[k] = 20.0 * std::log10(2.0 * std::abs(bins[k]) / gain + 1e-30);
    return db;
}

// Amplitude of the tone at hz by a least-squares fit of sine and cosine.
double tone_amplitude(const std::vector<float>& x, std::size_t start, std::size_t n, double hz) {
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
        const Audio y = conv.convert(mono(std::move(x))).first;
        const auto& out = y.channels[0];
        const std::size_t start = 24000;
        const double gain_db = 20.0 * std::log10(tone_amplitude(out, start, 48000, hz) / amplitude);
        q.worst_passband_db = std::max(q.worst_passband_db, std::fabs(gain_db));
        const auto db = spectrum_dbfs(out, start, window);
        const double bin_hz = double(kProjectRate) / double(window.size());
        for (std::size_t k = 0; k < db.size(); ++k) {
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
    const double k = (f1 - f0) / seconds;
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / source_rate_hz;
        x[i] = float(std::sin(2.0 * std::numbers::pi * (f0 * t + 0.5 * k * t * t)));
    }
    const Audio y = conv.convert(mono(std::move(x))).first;
    const auto& out = y.channels[0];
    const auto window = analysis_window(4096);
    const double bin_hz = double(kProjectRate) / double(window.size());
    for (std::size_t start = 4800; start + window.size() + 4800 < out.size(); start += 2048) {
        const double t0 = double(start) / kProjectRate, t1 = double(start + window.size()) / kProjectRate;
        const double lo = f0 + k * t0 - 12 * bin_hz, hi = f0 + k * t1 + 12 * bin_hz;
        const auto db = spectrum_dbfs(out, start, window);
        for (std::size_t b = 0; b < db.size(); ++b) {
            const double hz = double(b) * bin_hz;
            if (hz >= lo && hz <= hi) continue;
            q.worst_spur_dbfs = std::max(q.worst_spur_dbfs, db[b]);
        }
    }
}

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
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (argc > 2) source_rate_hz = static_cast<std::uint32_t>(std::atol(argv[2]));
    const fs::path dir = fs::temp_directory_path() / ("zuvo-resample-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const Converter ours{"zuvo", dir, false}, sox{"sox", dir, true};

    // Calibration happens once per process; keep it out of the timing.
    if (!calibrate(source_rate_hz).ok()) return 1;

    const Audio material = program_material(minutes);
    std::printf("%.1f min of %u Hz stereo to 48 kHz\n", minutes, source_rate_hz);
    const double ours_s = ours.convert(material).second;
    const double sox_s = sox.convert(material).second;
    std::printf("  %-5s %8.3f s (file to file)\n", ours.name, ours_s);
    std::printf("  %-5s %8.3f s (file to file)\n", sox.name, sox_s);
    std::printf("  time ratio zuvo/sox: %.2f (target <= 1)\n", ours_s / sox_s);

    std::printf("quality: sines 20 Hz - 20 kHz at -1 dBFS, full-scale sweep 20 Hz - 20 kHz\n");
    std::printf("  (sox clips the sweep's overshoot: it converts through 32-bit integers)\n");
    for (const Converter* c : {&ours, &sox}) {
        Quality q;
        measure_tones(*c, q);
        measure_sweep(*c, q);
        std::printf(
            "  %-5s worst pass band error %.5f dB (target < 0.01), worst alias/image %.1f dBFS (target < -100)\n",
            c->name, q.worst_passband_db, q.worst_spur_dbfs);
    }
    fs::remove_all(dir);
    return 0;
}
