// Renders of many tracks cut from few long sources, by one engine or by two
// in turn (A, then B, with B's figures over A's):
// - eight tracks of one 10-minute 48 kHz file, whole (a second apart), in
//   parts that overlap and in parts that meet, each without and with stems,
//   and eight tracks of eight such files;
// - a hand-off of 40 dialogue clips with the dialogue chain (gentle clean)
//   cut from three 20-minute sources, with an empty chain cache and again
//   with the cache it filled.
// Each case runs `runs` times, the engines in turn each round; prints each
// engine's status and the medians of its wall seconds, user CPU seconds and
// peak memory. Only the cases whose name holds `only` run when it is given.
// Needs sox on PATH; the files are removed at the end.
//
//   reading_bench [folder=/tmp] [zuvo-cli=the one built here] [another zuvo-cli, "-": none] [runs=1] [only]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "child.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kRate = 48000;

// `seconds` of pink noise under a tone, mono 24-bit at 48 kHz.
bool noise_file(const fs::path& path, int seconds, int seed) {
    const std::string command = "sox -R -n -r 48000 -c 1 -b 24 '" + path.string() + "' synth " +
                                std::to_string(seconds) + " pinknoise synth sine mix " + std::to_string(200 + seed) +
                                " vol 0.3 >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string track(const std::string& id, const fs::path& source, std::uint64_t trim_start, std::uint64_t trim_len,
                  std::uint64_t at, const std::string& more = R"(,"role":"sfx")") {
    std::ostringstream out;
    out << R"({"id":")" << id << R"(","path":")" << source.string() << R"(","channel":0,"start_sample":)" << at
        << R"(,"trim_start":)" << trim_start << R"(,"trim_len":)" << trim_len << more << "}";
    return out.str();
}

void write_request(const fs::path& path, const std::vector<std::string>& tracks, const std::string& more = "") {
    std::ofstream out(path);
    out << R"({"contract":"zuvo.contract/0")" << more << R"(,"tracks":[)";
    for (std::size_t i = 0; i < tracks.size(); ++i) out << (i ? "," : "") << tracks[i];
    out << "]}";
}

} // namespace

int main(int argc, char** argv) {
    const fs::path folder = fs::path(argc > 1 ? argv[1] : "/tmp") / ("zuvo-reading-" + std::to_string(getpid()));
    const std::vector<std::string> engines = zuvo::bench::engines_from(argc, argv, ZUVO_CLI_PATH);
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
    const std::string only = argc > 5 ? argv[5] : "";
    const auto chosen = [&](const std::string& name) { return name.find(only) != std::string::npos; };
    fs::create_directories(folder);
    const auto engine_folder = [&](std::size_t k) { return folder / ("engine-" + std::to_string(k)); };
    for (std::size_t k = 0; k < engines.size(); ++k) fs::create_directories(engine_folder(k));

    const std::uint64_t ten = 600 * kRate;
    struct Layout {
        const char* name;
        std::vector<std::string> tracks;
    };
    std::vector<Layout> layouts(4);
    layouts[0].name = "8 tracks of 1 file, whole";
    layouts[1].name = "8 tracks of 1 file, 2 min overlapping";
    layouts[2].name = "8 tracks of 1 file, 75 s parts that meet";
    layouts[3].name = "8 tracks of 8 files, whole";
    std::vector<std::string> names;
    for (const Layout& layout : layouts)
        for (const char* kind : {"", ", stems"}) names.push_back(std::string(layout.name) + kind);
    int failed = 0;
    if (std::any_of(names.begin(), names.end(), chosen)) {
        std::vector<fs::path> files;
        for (int f = 0; f < 8; ++f) {
            files.push_back(folder / ("ten-minutes-" + std::to_string(f) + ".wav"));
            if (!noise_file(files.back(), 600, f)) {
                std::fprintf(stderr, "sox could not make %s\n", files.back().c_str());
                return 2;
            }
        }
        for (std::uint64_t i = 0; i < 8; ++i) {
            const std::string id = "t" + std::to_string(i);
            layouts[0].tracks.push_back(track(id, files[0], 0, ten, i * kRate));
            layouts[1].tracks.push_back(track(id, files[0], i * 60 * kRate, 120 * kRate, i * 60 * kRate));
            layouts[2].tracks.push_back(track(id, files[0], i * 75 * kRate, 75 * kRate, i * 75 * kRate));
            layouts[3].tracks.push_back(track(id, files[i], 0, ten, i * kRate));
        }
        for (const Layout& layout : layouts) {
            const fs::path spec = folder / "request.json";
            write_request(spec, layout.tracks);
            for (const bool stems : {false, true}) {
                const std::string name = std::string(layout.name) + (stems ? ", stems" : "");
                if (!chosen(name)) continue;
                failed += zuvo::bench::run_engines(
                    name.c_str(), engines,
                    [&](std::size_t k) {
                        const fs::path out = engine_folder(k);
                        fs::remove_all(out / "stems");
                        std::vector<std::string> args{engines[k],    "render", "--spec",
                                                      spec.string(), "--out",  (out / "mix.wav").string()};
                        if (stems) args.insert(args.end(), {"--stems", (out / "stems").string()});
                        return args;
                    },
                    runs);
            }
        }
        for (const fs::path& file : files) fs::remove(file);
    }

    // The hand-off: clips of 10 to 37 s, each from its own place, placed one
    // after another, with an empty cache each time and with the one the
    // first run filled.
    const char* passes[] = {"40 clips of 3 sources, empty cache", "40 clips of 3 sources, cache filled"};
    if (!chosen(passes[0]) && !chosen(passes[1])) {
        fs::remove_all(folder);
        return failed == 0 ? 0 : 1;
    }
    std::vector<fs::path> sources;
    for (int s = 0; s < 3; ++s) {
        sources.push_back(folder / ("twenty-minutes-" + std::to_string(s) + ".wav"));
        if (!noise_file(sources.back(), 1200, 10 + s)) {
            std::fprintf(stderr, "sox could not make %s\n", sources.back().c_str());
            return 2;
        }
    }
    const std::string dialogue = R"(,"role":"dialogue","chain":{"enabled":true,"preset":true,"clean":"gentle"})";
    std::vector<std::string> clips;
    std::uint64_t at = 0, state = 7;
    for (int i = 0; i < 40; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const std::uint64_t length = (10 + (state >> 59)) * kRate;
        const std::uint64_t from = (state >> 20) % (1200 * kRate - length);
        clips.push_back(track("c" + std::to_string(i), sources[i % 3], from, length, at, dialogue));
        at += length;
    }
    const auto handoff = [&](std::size_t k) {
        const fs::path spec = engine_folder(k) / "handoff.json";
        write_request(spec, clips, R"(,"cache_dir":")" + (engine_folder(k) / "cache").string() + R"(")");
        return std::vector<std::string>{engines[k],    "render", "--spec",
                                        spec.string(), "--out",  (engine_folder(k) / "mix.wav").string()};
    };
    for (const bool filled : {false, true}) {
        if (!chosen(passes[filled])) continue;
        failed += zuvo::bench::run_engines(
            passes[filled], engines,
            [&](std::size_t k) {
                if (!filled) fs::remove_all(engine_folder(k) / "cache");
                // A cache not filled yet is filled first, unmeasured.
                else if (!fs::exists(engine_folder(k) / "cache")) zuvo::bench::run_child(handoff(k));
                return handoff(k);
            },
            runs);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return failed == 0 ? 0 : 1;
}
