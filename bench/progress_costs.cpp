#include "progress_costs.h"

#include "core/denoise.h"
#include "core/progress.h"
#include "core/work_calibration.h"
#include "engine_lines.h"
#include "render_request.h"
#include "tone_track.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace zuvo::bench {

namespace {

namespace fs = std::filesystem;
// The weights the engine gives each piece.
const WorkCosts W;

constexpr double kFrames = 600.0 * 48000; // of a ten-minute source at 48 kHz
constexpr double kSamples = 2 * kFrames;  // of its two channels
constexpr int kRuns = 3;

const std::string kHighpass = R"("highpass_hz":80.0)";
const std::string kCompressor =
    R"("compressor":{"threshold_db":-20.0,"ratio":2.5,"attack_ms":10.0,"release_ms":150.0,"knee_db":6.0})";
const std::string kVoiceSpace = R"("voice_space_db":-3.0,"eq_hz":2500.0,"eq_q":0.7)";
const std::string kPeak = R"("peak_ceiling_db":-1.0)";
const std::string kClean = R"("clean":"gentle")";

std::string chain(const std::vector<std::string>& parts) {
    std::string out = R"({"enabled":true,"preset":false)";
    for (const std::string& p : parts) out += "," + p;
    return out + "}";
}

using Track = RequestTrack;

// The engine run over a request in a folder of its own, by its lines.
class Calibration {
public:
    Calibration(fs::path folder, fs::path sources, std::string engine)
        : folder_(std::move(folder)), sources_(std::move(sources)), engine_(std::move(engine)) {}

    // The middle one of a few runs of the request, by `phase` (seconds) of
    // its lines; the cache filled by a run before the first when `filled`.
    double typical(const std::vector<Track>& tracks, const std::function<double(const EngineLines&)>& phase,
                   bool cached = false, bool filled = false, const std::string& master = "",
                   const std::vector<std::string>& outputs = {}, bool one_worker = true) {
        std::vector<double> seen;
        for (int k = 0; k < kRuns; ++k) {
            fs::remove_all(folder_ / "out");
            fs::create_directories(folder_ / "out");
            if (!filled) fs::remove_all(folder_ / "cache");
            std::ofstream(folder_ / "request.json")
                << request_json(tracks, sources_, cached ? std::optional(folder_ / "cache") : std::nullopt, master);
            const std::vector<std::string> args =
                render_args(engine_, folder_ / "request.json", folder_ / "out", outputs);
            if (filled && k == 0) (void)run_engine_lines(args, variables(one_worker));
            const EngineLines lines = run_engine_lines(args, variables(one_worker));
            if (lines.status != 0) {
                ++failed;
                return 0;
            }
            seen.push_back(phase(lines));
        }
        std::sort(seen.begin(), seen.end());
        return seen[seen.size() / 2];
    }

    const fs::path& sources() const { return sources_; }
    int failed = 0;

private:
    static std::vector<std::string> variables(bool one_worker) {
        return one_worker ? std::vector<std::string>{"ZUVO_RENDER_WORKERS=1"} : std::vector<std::string>{};
    }

    fs::path folder_, sources_;
    std::string engine_;
};

// Seconds from the first line holding `from` to the first holding `to`.
std::function<double(const EngineLines&)> between(std::string from, std::string to) {
    return [from = std::move(from), to = std::move(to)](const EngineLines& lines) {
        const EngineLine* a = lines.first(from);
        const EngineLine* b = lines.first(to);
        return a && b ? b->at - a->at : 1e30;
    };
}

std::string event(const std::string& id, const std::string& phase) {
    return R"("id":")" + id + R"(","phase":")" + phase + '"';
}

const std::string kSweep = "cache_sweep";
const std::string kFinished = R"("event":"finished")";

void row(const char* name, double measured, double weight, const char* unit) {
    std::printf("  %-14s %10.2f ns  %-52s weight %10.2f\n", name, measured, unit, weight);
    std::fflush(stdout);
}

// The loading's pieces, a sample (a frame of one channel) of a track loaded
// on one worker: from the moment a track's work begins to the next one's.
void loading(Calibration& c) {
    const auto pair = [](const std::string& second, const std::string& with = "", long long trim = -1) {
        return std::vector<Track>{{"a", "costs-a.wav", "dialogue", with, 0, 0, trim},
                                  {"b", second, "dialogue", with, 0, 0, trim}};
    };
    const auto ns = [](double seconds, double samples = kSamples) { return seconds * 1e9 / samples; };
    // The second track's reading, between the two tracks' turns.
    const double read_keep = ns(c.typical(pair("costs-b.wav"), between(event("a", "read"), event("b", "read"))));
    const double converted = ns(c.typical(pair("costs-44k.wav"), between(event("a", "read"), event("b", "read"))));

    // A chain runs after its track's turn, before the next track's: over
    // the whole source, the track keeping one second of it.
    const auto chained = [&](const std::vector<std::string>& stages, long long trim = 48000, bool cached = false,
                             bool filled = false) {
        return ns(c.typical(pair("costs-b.wav", chain(stages), trim), between(event("a", "chain"), event("b", "read")),
                            cached, filled));
    };
    const double highpass = chained({kHighpass});
    const double keep = chained({kHighpass}, -1) - highpass;
    const double read = read_keep - keep;
    const double singles[] = {highpass, chained({kCompressor}), chained({kVoiceSpace}), chained({kPeak})};
    const double all = chained({kHighpass, kCompressor, kVoiceSpace, kPeak});
    double sum = 0;
    for (double s : singles) sum += s;
    const double pass = (sum - all) / 3 - read;
    // The second track's clean-up finds the denoiser ready.
    const double cleaned =
        ns(c.typical(pair("costs-b.wav", chain({kClean}), 48000), between(event("b", "chain"), event("a", "place"))));
    // Its plans made for a channel count here, in a process that has not
    // made them yet.
    const double start = seconds_now();
    denoise::prepare_carried(2);
    const double ready = (seconds_now() - start) * 1e9;
    const double stored = chained({kHighpass}, 48000, true) - highpass;
    const double from_entry = chained({kHighpass}, -1, true, true) - keep;
    // The fingerprints of both sources, made before the first track.
    const double bytes =
        double(fs::file_size(c.sources() / "costs-a.wav") + fs::file_size(c.sources() / "costs-b.wav"));
    const double hashed =
        c.typical(pair("costs-b.wav", chain({kHighpass})), between(R"("percent":0})", event("a", "read")), true, true) *
        1e9 / bytes;

    // A track's own loading, whatever its frames: a hundred tenths of a
    // second of one source read from its cache entry, one after another.
    std::vector<Track> clips;
    for (int k = 0; k < 100; ++k)
        clips.push_back({"c" + std::to_string(k), "costs-a.wav", "dialogue", chain({kHighpass}), k * 4800LL, 0, 4800});
    const double per_clip = c.typical(clips, between(event("c0", "read"), event("c99", "read")), true, true) * 1e9 / 99;

    row("hash", hashed, W.hash, "a byte of a source fingerprinted");
    row("track", per_clip - 2 * 4800 * (W.entry_read + W.keep), W.track, "a track's loading, whatever its frames");
    row("read", read, W.read, "a sample read from a 16-bit file");
    row("convert", converted - read_keep, W.convert, "a sample converted from 44.1 kHz, besides");
    row("keep", keep, W.keep, "a sample kept in a file");
    row("chain_pass", pass, W.chain_pass, "a sample through the chain, its stages aside");
    const char* names[] = {"highpass", "compressor", "voice_space", "peak_control"};
    const double weights[] = {W.highpass, W.compressor, W.voice_space, W.peak_control};
    for (int s = 0; s < 4; ++s) row(names[s], singles[s] - read - pass, weights[s], "a sample through the stage");
    row("clean", cleaned - read - pass, W.clean, "a sample through the denoiser");
    row("ready", ready, W.ready, "the denoiser made ready, once");
    row("entry_write", stored, W.entry_write, "a sample written to a cache entry");
    row("entry_read", from_entry, W.entry_read, "a sample read from a cache entry, proven");
}

// What follows the loading, a frame of the mix or of a track placed, on the
// render's threads: three ten-minute tracks kept in files, placed at 0.
void mixing(Calibration& c) {
    const auto three = [](const std::string& more = "") {
        std::vector<Track> tracks{{"a", "costs-a.wav"}, {"b", "costs-b.wav"}, {"c", "costs-44k.wav", "music"}};
        if (more == "six")
            for (const char* id : {"d", "e", "f"}) tracks.push_back({id, tracks[tracks.size() - 3].source});
        return tracks;
    };
    const auto ns = [](double seconds, double frames = kFrames) { return seconds * 1e9 / frames; };
    const auto run = [&](const std::vector<Track>& tracks, const std::function<double(const EngineLines&)>& phase,
                         const std::string& master = "", const std::vector<std::string>& outputs = {}) {
        return c.typical(tracks, phase, true, false, master, outputs, false);
    };
    const double first = ns(run(three(), between(event("a", "place"), event("b", "place"))));
    const double place = ns(run(three(), between(event("b", "place"), event("c", "place"))));
    const double measured = ns(run(three(), between(event("c", "place"), kSweep))) - place;
    const auto outputs = between(kSweep, kFinished);
    const double three_kept = ns(run(three(), outputs));
    const double release = (ns(run(three("six"), outputs)) - three_kept) / 3;
    const double write = three_kept - 3 * release;
    const double fresh = first - place;
    const double stems = ns(run(three(), outputs, "", {"--stems"})) - three_kept;
    const double remake = (stems - fresh) / 3 - write;
    const double peaks = (ns(run(three(), outputs, "", {"--peaks"})) - three_kept - fresh - 3 * remake) / 4;
    const double waves = (ns(run(three(), outputs, "", {"--wave-dir"})) - three_kept - fresh) / 3 - remake;

    row("fresh", fresh, W.fresh, "a stereo frame of fresh memory");
    row("place", place, W.place, "a frame of a kept track added to the mix");
    row("measure", measured, W.measure + W.scale, "a frame measured: loudness and true peak");
    row("write", write, W.write, "a stereo frame of a float file written");
    row("release", release, W.release, "a frame of a kept track let go");
    row("remake", remake, W.remake, "a frame of a kept track placed again for its stem");
    row("peaks", peaks, W.peaks, "a frame of a stem's peak table");
    row("wave", waves, W.wave, "a frame of a stem's waveform file");
    // The three one after another: each stem made again is cleared around
    // its track over the two others' frames.
    std::vector<Track> apart = three();
    for (std::size_t i = 0; i < apart.size(); ++i)
        apart[i].start = static_cast<long long>(i) * static_cast<long long>(kFrames);
    const double spread = ns(run(apart, outputs, "", {"--stems"})) - ns(run(apart, outputs));
    row("clear", (spread - 3 * fresh - 3 * remake - 9 * write) / 6, W.clear,
        "a frame of a stem made again cleared around its track");
    // A second of each: the files' own cost, nine of them.
    std::vector<Track> short_ones = three();
    for (Track& t : short_ones) t.trim_len = 48000;
    const std::vector<std::string> every{"--stems", "--wave-dir", "--peaks", "--report"};
    row("file", (run(short_ones, outputs, "", every) - run(short_ones, outputs)) * 1e9 / 9, W.file,
        "an output file made, whatever its frames");

    // The master bus over the three: each step beside a run of it without
    // any (its measurement, the sum of the stems and the gains), whose
    // stems' sum tells what a frame of a kept track added to a bus costs.
    const auto bus = [&](const std::string& steps, const std::string& ceiling = "null") {
        return ns(run(three(), between(R"("phase":"master")", kSweep),
                      R"({"enabled":true,"true_peak_ceiling_db":)" + ceiling + steps + "}"));
    };
    const double bare = bus("");
    row("bus", (bare - measured) / 3, W.bus, "a frame of a kept track added to a bus");
    row("limit", bus("", "-1.0") - bare, W.limit, "a frame of one pass of the limiter");
    row("loudness", bus(R"(,"target_lufs":-16.0)") - bare, W.loudness, "a frame's loudness alone");
    row("speech", bus(R"(,"ducking":{})") - bare - 2 * (bare - measured) / 3, W.speech,
        "a frame of speech found and ducked, beside the dialogue's bus");
    const std::string limited = R"({"enabled":true,"true_peak_ceiling_db":-1.0})";
    row("gains",
        (ns(run(three(), outputs, limited, {"--stems"})) - ns(run(three(), outputs, limited))) / 3 - fresh / 3 -
            remake - write,
        W.gains, "a frame of a stem given the master bus's gains");
}

} // namespace

int print_work_costs(const fs::path& folder, const fs::path& sources, const std::string& engine) {
    fs::create_directories(folder);
    fs::create_directories(sources);
    const struct {
        const char* name;
        int seed, rate;
    } files[] = {{"costs-a.wav", 11, 48000}, {"costs-b.wav", 12, 48000}, {"costs-44k.wav", 13, 44100}};
    for (const auto& f : files)
        if (!fs::exists(sources / f.name) &&
            !zuvo::app::writeToneTrack(QString::fromStdString((sources / f.name).string()), 600LL * f.rate, f.seed, 2,
                                       f.rate))
            return 1;
    std::printf("Cost of each piece of a render, in the engine's own runs (the middle one of %d; wall ns; the weight "
                "the engine gives it)\n",
                kRuns);
    const KernelTimes kernels = time_kernels();
    std::printf("  kernels here (%s): true peak %.2f ns a stereo frame, filters %.2f ns a sample (weighed with %.2f, "
                "%.2f)\n",
                kernel_names().c_str(), kernels.true_peak, kernels.filters, kWeighedKernels.true_peak,
                kWeighedKernels.filters);
    Calibration c(folder, sources, engine);
    loading(c);
    mixing(c);
    fs::remove_all(folder);
    return c.failed == 0 ? 0 : 1;
}

} // namespace zuvo::bench
