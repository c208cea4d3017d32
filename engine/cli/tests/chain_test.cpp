// The clean-up chain through the render command: stage lists and parameters
// in the report, the processed stems, the chain cache across runs and
// processes, and the cache sweep's line.

#include "cli/tests/cli_fixture.h"
#include "core/chain.h"
#include "core/filters.h"
#include "core/wav.h"

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>

namespace zuvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::run_cli;
using test::wait_status;

// Builds sources and requests and runs renders on them. Each render writes the same mix.wav and
// stems folder, so a test that compares two renders has to read the first one's bytes before it
// starts the second.
class CliChain : public test::CliTest {
protected:
    // Noise with a low hum and bursts, loud enough for every stage to act;
    // without the hum, steady noise for the model to take away.
    std::string source(const std::string& name, std::size_t frames, std::size_t channels = 1, bool hum = true) {
        // The fixed seed gives equal samples for equal arguments. The channels draw from one
        // generator in turn, so their noise differs while the hum is the same in each.
        std::mt19937 rng(3);
        std::normal_distribution<float> dist(0.0f, 0.1f);
        std::vector<std::vector<float>> samples(channels, std::vector<float>(frames));
        // With hum, the noise deviation goes from 0.1 to 0.4 in every second run of 9600 frames,
        // which is 0.2 s at 48000 Hz, over a 50 Hz sine of amplitude 0.3. Without it the deviation
        // stays at 0.03.
        for (auto& c : samples)
            for (std::size_t i = 0; i < frames; ++i)
                c[i] = hum ? dist(rng) * (((i / 9600) % 2) ? 4.0f : 1.0f) +
                                 0.3f * std::sin(2.0f * 3.14159265f * 50.0f * static_cast<float>(i) / 48000.0f)
                           : 0.3f * dist(rng);
        return wav(name, std::move(samples));
    }

    // `extra` is pasted in as raw JSON, so callers start it with a comma. The file name is fixed:
    // a later request in the same test goes under the same name.
    std::string request(const std::string& tracks, const std::string& extra = "") {
        return request_file("r.json", tracks, extra);
    }

    // `chain` is pasted without quotes, so the text null gives a JSON null and not a string. The
    // other values are quoted but not escaped.
    static std::string track(const std::string& id, const std::string& path, const std::string& role,
                             const std::string& chain) {
        return R"({"id":")" + id + R"(","path":")" + path + R"(","role":")" + role + R"(","chain":)" + chain + "}";
    }

    // `more` can add options but cannot replace --stems, because arg answers with the first
    // occurrence and the fixed ones come first.
    test::CliRun render(const std::string& spec, std::vector<std::string> more = {}) {
        std::vector<std::string> args{"render", "--spec", spec, "--out", p("mix.wav"), "--stems", p("stems")};
        args.insert(args.end(), more.begin(), more.end());
        return run_cli(args);
    }

    // `index` is the track's place in the request, which the tests expect the report to keep. The
    // report is const, so the keys must exist: a const json does not create a missing one.
    static json chain_of(const json& report, std::size_t index) { return report["tracks"][index]["chain"]; }
};

// Keeps the report's order, so comparing the result checks the order of the stages as well as
// which ones are there.
std::vector<std::string> stage_names(const json& chain) {
    std::vector<std::string> names;
    for (const auto& s : chain["stages"])
        names.push_back(s["name"]);
    return names;
}

// All tracks go through one render and are then found by place: the table's seven at 0 to 6, and
// the four added below it at 7 to 10.
TEST_F(CliChain, PresetsAndDisabledStagesGiveTheirStages) {
    const std::string src = source("s.wav", 48000);
    struct Case { const char* id; const char* role; const char* chain; std::vector<std::string> stages;
                  std::uint64_t latency; };
    // Each case with peak_control expects 72 samples of latency, its 1.5 ms lookahead at 48000 Hz;
    // the others expect 0. Names in `disabled` need not be the reported ones: "peak" drops
    // peak_control.
    const Case cases[] = {
        {"d", "dialogue", R"({"enabled":true,"preset":true})", {"highpass", "compressor", "peak_control"}, 72},
        {"m", "music", R"({"enabled":true,"preset":true})", {"voice_space"}, 0},
        {"s", "sfx", R"({"enabled":true,"preset":true})", {"peak_control"}, 72},
        {"d_no_hp_pk", "dialogue", R"({"enabled":true,"preset":true,"disabled":["highpass","peak"]})", {"compressor"}, 0},
        {"d_hp120", "dialogue", R"({"enabled":true,"preset":true,"highpass_hz":120,"disabled":["compressor","Eq"]})",
         {"highpass", "peak_control"}, 72},
        {"eq", "music", R"({"enabled":true,"voice_space_db":6,"eq_hz":1000,"eq_q":2})", {"voice_space"}, 0},
        {"all", "sfx",
         R"({"enabled":true,"highpass_hz":60,"compressor":{"threshold_db":-30,"ratio":3,"attack_ms":5,"release_ms":80,"knee_db":0},"voice_space_db":-2,"peak_ceiling_db":-6})",
         {"highpass", "compressor", "voice_space", "peak_control"}, 72},
    };
    std::vector<std::string> list;
    for (const Case& c : cases)
        list.push_back(track(c.id, src, c.role, c.chain));
    // Four ways to end without stages: a preset for a role that gets none, a preset whose only
    // stage is disabled, a chain that is switched off, and no chain at all.
    list.push_back(track("u", src, "unassigned", R"({"enabled":true,"preset":true})"));
    list.push_back(track("m_eq", src, "music", R"({"enabled":true,"preset":true,"disabled":["eq"]})"));
    list.push_back(track("off", src, "music", R"({"enabled":false,"highpass_hz":80})"));
    list.push_back(track("none", src, "music", "null"));
    std::string tracks;
    for (const auto& t : list)
        tracks.append(tracks.empty() ? "" : ",").append(t);

    auto r = render(request(tracks));
    ASSERT_EQ(r.status, 0) << r.err;
    const json report = json::parse(r.out);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const json chain = chain_of(report, i);
        EXPECT_EQ(stage_names(chain), cases[i].stages) << cases[i].id;
        EXPECT_EQ(chain["total_latency_samples"], cases[i].latency) << cases[i].id;
        // The request names no cache folder, so no track can hit, and no case has a clean stage,
        // so model and factor stay null.
        EXPECT_FALSE(chain["bypassed"]);
        EXPECT_FALSE(chain["cache_hit"]);
        EXPECT_TRUE(chain["model"].is_null());
        EXPECT_TRUE(chain["realtime_factor"].is_null());
        EXPECT_GT(chain["peak_after"].get<double>(), 0.0);
    }
    const std::size_t n = std::size(cases);
    // Places 7 and 8 are chains that are on but end up with no stage: they report an object marked
    // bypassed, where places 9 and 10 report null. Comparing the dumped text also tells 0.0 from
    // 0, which comparing json values would not.
    for (std::size_t i : {n, n + 1})
        EXPECT_EQ(chain_of(report, i).dump(),
                  R"({"bypassed":true,"cache_hit":false,"model":null,"peak_after":0.0,"realtime_factor":null,"stages":[],"total_latency_samples":0})");
    EXPECT_TRUE(chain_of(report, n + 2).is_null()) << "enabled and preset both false";
    EXPECT_TRUE(chain_of(report, n + 3).is_null());

    // An explicit highpass_hz of 120 takes effect on top of the preset.
    EXPECT_EQ(chain_of(report, 4)["stages"][0]["params"].dump(), R"({"fc_hz":120.0,"order":2,"q":"butterworth"})");
    // Place 1 shows the values the music preset brings; place 5, below, shows explicit ones passed
    // through unchanged.
    EXPECT_EQ(chain_of(report, 1)["stages"][0]["params"].dump(), R"({"fc_hz":2500.0,"gain_db":-3.0,"q":0.7})");
    EXPECT_EQ(chain_of(report, 5)["stages"][0]["params"].dump(), R"({"fc_hz":1000.0,"gain_db":6.0,"q":2.0})");
    const json comp = chain_of(report, 0)["stages"][1]["params"];
    EXPECT_EQ(comp["threshold_db"], -20.0);
    EXPECT_EQ(comp["ratio"], 2.5);
    EXPECT_EQ(comp["knee_db"], 6.0);
    // Above zero only if the compressor really reduced something, so this depends on the source
    // being loud enough.
    EXPECT_GT(comp["max_reduction_db"].get<double>(), 0.0);
    // Stage 3 is the last of the four in the "all" case, whose ceiling was set to -6 dB.
    const json peak = chain_of(report, 6)["stages"][3];
    EXPECT_EQ(peak["latency_samples"], 72);
    EXPECT_EQ(peak["params"]["ceiling_db"], -6.0);
    EXPECT_EQ(peak["params"]["gain_only"], true);
    EXPECT_EQ(peak["params"]["lookahead_ms"], 1.5);
    EXPECT_EQ(peak["params"]["release_ms"], 60.0);
    // -6 dB is 10^(-0.3), about 0.50119. The factor leaves room for rounding only, roughly
    // 0.000005.
    EXPECT_LE(chain_of(report, 6)["peak_after"].get<double>(), std::pow(10.0, -6.0 / 20.0) * 1.00001);

    // The stem of the voice-space track is the source through the peaking filter.
    auto in = read_wav_sel(src, {});
    auto stem = read_wav_sel(p("stems/eq.wav"), {});
    ASSERT_TRUE(in.ok() && stem.ok());
    // A copy, since the filter below changes the samples in place.
    std::vector<float> expect = in->audio.channels[0];
    filters::run(filters::peaking(1000.0, 2.0, 6.0, 48000.0), expect);
    // Compared sample for sample with no tolerance, so the render must add no gain of its own. The
    // source has one channel, and both channels of the stem must carry it.
    EXPECT_EQ(stem->audio.channels[0], expect);
    EXPECT_EQ(stem->audio.channels[1], expect);
}

TEST_F(CliChain, CacheAnswersAnUnchangedTrackAndMissesAChange) {
    const std::string src = source("s.wav", 96000, 2);
    const std::string cache = p("cache");
    const std::string chain = R"({"enabled":true,"preset":true,"voice_space_db":2})";
    const std::string spec = request(track("d", src, "dialogue", chain), R"(,"cache_dir":")" + cache + R"(")");

    auto first = render(spec);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_FALSE(chain_of(json::parse(first.out), 0)["cache_hit"]);
    // Read now because the next render writes the same stem file again.
    const std::string first_stem = test::read_bytes(p("stems/d.wav"));

    auto second = render(spec);
    ASSERT_EQ(second.status, 0) << second.err;
    const json hit = chain_of(json::parse(second.out), 0);
    EXPECT_TRUE(hit["cache_hit"]);
    // A hit must report the same as the run that filled the entry, apart from the flag itself, so
    // the flag is set back before the whole objects are compared.
    json unhit = hit;
    unhit["cache_hit"] = false;
    EXPECT_EQ(unhit, chain_of(json::parse(first.out), 0));
    EXPECT_EQ(test::read_bytes(p("stems/d.wav")), first_stem);

    const std::string other = request(track("d", src, "dialogue", R"({"enabled":true,"preset":true,"voice_space_db":3})"),
                                      R"(,"cache_dir":")" + cache + R"(")");
    // The status is not asserted here, but a render that printed no report would still fail the
    // test, as json::parse throws on empty text.
    EXPECT_FALSE(chain_of(json::parse(render(other).out), 0)["cache_hit"]) << "one setting changed";

    // Opened for reading and writing without trunc, which keeps the other bytes and the length;
    // only the byte at offset 1000 is written.
    std::fstream f(src, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(1000);
    f.put('\x01');
    f.close();
    EXPECT_FALSE(chain_of(json::parse(render(spec).out), 0)["cache_hit"]) << "one byte of the source changed";
    // The miss just before has stored the changed source, so the same request now hits.
    EXPECT_TRUE(chain_of(json::parse(render(spec).out), 0)["cache_hit"]);

    // --cache-dir replaces the request's folder.
    const std::string moved = p("elsewhere");
    // The request's own folder already holds an entry for this track, so a miss shows that it was
    // not consulted, and the new folder having content shows where the result went.
    EXPECT_FALSE(chain_of(json::parse(render(spec, {"--cache-dir", moved}).out), 0)["cache_hit"]);
    EXPECT_FALSE(fs::is_empty(moved));
}

TEST_F(CliChain, DamagedOrUnusableCacheNeverFailsTheRender) {
    const std::string src = source("s.wav", 24000);
    const std::string cache = p("cache");
    const std::string spec = request(track("d", src, "sfx", R"({"enabled":true,"preset":true})"),
                                     R"(,"cache_dir":")" + cache + R"(")");
    ASSERT_EQ(render(spec).status, 0);
    // Only the .json half of the entry is cut short, to text that cannot be parsed. The .wav
    // beside it stays whole, yet the entry as a whole must miss.
    for (const auto& e : fs::directory_iterator(cache))
        if (e.path().extension() == ".json")
            std::ofstream(e.path(), std::ios::trunc) << "{\"bypassed\":";
    auto damaged = render(spec);
    ASSERT_EQ(damaged.status, 0) << damaged.err;
    EXPECT_FALSE(chain_of(json::parse(damaged.out), 0)["cache_hit"]) << "a damaged entry misses";
    EXPECT_TRUE(chain_of(json::parse(render(spec).out), 0)["cache_hit"]) << "and was written again";

    std::ofstream(p("file")) << "x";
    // A regular file cannot serve as a folder, and nothing can be created below one. Both renders
    // still have to succeed, just without a hit.
    for (const std::string& bad : {p("file"), p("file/below")}) {
        auto r = render(spec, {"--cache-dir", bad, "--cache-max-mb", "0"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(chain_of(json::parse(r.out), 0)["cache_hit"]);
        // A sweep that finds nothing still prints its line, with zeros. The exact match also shows
        // that the unusable folder puts nothing else on stderr.
        EXPECT_EQ(r.err, R"({"cache_sweep":{"bytes_after":0,"bytes_before":0,"entries_before":0,"removed":0}})" "\n");
    }
}

// A clip takes its part of the source's entry: 64 bytes changed inside that
// part, or an entry of the earlier layout that carries no checksums, make
// the entry a miss, the clip sounds as before, and the entry is written
// again and then answers.
TEST_F(CliChain, AnEntryNotProvenIsAMissAndIsWrittenAgain) {
    const std::string src = source("s.wav", 300000);
    const std::string cache = p("cache");
    // Written out by hand because track() has no trim fields. The clip covers source frames 150000
    // up to 198000.
    const std::string clip = R"({"id":"d","path":")" + src + R"(","role":"sfx","trim_start":150000,"trim_len":48000,)"
                             R"("chain":{"enabled":true,"preset":true}})";
    const std::string spec = request(clip, R"(,"cache_dir":")" + cache + R"(")");
    auto first = render(spec);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string stem = test::read_bytes(p("stems/d.wav"));
    // Lists the folder anew on each call, so the path is current even after an entry was replaced.
    const auto entries = [&] {
        std::vector<fs::path> wavs;
        for (const auto& e : fs::directory_iterator(cache))
            if (e.path().extension() == ".wav")
                wavs.push_back(e.path());
        return wavs;
    };
    // The chain has no clean stage, so it leaves one entry and not a second one for denoised
    // audio.
    ASSERT_EQ(entries().size(), 1u);

    struct Case {
        const char* why;
        std::function<void(const fs::path&)> damage;
    };
    const Case cases[] = {
        {"64 bytes flipped inside the clip's part",
         [](const fs::path& wav) {
             std::fstream f(wav, std::ios::in | std::ios::out | std::ios::binary);
             // 170000 frames of one 4-byte channel after the first 68 bytes gives offset 680068.
             // The 64 bytes there are 16 samples, well inside the clip's 150000 to 198000.
             const std::streamoff at = 68 + 170000 * 4;
             std::string bytes(64, '\0');
             f.seekg(at);
             f.read(bytes.data(), 64);
             // Flipping a bit changes every byte whatever it held, where writing a fixed value
             // could happen to match what was there.
             for (char& b : bytes)
                 b = static_cast<char>(b ^ 0x40);
             // Goes back to where the read began; a file stream also needs a seek between reading
             // and writing.
             f.seekp(at);
             f.write(bytes.data(), 64);
         }},
        {"the earlier layout: the same samples without checksums",
         [](const fs::path& wav) {
             // The samples are read in full before the same path is written. A failed ASSERT in
             // here leaves only the lambda, and the test goes on.
             auto audio = read_wav_sel(wav, {});
             ASSERT_TRUE(audio.ok());
             ASSERT_TRUE(write_wav_f32(wav, audio->audio).ok());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A hit before each damage shows that the miss after it comes from the damage. In the
        // second round it also shows that the entry rewritten in the first one holds.
        ASSERT_TRUE(chain_of(json::parse(render(spec).out), 0)["cache_hit"]);
        c.damage(entries().front());
        auto missed = render(spec);
        ASSERT_EQ(missed.status, 0) << missed.err;
        EXPECT_FALSE(chain_of(json::parse(missed.out), 0)["cache_hit"]);
        // The miss must give the undamaged stem, so the changed samples never reach the output.
        EXPECT_EQ(test::read_bytes(p("stems/d.wav")), stem);
        auto again = render(spec);
        EXPECT_TRUE(chain_of(json::parse(again.out), 0)["cache_hit"]) << "written again";
        EXPECT_EQ(test::read_bytes(p("stems/d.wav")), stem);
    }
}

TEST_F(CliChain, SweepPrintsItsLineAndKeepsThisRendersEntries) {
    const std::string src = source("s.wav", 48000);
    const fs::path cache = p("cache");
    fs::create_directories(cache);
    // Two old entries of 3 MiB and 1 MiB, and a file the sweep must not see.
    const auto old = [&](const std::string& name, std::size_t bytes, int hours) {
        std::ofstream(cache / name, std::ios::binary) << std::string(bytes, 'z');
        // The file clock may count from another epoch than the system clock, so only the age is
        // carried over: the difference of two system times is taken from the file clock's own now.
        const auto t = std::chrono::system_clock::now() - std::chrono::hours(hours);
        fs::last_write_time(cache / name, fs::file_time_type::clock::now() - (std::chrono::system_clock::now() - t));
    };
    // The 32 digits match the length of a real entry's name, so these files count as entries even
    // without a .json beside them, and keep.txt does not.
    old(std::string(32, '1') + ".wav", 3 * 1048576, 5);
    old(std::string(32, '2') + ".wav", 1048576, 2);
    old("keep.txt", 10, 9);
    const std::string spec = request(track("d", src, "dialogue", R"({"enabled":true,"preset":true})"),
                                     R"(,"cache_dir":")" + cache.string() + R"(")");

    // This render also stores the track's own entry, the third one that the sweep below counts.
    ASSERT_EQ(render(spec).err, "") << "no line without --cache-max-mb";
    ASSERT_EQ(render(spec, {"--cache-max-mb", "-1"}).err, "") << "a rejected limit is no limit";

    // The total is 4 MiB plus the new entry. Removing the oldest file, 3 MiB and 5 hours old,
    // leaves 1 MiB plus the entry, which is under the limit, so the 1 MiB file stays.
    auto r = render(spec, {"--cache-max-mb", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The entry's name is worked out with the engine's own functions so that its size can be read
    // from disk. This spec must say the same as the JSON in the request, or the key would name
    // another file.
    ChainSpec preset;
    preset.enabled = preset.preset = true;
    const std::string name =
        chain::entry_name(chain::whole_chain_key(*chain::file_hash(src), chain::resolve(preset, Role::Dialogue)));
    // An entry's size is that of its two files together, and the sweep counts the pair as one
    // entry.
    const std::uint64_t entry = fs::file_size(cache / (name + ".wav")) + fs::file_size(cache / (name + ".json"));
    const std::uint64_t before = entry + 4 * 1048576;
    EXPECT_EQ(r.err, R"({"cache_sweep":{"bytes_after":)" + std::to_string(entry + 1048576) + R"(,"bytes_before":)" +
                         std::to_string(before) + R"(,"entries_before":3,"removed":1}})" "\n");

    // With a limit of 0 the remaining 1 MiB file goes as well: two entries before, one removed.
    r = render(spec, {"--cache-max-mb", "0", "--progress"});
    ASSERT_EQ(r.status, 0);
    // --progress puts other lines on stderr, so the line is searched for, with a newline on both
    // sides to make sure it stands alone.
    EXPECT_NE(r.err.find("\n" R"({"cache_sweep":{"bytes_after":)" + std::to_string(entry) + R"(,"bytes_before":)" +
                         std::to_string(entry + 1048576) + R"(,"entries_before":2,"removed":1}})" "\n"),
              std::string::npos)
        << "this render's entry stays although alone it exceeds the limit:\n" << r.err;
    // This render only read its entry and did not write it, so being used is enough to keep it
    // from the sweep.
    EXPECT_TRUE(chain_of(json::parse(r.out), 0)["cache_hit"]);
    EXPECT_TRUE(fs::exists(cache / "keep.txt"));
    EXPECT_TRUE(fs::exists(cache / (name + ".wav")));
}

// Summed in double so that small squares are not lost in a large total. It is a sum and not a
// mean, so only signals of equal length compare.
double energy(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return sum;
}

TEST_F(CliChain, CleanModesRunTheModelAndItsResultIsCached) {
    const std::string mono = source("mono.wav", 48000, 1, false), stereo = source("stereo.wav", 48000, 2, false);
    const std::string cache = p("cache");
    struct Case { const char* id; const char* role; const char* chain; std::vector<std::string> stages;
                  std::optional<double> atten; const char* mode; std::uint64_t latency; };
    // Clean costs 1440 samples, 30 ms at 48000 Hz, and peak_control adds 72 to make 1512. A custom
    // 150 dB comes back as 100 and 0.5 dB gives no clean stage. An empty `atten` marks the cases
    // where the model must not run, and their null `mode` is never read.
    const Case cases[] = {
        {"gentle", "dialogue", R"({"enabled":true,"preset":true,"clean":"gentle"})",
         {"clean", "highpass", "compressor", "peak_control"}, 12.0, "gentle", 1512},
        {"firm", "music", R"({"enabled":true,"clean":"firm"})", {"clean"}, 100.0, "firm", 1440},
        {"custom150", "sfx", R"({"enabled":true,"clean":"custom","clean_atten_db":150})", {"clean"}, 100.0, "custom",
         1440},
        {"custom_stereo", "dialogue", R"({"enabled":true,"clean":"custom","clean_atten_db":6,"peak_ceiling_db":-3})",
         {"clean", "peak_control"}, 6.0, "custom", 1512},
        {"custom_low", "dialogue", R"({"enabled":true,"clean":"custom","clean_atten_db":0.5,"highpass_hz":90})",
         {"highpass"}, {}, nullptr, 0},
        {"clean_disabled", "dialogue", R"({"enabled":true,"clean":"firm","highpass_hz":95,"disabled":["clean"]})",
         {"highpass"}, {}, nullptr, 0},
    };
    std::string tracks;
    for (const Case& c : cases) {
        // The id is made a std::string first, since comparing two char pointers would compare
        // addresses and not text.
        const std::string& src = std::string(c.id) == "custom_stereo" ? stereo : mono;
        tracks.append(tracks.empty() ? "" : ",").append(track(c.id, src, c.role, c.chain));
    }
    const std::string spec = request(tracks, R"(,"cache_dir":")" + cache + R"(")");

    auto first = render(spec);
    ASSERT_EQ(first.status, 0) << first.err;
    const json report = json::parse(first.out);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const json chain = chain_of(report, i);
        EXPECT_EQ(stage_names(chain), c.stages) << c.id;
        EXPECT_EQ(chain["total_latency_samples"], c.latency) << c.id;
        EXPECT_FALSE(chain["cache_hit"]) << c.id;
        if (c.atten) {
            EXPECT_EQ(chain["model"], "DeepFilterNet3 (nfilt rev 7b14b89)") << c.id;
            // The cache starts empty, so the model has to run for these tracks and its speed can
            // be measured.
            EXPECT_GT(chain["realtime_factor"].get<double>(), 0.0) << c.id;
            const json clean = chain["stages"][0];
            EXPECT_EQ(clean["latency_samples"], 1440) << c.id;
            EXPECT_EQ(clean["params"]["atten_lim_db"], *c.atten) << c.id;
            EXPECT_EQ(clean["params"]["mode"], c.mode) << c.id;
            EXPECT_EQ(clean["params"]["stereo_mask"], "shared(max)") << c.id;
        } else {
            EXPECT_TRUE(chain["model"].is_null()) << c.id;
            EXPECT_TRUE(chain["realtime_factor"].is_null()) << c.id;
        }
    }
    // The model takes steady noise down.
    auto in = read_wav_sel(mono, {});
    auto firm = read_wav_sel(p("stems/firm.wav"), {});
    auto custom = read_wav_sel(p("stems/custom150.wav"), {});
    ASSERT_TRUE(in.ok() && firm.ok() && custom.ok());
    // A tenth of the energy is 10 dB down, far less than the firm setting allows, so the check
    // does not hang on the model's exact output.
    EXPECT_LT(energy(firm->audio.channels[0]), energy(in->audio.channels[0]) / 10.0);
    EXPECT_EQ(firm->audio.channels, custom->audio.channels) << "custom 150 dB is the firm setting";
    // Kept before the second render writes the same files. One stem comes from a mono source and
    // one from a stereo source.
    const std::string stems_first = test::read_bytes(p("stems/gentle.wav")) + test::read_bytes(p("stems/custom_stereo.wav"));

    auto second = render(spec);
    ASSERT_EQ(second.status, 0) << second.err;
    const json again = json::parse(second.out);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(chain_of(again, i)["cache_hit"]) << cases[i].id;
        // On a hit the model does not run, so there is no speed to report.
        EXPECT_TRUE(chain_of(again, i)["realtime_factor"].is_null()) << cases[i].id;
        // The flag and the speed are the two fields allowed to differ from the first run. Both are
        // put back to the first run's state, and the rest, the model's name included, must match.
        json unhit = chain_of(again, i);
        unhit["cache_hit"] = false;
        unhit["realtime_factor"] = chain_of(report, i)["realtime_factor"];
        EXPECT_EQ(unhit, chain_of(report, i)) << cases[i].id;
    }
    EXPECT_EQ(test::read_bytes(p("stems/gentle.wav")) + test::read_bytes(p("stems/custom_stereo.wav")), stems_first);

    // Only a stage after the clean stage changed: the denoised audio is reused.
    const std::string later = request(track("gentle", mono, "dialogue",
                                            R"({"enabled":true,"preset":true,"clean":"gentle","highpass_hz":100})"),
                                      R"(,"cache_dir":")" + cache + R"(")");
    // The changed highpass makes the whole-chain entry miss, but the denoised audio is stored
    // apart under what comes before it, so the model's part is still found.
    const json reuse = chain_of(json::parse(render(later).out), 0);
    EXPECT_FALSE(reuse["cache_hit"]);
    EXPECT_TRUE(reuse["realtime_factor"].is_null()) << "the model did not run";
    EXPECT_EQ(reuse["model"], "DeepFilterNet3 (nfilt rev 7b14b89)");
    // Place 0 is the same "gentle" track in the first report, so the clean stage must be reported
    // alike whether it was run or reused.
    EXPECT_EQ(reuse["stages"][0], chain_of(report, 0)["stages"][0]);
}

// Starts the engine without waiting for it.
pid_t spawn_render(const std::vector<std::string>& args) {
    const std::string program = test::cli_path();
    std::vector<char*> argv = test::exec_args(program, args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns its error number, with 0 for success. EXPECT is used because ASSERT
    // needs a function that returns void.
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

TEST_F(CliChain, TwoProcessesFillOneEntryTogether) {
    // 20 seconds, or 960000 frames, keep the model busy long enough for the two processes to
    // overlap.
    const std::string src = source("long.wav", 48000 * 20, 1, false);
    const std::string cache = p("cache");
    const std::string spec = request(track("d", src, "dialogue", R"({"enabled":true,"preset":true,"clean":"gentle"})"),
                                     R"(,"cache_dir":")" + cache + R"(")");
    // In the first round both processes start on an empty cache and race to fill it; in the second
    // they read what the first left. Each has its own mix file, so the cache is all they share.
    for (int round = 0; round < 2; ++round) {
        const pid_t a = spawn_render({"render", "--spec", spec, "--out", p("a.wav")});
        const pid_t b = spawn_render({"render", "--spec", spec, "--out", p("b.wav")});
        // Waited for only after both have started, or they would run one after the other.
        EXPECT_EQ(wait_status(a), 0);
        EXPECT_EQ(wait_status(b), 0);
    }
    std::vector<std::string> suffixes;
    for (const auto& e : fs::directory_iterator(cache))
        suffixes.push_back(e.path().filename().string().substr(32));
    // A directory is listed in no fixed order.
    std::sort(suffixes.begin(), suffixes.end());
    EXPECT_EQ(suffixes, (std::vector<std::string>{".json", ".json", ".wav", ".wav"}))
        << "one whole-chain and one denoise entry, no temporary file left";
    // This third run takes the track from the cache, so the two comparisons below show that the
    // stored audio gives the same mix as the processes that raced to make it.
    auto again = render(spec);
    EXPECT_TRUE(chain_of(json::parse(again.out), 0)["cache_hit"]);
    EXPECT_EQ(test::read_bytes(p("a.wav")), test::read_bytes(p("mix.wav")));
    EXPECT_EQ(test::read_bytes(p("b.wav")), test::read_bytes(p("mix.wav")));
}

} // namespace
} // namespace zuvo
