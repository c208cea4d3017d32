/*
 * Runs the engine over a fixed list of render requests and measures how far the percent it tells
 * strays from the share of the time passed. Each case goes through one shared request file and one
 * cache folder: its missing sources are made, the cache is emptied and, where the case asks,
 * filled by an unmeasured render, then the measured render runs. The lines of that render become a
 * run of timed percents, which is printed as a row and folded into the outcome. The order matters,
 * since the request file is rewritten for each render and the cache carries over unless cleared.
 */
#include "progress_renders.h"

#include "progress_runs.h"
#include "tone_track.h"

#include "engine_lines.h"
#include "render_request.h"

#include "core/kept_kernels.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

namespace zuvo::bench {

namespace {

namespace fs = std::filesystem;

constexpr long long kFrames = 48000; // a second

// The sources of the table, made when a case first needs them.
struct Source {
    const char* name;
    long long seconds;
    int channels;
    int rate;
};
// An entry's position is passed on as the seed of its tones, so reordering the list changes what
// newly made sources hold, while files already in the folder stay as they were.
const Source kSources[] = {
    {"dialogue.wav", 600, 2, 48000}, // a stereo dialogue track
    {"music.wav", 600, 2, 44100},    // a stereo music track, converted to 48 kHz
    {"three.wav", 180, 1, 48000},     {"twenty-0.wav", 1200, 1, 48000},  {"twenty-1.wav", 1200, 1, 48000},
    {"twenty-2.wav", 1200, 1, 48000}, {"two-hours.wav", 7200, 1, 48000},
};

// Chains as the application sends them.
const std::string kHighpass = R"({"enabled":true,"preset":false,"clean":"off","highpass_hz":80.0})";
const std::string kStages = R"({"enabled":true,"preset":false,"clean":"off","highpass_hz":80.0,)"
                            R"("compressor":{"threshold_db":-20.0,"ratio":2.5,"attack_ms":10.0,"release_ms":150.0,)"
                            R"("knee_db":6.0},"voice_space_db":-3.0,"eq_hz":2500.0,"eq_q":0.7,"peak_ceiling_db":-1.0})";
// The same stages and settings as kStages with the clean-up turned on, so rows using the two
// differ by the denoiser alone; a setting changed in one belongs in the other.
const std::string kDenoised =
    R"({"enabled":true,"preset":false,"clean":"gentle","highpass_hz":80.0,)"
    R"("compressor":{"threshold_db":-20.0,"ratio":2.5,"attack_ms":10.0,"release_ms":150.0,)"
    R"("knee_db":6.0},"voice_space_db":-3.0,"eq_hz":2500.0,"eq_q":0.7,"peak_ceiling_db":-1.0})";
const std::string kCleanOnly = R"({"enabled":true,"preset":false,"clean":"gentle"})";
const std::string kCleanAndHighpass = R"({"enabled":true,"preset":false,"clean":"gentle","highpass_hz":80.0})";
const std::string kDialoguePreset = R"({"enabled":true,"preset":true,"clean":"gentle"})";
const std::string kMaster = R"({"enabled":true,"true_peak_ceiling_db":-1.0,"target_lufs":-16.0,)"
                            R"("ducking":{"depth_db":-9.0,"attack_ms":40.0,"hold_ms":300.0,"release_ms":700.0}})";

using Track = RequestTrack;

// What the cache holds when a case is measured.
enum class Cache { Empty, Full, Cleaned };

// The name does more than label the row: the filter is matched against it, and the render's
// seconds are noted and looked up by it.
struct Case {
    std::string name;
    std::vector<Track> tracks;
    Cache cache = Cache::Empty;
    bool outputs = false; // every output: report, peaks, stems, waveform files
    bool master = false;
    // With Cache::Cleaned, the chain of the render that filled the cache.
    std::string before;
};

// The case's request; with `chain`, each chain of its tracks replaced by it.
std::string case_request(const Case& c, const fs::path& sources, const fs::path& cache, const std::string* chain) {
    // Works on a copy, so the case keeps its own chains for the measured request. Tracks with an
    // empty chain are left without one: replacing the chains of a dialogue and music pair touches
    // the dialogue only.
    std::vector<Track> tracks = c.tracks;
    if (chain)
        for (Track& t : tracks)
            if (!t.chain.empty()) t.chain = *chain;
    return request_json(tracks, sources, cache, c.master ? kMaster : "");
}

// The engine's run: its percents as they came, and when it finished.
struct EngineRun {
    ShownRun shown;
    // Takes both a finished line and an exit status of 0; a run that told its end but then exited
    // with an error counts as failed.
    bool finished = false;
};

EngineRun run_engine(const std::vector<std::string>& args) {
    const EngineLines lines = run_engine_lines(args);
    EngineRun run;
    run.shown.start = lines.start;
    for (const EngineLine& line : lines.lines) {
        // The percent is read after the line's last colon, so it has to be the last field: from a
        // line ending in "percent":42} the text 42} is parsed and the number stops at the brace.
        if (line.text.find(R"("event":"progress")") != std::string::npos)
            run.shown.shown.push_back({line.at, std::stod(line.text.substr(line.text.rfind(':') + 1))});
        else if (line.text.find(R"("event":"error")") != std::string::npos)
            std::fprintf(stderr, "%s", line.text.c_str());
    }
    if (const EngineLine* finished = lines.first(R"("event":"finished")")) {
        // The end is when the finished line came, not when the process exited, so the engine's
        // closing down does not count as render time.
        run.shown.end = finished->at;
        run.finished = lines.status == 0;
    }
    return run;
}

// Every output: report, peak table, stems and waveform files.
const std::vector<std::string> kEveryOutput{"--report", "--peaks", "--stems", "--wave-dir"};

std::vector<Case> table() {
    // The chain goes to the dialogue only; the music has none, though its 44.1 kHz source still
    // has to be converted.
    const auto two = [](const std::string& chain) {
        return std::vector<Track>{{"d", "dialogue.wav", "dialogue", chain}, {"m", "music.wav", "music", ""}};
    };
    std::vector<Case> cases;
    const auto add = [&](std::string name, std::vector<Track> tracks, Cache cache, bool outputs, bool master,
                         std::string before = "") {
        cases.push_back({std::move(name), std::move(tracks), cache, outputs, master, std::move(before)});
    };
    add("10-min dialogue and music, chain off", two(""), Cache::Empty, false, false);
    add("10-min dialogue and music, chain off, every output, master", two(""), Cache::Empty, true, true);
    add("10-min dialogue and music, high-pass", two(kHighpass), Cache::Empty, false, false);
    add("10-min dialogue and music, high-pass, every output, master", two(kHighpass), Cache::Empty, true, true);
    add("10-min dialogue and music, stages but the denoiser", two(kStages), Cache::Empty, false, false);
    add("10-min dialogue and music, stages but the denoiser, full cache, outputs", two(kStages), Cache::Full, true,
        false);
    add("10-min dialogue and music, denoiser", two(kDenoised), Cache::Empty, false, false);
    add("10-min dialogue and music, denoiser cached, high-pass added", two(kCleanAndHighpass), Cache::Cleaned, false,
        false, kCleanOnly);
    add("10-min dialogue and music, denoiser, full cache, outputs, master", two(kDenoised), Cache::Full, true, true);

    std::vector<Track> whole;
    // The tracks start a second apart, at 0 to 7 s, and each plays the whole file.
    for (int i = 0; i < 8; ++i) whole.push_back({"t" + std::to_string(i), "dialogue.wav", "sfx", "", i * kFrames});
    add("8 whole tracks of one 10-min file", whole, Cache::Empty, false, false);
    add("8 whole tracks of one 10-min file, every output", whole, Cache::Empty, true, false);

    std::vector<Track> eight;
    // Clips lie end to end on the timeline, 20 s each, but are taken 22 s apart in the source. The
    // last starts at 7 * 22 = 154 s and ends at 174 s, inside the 180 s file; a longer step or
    // more clips could run past its end.
    for (int k = 0; k < 8; ++k)
        eight.push_back({"c" + std::to_string(k), "three.wav", "dialogue", kDenoised, k * 20 * kFrames,
                         k * 22 * kFrames, 20 * kFrames});
    add("8 denoised clips of one 3-min file", eight, Cache::Empty, false, false);

    // Clips of 2 to 8 s of three sources, placed one after another.
    const auto clips = [](int count) {
        std::vector<Track> out;
        // A fixed starting state gives the same clips on every run, so rows can be compared
        // between runs; the 40 clips are also the first 40 of the 400.
        unsigned long long state = 7;
        long long at = 0;
        for (int i = 0; i < count; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const long long length = (2 + static_cast<long long>(state >> 61)) * kFrames;
            // The remainder by the source's length less the clip's keeps the whole clip inside the
            // 1200 s source. The low bits are shifted out because they vary least in a generator
            // of this kind.
            const auto from =
                static_cast<long long>((state >> 20) % static_cast<unsigned long long>(1200 * kFrames - length));
            out.push_back({"c" + std::to_string(i), "twenty-" + std::to_string(i % 3) + ".wav", "dialogue",
                           kDialoguePreset, at, from, length});
            at += length;
        }
        return out;
    };
    add("40 chained clips of three 20-min sources", clips(40), Cache::Empty, false, false);
    add("400 chained clips of three 20-min sources, full cache", clips(400), Cache::Full, false, false);

    // The excerpt starts an hour into the source, so the 10 s wanted lie far from the beginning of
    // the file.
    const std::vector<Track> excerpt{{"x", "two-hours.wav", "dialogue", kStages, 0, 3600 * kFrames, 10 * kFrames}};
    add("10 s of a 2-hour source, stages", excerpt, Cache::Empty, true, false);
    add("10 s of a 2-hour source, stages, full cache", excerpt, Cache::Full, true, false);

    add("one 20-min track, master", {{"t", "twenty-0.wav", "dialogue", ""}}, Cache::Empty, true, true);
    return cases;
}

// Empties the cache folder but for the kernels' times a render keeps there,
// as the window's folder keeps them from its first render on.
void clear_cache(const fs::path& cache) {
    // With an error code, a folder that does not exist yet is walked as an empty one instead of
    // throwing, which the first call relies on.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(cache, ec))
        if (entry.path().filename() != kKeptKernelsName) fs::remove_all(entry.path(), ec);
}

} // namespace

// Failures are counted and the table goes on, so one bad case does not hide the others. It may be
// called again with the same folder: the kernels' times stay there between calls, and sources
// already made are used again.
TableOutcome run_render_table(const fs::path& folder, const fs::path& sources, const std::string& engine,
                              const std::string& only, const HalfwayLoad& load) {
    TableOutcome outcome;
    fs::create_directories(folder);
    fs::create_directories(sources);
    // A render of a second keeps the kernels' times in the cache folder
    // first, as the window's first render does.
    const fs::path cache = folder / "cache", spec = folder / "request.json";
    clear_cache(cache);
    if (!zuvo::app::writeToneTrack(QString::fromStdString((folder / "second.wav").string()), kFrames, 9, 2)) {
        std::printf("  a source of a second cannot be made\n");
        ++outcome.failed;
    }
    // The stream is a temporary, closed at the end of the statement, so the request is fully on
    // disk before the engine starts. This request reads its source from the work folder, which
    // keeps the one-second file out of the shared sources.
    std::ofstream(spec) << request_json({{"s", "second.wav"}}, folder, cache);
    fs::create_directories(folder / "primed");
    (void)run_engine(render_args(engine, spec, folder / "primed"));
    fs::remove_all(folder / "primed");
    printHeading("Engine renders (largest distance between the percent and the share of the time, in points)");
    for (const Case& c : table()) {
        // An empty filter is found in every name, so without one the whole table runs.
        if (c.name.find(only) == std::string::npos) continue;
        for (const Track& t : c.tracks) {
            const fs::path path = sources / t.source;
            if (fs::exists(path)) continue;
            // The length is in frames at the source's own rate: music.wav gets 600 * 44100 =
            // 26,460,000 frames, not 600 * 48000.
            for (const Source& s : kSources)
                if (t.source == s.name &&
                    !zuvo::app::writeToneTrack(QString::fromStdString(path.string()), s.seconds * s.rate,
                                               int(&s - kSources), s.channels, s.rate)) {
                    std::printf("  %s: the source %s cannot be made\n", c.name.c_str(), s.name);
                    ++outcome.failed;
                }
        }
        const fs::path out = folder / "out";
        fs::remove_all(out);
        // Without this a case meant to start from an empty cache could find entries left by the
        // case before it.
        clear_cache(cache);
        fs::create_directories(out);
        const auto write = [&](const std::string* chain) {
            std::ofstream(spec) << case_request(c, sources, cache, chain);
        };
        // A Full case is filled with its own chains, a Cleaned one with the chain in `before`, so
        // that the measured render then asks for a chain other than the one that filled the cache.
        if (c.cache != Cache::Empty) {
            // The cache filled first, unmeasured, its mix gone before the
            // measured render, which writes a mix of its own.
            write(c.cache == Cache::Cleaned ? &c.before : nullptr);
            const fs::path filled = folder / "filled";
            fs::create_directories(filled);
            (void)run_engine(render_args(engine, spec, filled));
            fs::remove_all(filled);
        }
        write(nullptr);
        std::optional<CpuLoad> halfway;
        // For a case that took 60 s quiet, the load is given 30 s as its delay. It is made right
        // before the engine starts, after the filling render, so that the delay is counted over
        // the measured render alone.
        if (!load.own.empty()) halfway.emplace(load.own, load.seconds(c.name) / 2);
        EngineRun run =
            run_engine(render_args(engine, spec, out, c.outputs ? kEveryOutput : std::vector<std::string>{}));
        halfway.reset();
        load.note(c.name, run.shown.end - run.shown.start);
        run.shown.what = c.name;
        if (!run.finished) {
            std::printf("  %-72s the render failed\n", c.name.c_str());
            ++outcome.failed;
            continue;
        }
        const Distance d = printRun(run.shown);
        outcome.beyond += d.beyond() ? 1 : 0;
        // Distances are signed, so sizes are compared but the sign is kept: -12 replaces +10 and
        // is reported as -12.
        if (std::abs(d.points) > std::abs(outcome.worst)) {
            outcome.worst = d.points;
            outcome.worst_case = c.name;
        }
    }
    fs::remove_all(folder / "out");
    // The kernels' times survive this too, and main copies them from here into the folder of each
    // window case.
    clear_cache(cache);
    return outcome;
}

} // namespace zuvo::bench
