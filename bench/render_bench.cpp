// Render throughput: a long render of several 48 kHz tracks without master
// bus and chain, run through zuvo-cli (mix, stems and report), against a
// plain copy of the same bytes (the sources read whole, the mix's and stems'
// bytes written). Also times the mix measurement alone, which the render
// includes. Prints seconds, the ratio and the render's peak memory, also
// against the size of the mix, which bounds it; then the same render with
// the master bus on (balance, ducking under the first track's phrases,
// loudness target and limiter), its time and peak memory; then a processed
// render: every track a dialogue track with its clean-up chain (gentle
// clean and the preset) and the master bus on, its time, its peak memory
// against the mix and the temporary disk it took at most.
//
//   render_bench [minutes=30] [tracks=8] [folder=/tmp] [processed]
//
// With "processed" only the processed render runs.

#include "core/audio.h"
#include "core/loudness.h"
#include "core/wav.h"

#include "child.h"

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The machine's load average over the last minute, printed beside figures.
double load_now() {
    double load[3] = {0, 0, 0};
    return getloadavg(load, 3) == 3 ? load[0] : -1.0;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A mono track: a tone with a slow level drift, different per track; the
// first one in phrases (0.6 s on, 0.4 s nearly off), as speech for ducking.
zuvo::Audio make_track(std::size_t frames, int index) {
    zuvo::Audio audio;
    audio.rate = zuvo::kProjectRate;
    std::vector<float> samples(frames);
    const double step = 2.0 * 3.141592653589793 * (110.0 * (index + 1)) / 48000.0;
    for (std::size_t k = 0; k < frames; ++k)
        samples[k] = static_cast<float>(0.1 * std::sin(step * static_cast<double>(k)) *
                                        (0.75 + 0.25 * std::sin(static_cast<double>(k) * 1e-6)) *
                                        (index == 0 && k % 48000 >= 28800 ? 0.001 : 1.0));
    audio.channels.push_back(std::move(samples));
    return audio;
}

// Reads every source whole and writes `out_bytes` bytes in 4 MiB blocks.
void plain_copy(const std::vector<fs::path>& sources, const fs::path& out, std::uint64_t out_bytes) {
    std::vector<std::vector<char>> held;
    for (const auto& path : sources) {
        std::vector<char> bytes(fs::file_size(path));
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
        std::fclose(f);
        held.push_back(std::move(bytes));
    }
    std::FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) std::abort();
    const std::size_t block = 4 << 20;
    std::uint64_t written = 0;
    std::size_t which = 0, at = 0;
    while (written < out_bytes) {
        const auto& src = held[which % held.size()];
        const std::uint64_t left = std::min<std::uint64_t>(out_bytes - written, src.size() - at);
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block, left));
        if (std::fwrite(src.data() + at, 1, n, f) != n) std::abort();
        written += n;
        at += n;
        if (at == src.size()) {
            at = 0;
            ++which;
        }
    }
    std::fclose(f);
}

// Runs a command to its end; its own resource use in `usage`.
int run(const std::vector<std::string>& args, rusage* usage = nullptr) {
    const zuvo::bench::Child child = zuvo::bench::run_child(args);
    if (usage) *usage = child.usage;
    return child.status;
}

// Free bytes of the file system that holds `dir`.
std::uint64_t free_bytes(const fs::path& dir) {
    struct statvfs st {};
    if (::statvfs(dir.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

// Runs a command as run() does and watches the free space of `dir`'s file
// system meanwhile: the largest drop below what was free at the start (other
// users of the disk count too).
int run_watching_disk(const std::vector<std::string>& args, const fs::path& dir, rusage* usage,
                      std::uint64_t* most_used) {
    const std::uint64_t before = free_bytes(dir);
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> lowest{before};
    std::thread watch([&] {
        while (!done) {
            const std::uint64_t now = free_bytes(dir);
            if (now < lowest) lowest = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    const int status = run(args, usage);
    done = true;
    watch.join();
    *most_used = before > lowest ? before - lowest : 0;
    return status;
}

std::uint64_t folder_bytes(const fs::path& dir) {
    std::uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) total += entry.file_size();
    return total;
}

} // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 30.0;
    const int tracks = argc > 2 ? std::atoi(argv[2]) : 8;
    const fs::path base = argc > 3 ? argv[3] : fs::temp_directory_path();
    const fs::path cli = fs::path(argv[0]).parent_path().parent_path() / "bin/zuvo-cli";
    std::string folder = "zuvo_render_bench_";
    folder.append(std::to_string(::getpid()));
    const fs::path dir = base / folder;
    fs::create_directories(dir);
    const auto frames = static_cast<std::size_t>(minutes * 60.0 * 48000.0);

    std::string request = R"({"contract":"zuvo.contract/0","tracks":[)";
    std::string mastered = request;
    std::vector<fs::path> sources;
    for (int i = 0; i < tracks; ++i) {
        std::string name = "t";
        name.append(std::to_string(i)).append(".wav");
        const fs::path path = dir / name;
        if (!zuvo::write_wav_f32(path, make_track(frames, i)).ok()) return 1;
        sources.push_back(path);
        const auto track = [&](const char* role) {
            return R"({"id":"t)" + std::to_string(i) + R"(","path":")" + path.string() + R"(","role":")" + role +
                   R"(","start_sample":)" + std::to_string(i * 4800) + R"(,"gain_db":-3.0,"pan":)" +
                   std::to_string((i % 3) - 1) + R"(,"fade_in":4800,"fade_out":4800})";
        };
        request += (i ? "," : "");
        request += track("sfx");
        mastered += (i ? "," : "");
        mastered += track(i < 2 ? "dialogue" : i < 5 ? "music" : "sfx");
    }
    request += "]}";
    mastered += R"(],"master":{"enabled":true,"target_lufs":-23,"true_peak_ceiling_db":-1,)"
                R"("balance":{"music_vs_dialogue_lu":-8,"sfx_vs_dialogue_lu":-4},"ducking":{"depth_db":-10}}})";
    std::ofstream(dir / "request.json") << request;
    std::ofstream(dir / "mastered.json") << mastered;
    std::string processed = R"({"contract":"zuvo.contract/0","tracks":[)";
    for (int i = 0; i < tracks; ++i)
        processed += (i ? "," : "") + std::string(R"({"id":"t)") + std::to_string(i) + R"(","path":")" +
                     sources[static_cast<std::size_t>(i)].string() + R"(","role":"dialogue","start_sample":)" +
                     std::to_string(i * 4800) + R"(,"chain":{"enabled":true,"preset":true,"clean":"gentle"}})";
    processed += R"(],"master":{"enabled":true,"target_lufs":-23,"true_peak_ceiling_db":-1}})";
    std::ofstream(dir / "processed.json") << processed;
    // A stereo float mix over the union of the tracks.
    const double mix_bytes = static_cast<double>(frames + static_cast<std::size_t>(tracks - 1) * 4800) * 2 * 4;

    const bool only_processed = argc > 4 && std::string(argv[4]) == "processed";
    const auto processed_case = [&]() -> int {
        ::sync();
        std::printf("processed render of %d dialogue tracks of %.1f minutes (gentle clean, preset, master on)\n",
                    tracks, minutes);
        std::fflush(stdout);
        rusage usage{};
        std::uint64_t disk = 0;
        const auto start = Clock::now();
        const int status =
            run_watching_disk({cli.string(), "render", "--spec", (dir / "processed.json").string(), "--out",
                               (dir / "mix.wav").string(), "--report", (dir / "report.json").string()},
                              dir, &usage, &disk);
        const double seconds = seconds_since(start);
        if (status != 0) {
            std::printf("processed render failed with status %d\n", status);
            return 1;
        }
        const double peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
        std::printf("  %.1f s (%.2f x real time per track), user %.1f s, system %.1f s  (load %.1f)\n", seconds,
                    seconds / (minutes * 60.0), static_cast<double>(usage.ru_utime.tv_sec),
                    static_cast<double>(usage.ru_stime.tv_sec), load_now());
        std::printf("  peak memory %.2f GB = %.2f x the mix (%.2f GB); target <= 2.5 x the mix + per worker\n",
                    peak / 1e9, peak / mix_bytes, mix_bytes / 1e9);
        std::printf("  temporary disk at most %.2f GB (free-space drop, mix file included: %.2f GB)\n",
                    static_cast<double>(disk) / 1e9, static_cast<double>(fs::file_size(dir / "mix.wav")) / 1e9);
        fs::remove(dir / "mix.wav");
        return 0;
    };
    if (only_processed) {
        const int status = processed_case();
        fs::remove_all(dir);
        return status;
    }

    ::sync(); // the sources' write-back must not weigh on the render
    std::printf("render of %d mono tracks of %.1f minutes at 48 kHz (no master, no chain)\n", tracks, minutes);
    auto start = Clock::now();
    rusage usage{};
    int status =
        run({cli.string(), "render", "--spec", (dir / "request.json").string(), "--out", (dir / "mix.wav").string(),
             "--stems", (dir / "stems").string(), "--report", (dir / "report.json").string()},
            &usage);
    const double render_s = seconds_since(start);
    const double render_load = load_now();
    if (status != 0) {
        std::printf("render failed with status %d\n", status);
        return 1;
    }
    const std::uint64_t in_bytes = [&] {
        std::uint64_t total = 0;
        for (const auto& s : sources) total += fs::file_size(s);
        return total;
    }();
    const std::uint64_t out_bytes = fs::file_size(dir / "mix.wav") + folder_bytes(dir / "stems");

    // The measurement of the mix, alone.
    auto mix = zuvo::read_wav_sel(dir / "mix.wav", {});
    if (!mix.ok()) return 1;
    start = Clock::now();
    auto levels = zuvo::loudness::measure_levels(mix->audio.channels);
    const double measure_s = seconds_since(start);
    mix = zuvo::WavSelection{};
    (void)levels;
    fs::remove_all(dir / "stems");
    fs::remove(dir / "mix.wav");

    ::sync();
    start = Clock::now();
    rusage master_usage{};
    status =
        run({cli.string(), "render", "--spec", (dir / "mastered.json").string(), "--out", (dir / "mix.wav").string(),
             "--stems", (dir / "stems").string(), "--report", (dir / "report.json").string()},
            &master_usage);
    const double master_s = seconds_since(start);
    const double master_load = load_now();
    if (status != 0) {
        std::printf("render with the master bus failed with status %d\n", status);
        return 1;
    }
    fs::remove_all(dir / "stems");
    fs::remove(dir / "mix.wav");

    if (processed_case() != 0) return 1;

    ::sync();
    start = Clock::now();
    plain_copy(sources, dir / "copy.bin", out_bytes);
    const double copy_s = seconds_since(start);
    fs::remove_all(dir);

    const double moved_gb = static_cast<double>(in_bytes + out_bytes) / 1e9;
    std::printf("bytes read %.2f GB, written %.2f GB\n", static_cast<double>(in_bytes) / 1e9,
                static_cast<double>(out_bytes) / 1e9);
    std::printf("render (zuvo-cli)        %8.2f s  %6.2f GB/s  (load %.1f)\n", render_s, moved_gb / render_s,
                render_load);
    std::printf("  of which mix levels    %8.2f s\n", measure_s);
    std::printf("  read, place and write  %8.2f s\n", render_s - measure_s);
    std::printf("plain copy, same bytes   %8.2f s  %6.2f GB/s  (load %.1f)\n", copy_s, moved_gb / copy_s, load_now());
    std::printf("ratio (read, place and write) / copy: %.2f (target <= 2)\n", (render_s - measure_s) / copy_s);
    const double peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
    // One mono source and its converted copy are in flight at a time here
    // (no chain).
    const double in_flight = static_cast<double>(frames) * 4 * 2;
    std::printf("render peak memory: %.2f GB (%.2f x the bytes read)\n", peak / 1e9,
                peak / static_cast<double>(in_bytes));
    std::printf("  = %.2f x the mix (%.2f GB); target <= 2.5 x the mix + tracks in flight (%.2f GB) = %.2f GB\n",
                peak / mix_bytes, mix_bytes / 1e9, in_flight / 1e9, (2.5 * mix_bytes + in_flight) / 1e9);
    const double master_peak = static_cast<double>(master_usage.ru_maxrss) * 1024.0;
    std::printf("render with the master bus on %8.2f s  (load %.1f)\n", master_s, master_load);
    std::printf("  peak memory: %.2f GB = %.2f x the mix; target %.2f GB: %s\n", master_peak / 1e9,
                master_peak / mix_bytes, (2.5 * mix_bytes + in_flight) / 1e9,
                master_peak <= 2.5 * mix_bytes + in_flight ? "met" : "not met");
    return 0;
}
