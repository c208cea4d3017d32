// WAV throughput: writes and reads one hour of 48 kHz stereo as 32-bit float
// and as 24-bit integer, and prints MB/s of file bytes. Reading runs from the
// page cache right after the write, so it measures the engine's own cost;
// a plain read of the same file is printed beside it as the floor.
//
//   wav_bench [minutes] [folder]     (default: 60 minutes, the system's temp folder)

#include "core/wav.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(const std::function<void()>& work) {
    const auto t0 = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

zuvo::Audio test_audio(std::size_t frames) {
    zuvo::Audio a;
    a.rate = 48000;
    a.channels.assign(2, std::vector<float>(frames));
    std::uint32_t state = 12345;
    for (auto& ch : a.channels)
        for (float& s : ch) {
            state = state * 1664525u + 1013904223u;
            s = static_cast<float>(static_cast<std::int32_t>(state) / 2147483648.0 * 0.5);
        }
    return a;
}

void check(const zuvo::Status& s) {
    if (!s.ok()) {
        std::fprintf(stderr, "failed: %s\n", s.error().message.c_str());
        std::exit(1);
    }
}

double plain_read(const std::filesystem::path& p) {
    std::vector<char> buf(1 << 20);
    return seconds([&] {
        std::ifstream in(p, std::ios::binary);
        while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {}
    });
}

} // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const std::filesystem::path dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
    const auto frames = static_cast<std::size_t>(minutes * 60.0 * 48000.0);
    const zuvo::Audio audio = test_audio(frames);
    std::printf("%.1f min of 48 kHz stereo (%zu frames)\n", minutes, frames);
    std::printf("%-8s %10s %12s %12s %12s %14s\n", "format", "file MB", "write MB/s", "read MB/s", "probe MB/s",
                "plain read MB/s");

    for (int bits : {32, 24}) {
        const auto path = dir / ("zuvo_wav_bench_" + std::to_string(bits) + ".wav");
        const double w = seconds(
            [&] { check(bits == 32 ? zuvo::write_wav_f32(path, audio) : zuvo::write_wav_int(path, audio, 24)); });
        const double mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
        const double plain = plain_read(path);
        std::size_t got = 0;
        const double r = seconds([&] {
            auto sel = zuvo::read_wav_sel(path, {});
            if (!sel) check(sel.error());
            got = sel->audio.frames();
        });
        const double p = seconds([&] {
            auto info = zuvo::probe_wav(path);
            if (!info) check(info.error());
        });
        if (got != frames) {
            std::fprintf(stderr, "read %zu frames, wrote %zu\n", got, frames);
            return 1;
        }
        std::printf("%-8s %10.1f %12.0f %12.0f %12.0f %14.0f\n", bits == 32 ? "float32" : "int24", mb, mb / w, mb / r,
                    mb / p, mb / plain);
        std::filesystem::remove(path);
    }
    return 0;
}
