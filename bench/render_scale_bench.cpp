// Renders of 1, 2, 4 and 8 processed dialogue tracks (speech with noise,
// gentle neural clean-up and the dialogue preset) through the built
// zuvo-cli, with one chain at a time and with one per usable core. Prints
// seconds, the speed-up, the time against one track and each render's peak
// memory; then, for the renders on every core, the CPU seconds they took,
// the cores they kept busy on average (CPU / wall) and the machine's load
// around them. The counts run in turn for a few rounds and each figure is
// the median over the rounds, the time against one track taken within each
// round. The speech comes from espeak-ng, the noise from sox.
//
// On a shared machine the scheduler gives each login session an equal
// share of the CPU however many threads it runs (autogroups): a render
// then keeps fewer cores busy than it has tracks, and its time follows its
// CPU seconds, not its tracks. "cores busy" shows which case a row is.
//
//   render_scale_bench [minutes=5] [folder=/tmp] [rounds=3]

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child.h"

namespace fs = std::filesystem;
using zuvo::bench::median;

namespace {

double load_now() {
    double load[3] = {};
    return getloadavg(load, 3) == 3 ? load[0] : -1.0;
}

// Runs a program found on PATH (no shell) with its output discarded; the
// extra variables are added to this process's environment.
zuvo::bench::Child run(const std::vector<std::string>& args, std::vector<std::string> variables = {}) {
    return zuvo::bench::run_child(args, {.search_path = true, .quiet = true, .variables = std::move(variables)});
}

bool must(const std::vector<std::string>& args) {
    if (run(args).status == 0) return true;
    std::fprintf(stderr, "failed: %s\n", args.front().c_str());
    return false;
}

constexpr const char* kText =
    "The morning light came through the tall windows of the old station. A man in a grey coat waited on the "
    "platform, reading the timetable again and again, as if the numbers might change. Somewhere a radio was "
    "playing softly. The train was late, as it always was on Mondays, and the small crowd had begun to talk "
    "among themselves about the weather, the harvest and the price of bread. ";

// Speech of `seconds` in one voice over steady noise, 48 kHz mono 24-bit.
bool make_track(const fs::path& dir, int index, int seconds) {
    const std::string i = std::to_string(index);
    const fs::path text = dir / ("text" + i + ".txt"), speech = dir / ("speech" + i + ".wav"),
                   long_speech = dir / ("speech48_" + i + ".wav"), noise = dir / ("noise" + i + ".wav");
    {
        std::ofstream out(text);
        for (int k = 0; k < 6; ++k) out << kText;
    }
    const std::string pitch = std::to_string(30 + 8 * index), speed = std::to_string(150 + 5 * index);
    if (!must({"espeak-ng", "-v", "en", "-p", pitch, "-s", speed, "-w", speech.string(), "-f", text.string()}))
        return false;
    // Repeated to the length, with a pause between repeats.
    if (!must({"sox", speech.string(), "-r", "48000", "-b", "24", long_speech.string(), "pad", "0", "1.5", "repeat",
               "40", "trim", "0", std::to_string(seconds)}))
        return false;
    if (!must({"sox", "-n", "-r", "48000", "-c", "1", "-b", "24", noise.string(), "synth", std::to_string(seconds),
               index % 2 ? "pinknoise" : "brownnoise", "vol", "0.08"}))
        return false;
    const fs::path track = dir / ("d" + i + ".wav");
    if (!must({"sox", "-m", "-v", "0.9", long_speech.string(), "-v", "1", noise.string(), "-b", "24", track.string()}))
        return false;
    fs::remove(text);
    fs::remove(speech);
    fs::remove(long_speech);
    fs::remove(noise);
    return true;
}

std::size_t usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<std::size_t>(CPU_COUNT(&set)) : 1;
}

} // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 5.0;
    const fs::path base = argc > 2 ? argv[2] : fs::temp_directory_path();
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const fs::path cli = fs::path(argv[0]).parent_path().parent_path() / "bin/zuvo-cli";
    const fs::path dir = base / ("zuvo_render_scale_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const int seconds = static_cast<int>(minutes * 60.0);
    constexpr int kMostTracks = 8;

    std::printf("making %d dialogue tracks of %d s (espeak-ng speech, sox noise)...\n", kMostTracks, seconds);
    std::fflush(stdout);
    for (int i = 0; i < kMostTracks; ++i)
        if (!make_track(dir, i, seconds)) return 1;

    const std::size_t cores = usable_cores();
    std::printf("processed dialogue tracks of %.1f min, gentle clean-up and the dialogue preset; %zu usable cores; "
                "%d round(s), medians\n",
                minutes, cores, rounds);
    const std::array<int, 4> counts{1, 2, 4, 8};
    struct Row {
        std::vector<double> serial, parallel, cpu, busy, against_one, serial_mb, parallel_mb, load;
    };
    std::array<Row, counts.size()> rows;
    for (int round = 0; round < rounds; ++round) {
        double one_track = 0.0;
        for (std::size_t c = 0; c < counts.size(); ++c) {
            const int tracks = counts[c];
            std::string request = R"({"contract":"zuvo.contract/0","tracks":[)";
            for (int i = 0; i < tracks; ++i) {
                request += (i ? "," : "");
                request +=
                    R"({"id":"d)" + std::to_string(i) + R"(","path":")" +
                    (dir / ("d" + std::to_string(i) + ".wav")).string() +
                    R"(","role":"dialogue","start_sample":0,"chain":{"enabled":true,"preset":true,"clean":"gentle"}})";
            }
            request += "]}";
            const fs::path spec = dir / "request.json";
            std::ofstream(spec) << request;
            const std::vector<std::string> args{cli.string(),  "render", "--spec",
                                                spec.string(), "--out",  (dir / "mix.wav").string()};
            const double load_before = load_now();
            const zuvo::bench::Child serial = run(args, {"ZUVO_RENDER_WORKERS=1"});
            const zuvo::bench::Child parallel = run(args);
            if (serial.status != 0 || parallel.status != 0) {
                std::printf("render failed (%d, %d)\n", serial.status, parallel.status);
                return 1;
            }
            if (tracks == 1) one_track = parallel.seconds;
            Row& row = rows[c];
            row.serial.push_back(serial.seconds);
            row.parallel.push_back(parallel.seconds);
            row.cpu.push_back(parallel.cpu_seconds());
            row.busy.push_back(parallel.cpu_seconds() / parallel.seconds);
            row.against_one.push_back(parallel.seconds / one_track);
            row.serial_mb.push_back(serial.peak_mb());
            row.parallel_mb.push_back(parallel.peak_mb());
            row.load.push_back((load_before + load_now()) / 2.0);
        }
    }
    std::printf("%6s  %12s %9s  %12s %9s  %8s  %12s  %8s %11s  %6s\n", "tracks", "1 worker s", "peak MB", "all cores s",
                "peak MB", "speed-up", "x one track", "CPU s", "cores busy", "load");
    for (std::size_t c = 0; c < counts.size(); ++c) {
        const Row& row = rows[c];
        std::printf("%6d  %12.2f %9.0f  %12.2f %9.0f  %8.2f  %12.2f  %8.2f %11.2f  %6.1f\n", counts[c],
                    median(row.serial), median(row.serial_mb), median(row.parallel), median(row.parallel_mb),
                    median(row.serial) / median(row.parallel), median(row.against_one), median(row.cpu),
                    median(row.busy), median(row.load));
    }
    std::printf("target on 8 cores: 4 tracks in at most 1.5 x the time of one, with at least 4 cores free\n");
    std::printf("cores busy well under the tracks: the render was held to its share of a busy machine\n");
    fs::remove_all(dir);
    return 0;
}
