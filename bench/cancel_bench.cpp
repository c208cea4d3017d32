// How long a cancelled render takes to end: a render of three tracks
// (music at -6 dB, effects, dialogue in phrases) with the master bus
// (balance, ducking, -16 LUFS, -1 dBTP) and every output, run through
// zuvo-cli with --progress and --cancel-on-stdin; "cancel" is sent once its
// percent reaches 30, 60 and 90. Prints, per engine and point, the seconds
// from the cancel to the engine's end (median and largest of the runs), the
// progress lines it still wrote, the highest percent among them and its exit
// status; and the time of a whole render.
//
//   cancel_bench [--minutes 6] [--runs 3] [--folder /tmp] [--engine zuvo-cli] [--other zuvo-cli] [--keep 1]
//
// With --keep, its folder (sources, request and outputs) is kept.

#include "core/audio.h"
#include "core/wav.h"

#include "child.h"
#include "engine_lines.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using zuvo::bench::seconds_now;

namespace {

// Two channels (one for the dialogue) of `frames` frames: the music a slow
// chord, the effects noise bursts, the dialogue tone phrases (0.6 s on,
// 0.4 s nearly off) that the ducking hears as speech.
zuvo::Audio make_track(std::size_t frames, int kind) {
    zuvo::Audio audio;
    audio.rate = zuvo::kProjectRate;
    const std::size_t channels = kind == 2 ? 1 : 2;
    std::uint32_t noise = 12345u + static_cast<std::uint32_t>(kind);
    for (std::size_t c = 0; c < channels; ++c) {
        std::vector<float> samples(frames);
        for (std::size_t k = 0; k < frames; ++k) {
            const double t = static_cast<double>(k) / 48000.0;
            noise = noise * 1664525u + 1013904223u;
            const double white = static_cast<double>(noise >> 8) / static_cast<double>(1 << 24) - 0.5;
            double v = 0;
            if (kind == 0) v = 0.2 * std::sin(2 * M_PI * 220.0 * (c + 1) * t) + 0.1 * std::sin(2 * M_PI * 277.0 * t);
            else if (kind == 1) v = (std::fmod(t, 2.5) < 0.3 ? 0.4 : 0.02) * white;
            else v = (std::fmod(t, 1.0) < 0.6 ? 0.3 : 0.003) * std::sin(2 * M_PI * 180.0 * t) + 0.002 * white;
            samples[k] = static_cast<float>(v);
        }
        audio.channels.push_back(std::move(samples));
    }
    return audio;
}

struct Cancelled {
    double seconds = -1; // from the cancel to the engine's end; -1 when none was sent
    int lines = 0;       // progress lines after the cancel
    int highest = -1;    // the highest percent among them
    int status = -1;
};

int percent_of(const std::string& line) {
    const std::string key = R"("percent":)";
    const std::size_t at = line.find(key);
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + key.size());
}

// Runs `args`, sends "cancel" once a percent of at least `at` is shown
// (never with a negative `at`), and times the rest.
Cancelled run_cancelled(const std::vector<std::string>& args, int at, double* whole) {
    Cancelled out;
    int in[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    zuvo::bench::SpawnVectors with(args, {});
    pid_t pid = 0;
    const double start = seconds_now();
    const int spawned = posix_spawn(&pid, with.argv[0], &actions, nullptr, with.argv.data(), with.env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(err[1]);
    if (spawned != 0) {
        close(in[1]);
        close(err[0]);
        return out;
    }
    double sent = -1;
    if (FILE* lines = fdopen(err[0], "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, lines)) {
            const int percent = percent_of(line);
            if (sent >= 0 && percent >= 0) {
                ++out.lines;
                out.highest = std::max(out.highest, percent);
            }
            if (sent < 0 && at >= 0 && percent >= at) {
                sent = seconds_now();
                if (write(in[1], "cancel\n", 7) != 7) sent = -1;
            }
        }
        std::fclose(lines);
    }
    close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    const double end = seconds_now();
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (sent >= 0) out.seconds = end - sent;
    if (whole) *whole = end - start;
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    double minutes = 6;
    int runs = 3;
    bool keep = false;
    fs::path base = fs::temp_directory_path();
    std::vector<std::string> engines{(fs::path(argv[0]).parent_path().parent_path() / "bin/zuvo-cli").string()};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--minutes") minutes = std::atof(value.c_str());
        else if (name == "--runs") runs = std::max(1, std::atoi(value.c_str()));
        else if (name == "--folder") base = value;
        else if (name == "--engine") engines[0] = value;
        else if (name == "--other") engines.push_back(value);
        else if (name == "--keep") keep = value != "0";
    }
    const fs::path dir = base / ("zuvo_cancel_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto frames = static_cast<std::size_t>(minutes * 60.0 * 48000.0);
    const char* names[] = {"music", "effects", "dialogue"};
    const char* roles[] = {"music", "sfx", "dialogue"};
    std::string request = R"({"contract":"zuvo.contract/0","tracks":[)";
    for (int i = 0; i < 3; ++i) {
        const fs::path path = dir / (std::string(names[i]) + ".wav");
        if (!zuvo::write_wav_f32(path, make_track(frames, i)).ok()) return 1;
        request += std::string(i ? "," : "") + R"({"id":")" + names[i] + R"(","path":")" + path.string() +
                   R"(","role":")" + roles[i] + R"(","start_sample":0)" + (i == 0 ? R"(,"gain_db":-6.0)" : "") + "}";
    }
    request += R"(],"master":{"enabled":true,"target_lufs":-16,"true_peak_ceiling_db":-1,)"
               R"("balance":{"music_vs_dialogue_lu":-8,"sfx_vs_dialogue_lu":-4},"ducking":{"depth_db":-10}}})";
    std::ofstream(dir / "request.json") << request;
    const fs::path out = dir / "out";
    fs::create_directories(out);
    const auto args = [&](const std::string& engine) {
        return std::vector<std::string>{engine,       "render",
                                        "--spec",     (dir / "request.json").string(),
                                        "--out",      (out / "mix.wav").string(),
                                        "--stems",    (out / "stems").string(),
                                        "--peaks",    (out / "peaks.json").string(),
                                        "--wave-dir", (out / "wave").string(),
                                        "--report",   (out / "report.json").string(),
                                        "--progress", "--cancel-on-stdin"};
    };

    std::printf("a %.1f-minute render of three tracks with the master bus and every output, cancelled at a "
                "percent; %d runs each\n",
                minutes, runs);
    int failed = 0;
    for (const std::string& engine : engines) {
        std::vector<double> wholes;
        for (int r = 0; r < runs; ++r) {
            double whole = 0;
            if (run_cancelled(args(engine), -1, &whole).status != 0) ++failed;
            wholes.push_back(whole);
        }
        std::printf("%s\n  whole render %.2f s (median)\n", engine.c_str(), median(wholes));
        for (const int at : {30, 60, 90}) {
            std::vector<double> seconds;
            int lines = 0, highest = -1, unended = 0;
            for (int r = 0; r < runs; ++r) {
                const Cancelled c = run_cancelled(args(engine), at, nullptr);
                if (c.status != 130) ++unended;
                seconds.push_back(c.seconds);
                lines = std::max(lines, c.lines);
                highest = std::max(highest, c.highest);
            }
            std::printf("  cancel at %2d %%: ends %.3f s after it (median), %.3f s at most; up to %d percent lines "
                        "after it (highest %d); %d of %d runs not ended by the cancel\n",
                        at, median(seconds), *std::max_element(seconds.begin(), seconds.end()), lines, highest, unended,
                        runs);
            std::fflush(stdout);
        }
    }
    if (keep) std::printf("kept in %s\n", dir.c_str());
    else fs::remove_all(dir);
    return failed == 0 ? 0 : 1;
}
