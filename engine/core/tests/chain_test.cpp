/*
 * Runs the audio chain over seeded noise and checks the settings it resolves, the stages and
 * latency it reports, and how it deals with the cache, cancelling and bad input. Most runs go
 * through process_with, with a denoiser from FakeClean, whose count of runners tells a fresh
 * clean-up from one read out of the cache. The cache tests depend on call order: a first run fills
 * a temporary folder and later runs read it. The stream tests use whole_chain as their reference,
 * which applies the stages one after another to the full signal, and demand identical bytes.
 */
#include "core/chain.h"

#include "core/dynamics.h"
#include "core/filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>

#include "denoiser/tests/fake_networks.h"
#include "core/tests/temp_dir.h"

namespace zuvo::chain {
namespace {

namespace fs = std::filesystem;

// The clean stage over stand-in networks that halve the signal: the real
// stage's hop loop, delay (1440 samples) and cancellation, without a model.
struct FakeClean {
    // Counts runners made, not runs completed: a run that is cancelled after its runner exists
    // still adds one.
    int runs = 0;

    // The lambda holds a pointer to this object, so the object must outlive each use of the
    // denoiser. Denoisers taken from one object share its count.
    Denoiser denoiser() {
        return [this](const nfilt::DfRunOptions& options) {
            ++runs;
            // The networks and the runner are built from the same config, and the networks take
            // their channel count from the options of the run.
            const auto config = nfilt::DfModelConfig::from_ini(nfilt::DfParams::default_params().config).value();
            return nfilt::DfRunner::create_with(
                config, std::make_unique<nfilt::testing::FakeNetworks>(config, options.channels, 1, 0.5f), options);
        };
    }
};

// The seed is fixed, so two calls with equal arguments give equal samples, and tests use that to
// repeat a source. The channels are drawn one after another from one generator, so the two sides
// of a stereo track differ. Values reach almost 0.9, about -0.9 dB, just above a -1 dB ceiling.
Audio noise(std::size_t channels, std::size_t frames, std::uint32_t rate = kProjectRate) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-0.9f, 0.9f);
    Audio a;
    a.rate = rate;
    a.channels.assign(channels, std::vector<float>(frames));
    for (auto& c : a.channels)
        for (float& x : c)
            x = dist(rng);
    return a;
}

// The chain is enabled before the edit runs, so an edit can still switch it off, as one bypass
// case does.
ChainSpec spec_with(auto&& edit) {
    ChainSpec s;
    s.enabled = true;
    edit(s);
    return s;
}

// A newline follows each stage, the last one too, so the expected text has to end with one.
std::string stages_json(const ChainReport& r) {
    std::string out;
    for (const auto& s : r.stages)
        out += to_json_compact(to_json(s)) + "\n";
    return out;
}

TEST(ChainResolve, PresetsByRoleAndDisabledStages) {
    // The knee of 0 differs from the 6 dB of the dialogue preset. If the preset were merged into
    // given values and took 0 for unset, the check of knee_db below would see 6.
    const CompressorSpec given{-30, 4, 5, 80, 0};
    // An empty optional in the expected columns means the stage must come out unset, which is not
    // the same as a value of 0.
    struct Case { const char* why; Role role; ChainSpec spec; std::optional<float> hp; bool comp; std::optional<float> vs;
                  std::optional<float> pk; CleanMode clean; };
    // Rows 0 and 4 are used again by index after the loop, so new rows belong at the end.
    const Case cases[] = {
        {"dialogue preset", Role::Dialogue, spec_with([](ChainSpec& s) { s.preset = true; }), 80.0f, true, {}, -1.0f,
         CleanMode::Off},
        {"music preset", Role::Music, spec_with([](ChainSpec& s) { s.preset = true; }), {}, false, -3.0f, {},
         CleanMode::Off},
        {"sfx preset", Role::Sfx, spec_with([](ChainSpec& s) { s.preset = true; }), {}, false, {}, -1.0f, CleanMode::Off},
        {"unassigned preset", Role::Unassigned, spec_with([](ChainSpec& s) { s.preset = true; }), {}, false, {}, {},
         CleanMode::Off},
        {"given values stay", Role::Dialogue,
         spec_with([&](ChainSpec& s) { s.preset = true; s.highpass_hz = 120.0f; s.compressor = given; }), 120.0f, true,
         {}, -1.0f, CleanMode::Off},
        {"eq removes the voice space", Role::Music,
         spec_with([](ChainSpec& s) { s.preset = true; s.disabled = {"eq"}; }), {}, false, {}, {}, CleanMode::Off},
        {"EQ in capitals removes nothing", Role::Music,
         spec_with([](ChainSpec& s) { s.preset = true; s.disabled = {"EQ", "Peak"}; }), {}, false, -3.0f, {},
         CleanMode::Off},
        {"every stage named", Role::Dialogue, spec_with([](ChainSpec& s) {
             // Clean is set by hand here and not by the preset, so the row shows that disabling
             // also beats a given value. "eq" can stay out of the list because the dialogue preset
             // sets no voice space.
             s.preset = true; s.clean = CleanMode::Firm;
             s.disabled = {"clean", "highpass", "compressor", "peak", "other"}; }), {}, false, {}, {}, CleanMode::Off},
        {"no preset, no defaults", Role::Dialogue, spec_with([](ChainSpec& s) { s.clean = CleanMode::Gentle; }), {},
         false, {}, {}, CleanMode::Gentle},
        {"custom of 0.5 is off", Role::Dialogue,
         spec_with([](ChainSpec& s) { s.clean = CleanMode::Custom; s.clean_atten_db = 0.5f; }), {}, false, {}, {},
         CleanMode::Off},
        {"custom without a value is off", Role::Dialogue,
         spec_with([](ChainSpec& s) { s.clean = CleanMode::Custom; }), {}, false, {}, {}, CleanMode::Off},
        {"custom of NaN is off", Role::Dialogue,
         spec_with([](ChainSpec& s) { s.clean = CleanMode::Custom; s.clean_atten_db = std::nanf(""); }), {}, false, {},
         {}, CleanMode::Off},
        {"custom of 150 stays", Role::Dialogue,
         spec_with([](ChainSpec& s) { s.clean = CleanMode::Custom; s.clean_atten_db = 150.0f; }), {}, false, {}, {},
         CleanMode::Custom},
    };
    for (const Case& c : cases) {
        const ChainSpec e = resolve(c.spec, c.role);
        EXPECT_EQ(e.highpass_hz, c.hp) << c.why;
        EXPECT_EQ(e.compressor.has_value(), c.comp) << c.why;
        EXPECT_EQ(e.voice_space_db, c.vs) << c.why;
        EXPECT_EQ(e.peak_ceiling_db, c.pk) << c.why;
        EXPECT_EQ(e.clean, c.clean) << c.why;
    }
    const ChainSpec kept = resolve(cases[4].spec, Role::Dialogue);
    EXPECT_EQ(kept.compressor->knee_db, 0.0f) << "a given compressor is used whole";
    const ChainSpec dialogue = resolve(cases[0].spec, Role::Dialogue);
    EXPECT_EQ(dialogue.compressor->threshold_db, -20.0f);
    EXPECT_EQ(dialogue.compressor->ratio, 2.5f);
    EXPECT_EQ(dialogue.compressor->release_ms, 150.0f);
}

TEST(ChainProcess, StagesRunInOrderWithTheirParameters) {
    FakeClean fake;
    // The dialogue preset supplies the high-pass, compressor and peak control. Clean and voice
    // space have to be given by hand for all five stages to run.
    const ChainSpec spec = spec_with([](ChainSpec& s) {
        s.preset = true;
        s.clean = CleanMode::Custom;
        // The report shows this as 100.0, so the run also covers the upper limit of the
        // attenuation.
        s.clean_atten_db = 150.0f;
        s.voice_space_db = 4.0f;
        // Widening this float to double gives 0.699999988079071, the figure expected in the
        // report.
        s.eq_q = 0.7f;
    });
    auto run = process_with(noise(2, 24000), spec, Role::Dialogue, {}, {}, CancelToken{}, fake.denoiser());
    ASSERT_TRUE(run.ok()) << run.error().message;
    ASSERT_TRUE(*run);
    const ChainReport& r = (*run)->report;
    // The two reductions depend on the signal, so they are read back from the report and printed
    // with the JSON number writer; the rest is fixed text. Stages 2 and 4 are indexed while the
    // expected string is being built, so those indices must follow any change in the stage order.
    EXPECT_EQ(stages_json(r),
              R"x({"name":"clean","params":{"atten_lim_db":100.0,"mode":"custom","stereo_mask":"shared(max)"},"latency_samples":1440})x" "\n"
              R"x({"name":"highpass","params":{"fc_hz":80.0,"order":2,"q":"butterworth"},"latency_samples":0})x" "\n"
              R"x({"name":"compressor","params":{"attack_ms":10.0,"knee_db":6.0,"max_reduction_db":)x" +
                  [&] { std::string t; append_json_double(t, r.stages[2].params.find("max_reduction_db")->as_double()); return t; }() +
                  R"x(,"ratio":2.5,"release_ms":150.0,"threshold_db":-20.0},"latency_samples":0})x" "\n"
              R"x({"name":"voice_space","params":{"fc_hz":2500.0,"gain_db":4.0,"q":0.699999988079071},"latency_samples":0})x" "\n"
              R"x({"name":"peak_control","params":{"ceiling_db":-1.0,"gain_only":true,"lookahead_ms":1.5,"max_reduction_db":)x" +
                  [&] { std::string t; append_json_double(t, r.stages[4].params.find("max_reduction_db")->as_double()); return t; }() +
                  R"x(,"release_ms":60.0},"latency_samples":72})x" "\n");
    // The text comparison took this number from the report itself, so its size needs a check of
    // its own.
    EXPECT_GT(r.stages[2].params.find("max_reduction_db")->as_double(), 1.0) << "loud noise is compressed";
    // 1440 samples from the clean stage plus 72 from the peak control, whose lookahead of 1.5 ms
    // at 48 kHz is 0.0015 * 48000 = 72.
    EXPECT_EQ(r.total_latency_samples, 1512u);
    EXPECT_EQ(r.model, "DeepFilterNet3 (nfilt rev 7b14b89)");
    EXPECT_TRUE(r.realtime_factor);
    EXPECT_FALSE(r.bypassed);
    EXPECT_FALSE(r.cache_hit);
    float peak = 0.0f;
    for (const auto& c : (*run)->audio.channels) {
        // The output keeps the input's length even though the chain reports 1512 samples of
        // latency.
        EXPECT_EQ(c.size(), 24000u);
        for (float x : c)
            peak = std::max(peak, std::abs(x));
    }
    EXPECT_EQ(r.peak_after, peak);
    // A ceiling of -1 dB is 10^(-1/20), about 0.8913. The factor leaves room for float rounding.
    EXPECT_LE(peak, std::pow(10.0f, -1.0f / 20.0f) * 1.00001f);
    EXPECT_EQ(fake.runs, 1);
}

TEST(ChainProcess, LatencyAndModelFollowTheStagesThatRan) {
    FakeClean fake;
    // One column serves both the model and the realtime factor: no cache is used here, so the two
    // appear together exactly when the clean stage runs.
    struct Case { const char* why; ChainSpec spec; Role role; std::uint64_t latency; bool model; std::size_t stages; };
    const Case cases[] = {
        {"peak control alone", spec_with([](ChainSpec& s) { s.peak_ceiling_db = -3.0f; }), Role::Music, 72, false, 1},
        {"clean and peak", spec_with([](ChainSpec& s) { s.clean = CleanMode::Gentle; s.peak_ceiling_db = -3.0f; }),
         Role::Music, 1512, true, 2},
        {"firm clean alone", spec_with([](ChainSpec& s) { s.clean = CleanMode::Firm; }), Role::Sfx, 1440, true, 1},
        {"music preset", spec_with([](ChainSpec& s) { s.preset = true; }), Role::Music, 0, false, 1},
    };
    for (const Case& c : cases) {
        auto run = process_with(noise(1, 4800), c.spec, c.role, {}, {}, CancelToken{}, fake.denoiser());
        ASSERT_TRUE(run.ok() && *run) << c.why;
        EXPECT_EQ((*run)->report.total_latency_samples, c.latency) << c.why;
        EXPECT_EQ((*run)->report.model.has_value(), c.model) << c.why;
        EXPECT_EQ((*run)->report.realtime_factor.has_value(), c.model) << c.why;
        EXPECT_EQ((*run)->report.stages.size(), c.stages) << c.why;
    }
}

TEST(ChainProcess, BypassTouchesNeitherCacheNorToken) {
    const test::TempDir temp;
    // The folder is named but not created, so its existence after the loop would show that a
    // bypassed run had touched the cache.
    const fs::path dir = temp.path() / "cache";
    CancelToken cancelled;
    // Cancelled in advance, so a bypassed run that looked at the token would come back with an
    // error instead of ok.
    cancelled.cancel();
    FakeClean fake;
    // Four ways to have nothing to do: the chain is off although a filter is set, the preset has
    // no defaults for the role, the equaliser has a centre and Q but no gain, and the custom clean
    // is too weak to count.
    const ChainSpec cases[] = {
        spec_with([](ChainSpec& s) { s.enabled = false; s.highpass_hz = 80.0f; }),
        spec_with([](ChainSpec& s) { s.preset = true; }),
        spec_with([](ChainSpec& s) { s.eq_hz = 1000.0f; s.eq_q = 2.0f; }),
        spec_with([](ChainSpec& s) { s.clean = CleanMode::Custom; s.clean_atten_db = 0.5f; }),
    };
    for (const ChainSpec& spec : cases) {
        auto run = process_with(noise(1, 100), spec, Role::Unassigned, "key", dir.string(), cancelled, fake.denoiser());
        ASSERT_TRUE(run.ok());
        // A bypass is a success that holds no value, so callers must test the optional as well as
        // the result.
        EXPECT_FALSE(*run);
    }
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(fake.runs, 0);
}

TEST(ChainProcess, ACancelledTokenEndsTheRun) {
    CancelToken cancelled;
    cancelled.cancel();
    FakeClean fake;
    for (auto clean : {CleanMode::Off, CleanMode::Gentle}) {
        // The high-pass gives the pass without cleaning some work to do. Without it that pass
        // would be a bypass, which succeeds even with a cancelled token.
        const ChainSpec spec = spec_with([&](ChainSpec& s) { s.clean = clean; s.highpass_hz = 80.0f; });
        auto run = process_with(noise(1, 4800), spec, Role::Dialogue, {}, {}, cancelled, fake.denoiser());
        ASSERT_FALSE(run.ok());
        EXPECT_EQ(run.error(), EngineError::cancelled());
    }
    EXPECT_EQ(fake.runs, 1) << "the clean stage made its runner before the test";
}

TEST(ChainProcess, ErrorsOfTheStagesEndTheRun) {
    FakeClean fake;
    Audio bad = noise(1, 100);
    // The high-pass carries the NaN into its output, where the check after the chain finds it.
    // Cleaning is off, so that check is the one that reports.
    bad.channels[0][50] = std::nanf("");
    auto run = process_with(bad, spec_with([](ChainSpec& s) { s.highpass_hz = 80.0f; }), Role::Dialogue, {}, {},
                            CancelToken{}, fake.denoiser());
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), EngineError::make(ErrorCode::E_RESAMPLE, "valori non-finite după lanț"));

    auto other_rate = process_with(noise(1, 100, 44100), spec_with([](ChainSpec& s) { s.clean = CleanMode::Firm; }),
                                   Role::Dialogue, {}, {}, CancelToken{}, fake.denoiser());
    ASSERT_FALSE(other_rate.ok());
    // The message says that cleaning needs 48 kHz. The filters make no such demand, as the next
    // test shows.
    EXPECT_EQ(other_rate.error().message, "curățarea cere 48 kHz");
}

TEST(ChainProcess, OtherRatesRunTheFiltersAsIf48k) {
    const Audio in = noise(1, 2000, 44100);
    // The temporary FakeClean lives until the end of this statement, which covers the whole call.
    auto run = process_with(in, spec_with([](ChainSpec& s) { s.highpass_hz = 200.0f; }), Role::Music, {}, {},
                            CancelToken{}, FakeClean{}.denoiser());
    ASSERT_TRUE(run.ok() && *run);
    std::vector<float> expect = in.channels[0];
    // The coefficients are computed for 48000 Hz although the track is at 44100, so the real
    // cutoff moves down to 200 * 44100 / 48000 = 183.75 Hz.
    filters::run(filters::highpass(200.0, 48000.0), expect);
    EXPECT_EQ((*run)->audio.channels[0], expect);
    EXPECT_EQ((*run)->audio.rate, 44100u);
}

// Gives each test an empty cache folder and a runner count of zero, since the framework builds a
// new fixture object for every test.
class ChainWithCache : public ::testing::Test {
protected:
    // The key stands for the source: equal keys and settings can hit the cache, while a new key
    // misses even when the samples are the same.
    Result<std::optional<Processed>> run(const ChainSpec& spec, const Audio& in, const std::string& key = "src#c0") {
        return process_with(in, spec, Role::Dialogue, key, dir_.string(), CancelToken{}, fake_.denoiser());
    }

    // Must be declared before dir_, which is initialised from it; members are built in order of
    // declaration.
    test::TempDir temp_;
    const fs::path dir_ = temp_.path();
    FakeClean fake_;
};

TEST_F(ChainWithCache, SecondRunIsAWholeHit) {
    const Audio in = noise(2, 9600);
    const ChainSpec spec = spec_with([](ChainSpec& s) { s.preset = true; s.clean = CleanMode::Gentle; });
    auto first = run(spec, in);
    ASSERT_TRUE(first.ok() && *first);
    // Four files for two entries, one for the cleaned audio and one for the result of the whole
    // chain.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 4) << "two entries";

    auto second = run(spec, in);
    ASSERT_TRUE(second.ok() && *second);
    EXPECT_EQ(fake_.runs, 1);
    EXPECT_EQ((*second)->audio.channels, (*first)->audio.channels);
    // A hit returns the stored report with two differences: the hit is flagged, and there is no
    // realtime factor because nothing was denoised.
    ChainReport expect = (*first)->report;
    expect.cache_hit = true;
    expect.realtime_factor.reset();
    EXPECT_EQ(chain_report_compact((*second)->report), chain_report_compact(expect));

    // The fixed seed makes these samples equal to the first source, so the key alone causes the
    // miss. The realtime factor shows that the denoiser ran again.
    EXPECT_TRUE((*run(spec, noise(2, 9600), "other"))->report.realtime_factor) << "another source misses";
    EXPECT_EQ(fake_.runs, 2);
}

TEST_F(ChainWithCache, LaterStagesReuseTheDenoisedAudio) {
    const Audio in = noise(1, 9600);
    auto first = run(spec_with([](ChainSpec& s) { s.clean = CleanMode::Firm; s.highpass_hz = 80.0f; }), in);
    auto second = run(spec_with([](ChainSpec& s) { s.clean = CleanMode::Firm; s.highpass_hz = 100.0f; }), in);
    ASSERT_TRUE(second.ok() && *second);
    EXPECT_EQ(fake_.runs, 1);
    const ChainReport& r = (*second)->report;
    // The flag speaks of the whole result. Reusing the cleaned audio alone leaves it false.
    EXPECT_FALSE(r.cache_hit);
    EXPECT_FALSE(r.realtime_factor) << "the denoiser did not run";
    // The model is still named, and the 1440 samples of the clean stage are still counted below,
    // because the audio went through that stage in the earlier run.
    EXPECT_EQ(r.model, "DeepFilterNet3 (nfilt rev 7b14b89)");
    EXPECT_EQ(to_json_compact(to_json(r.stages[0])), to_json_compact(to_json((*first)->report.stages[0])));
    EXPECT_EQ(r.total_latency_samples, 1440u);
}

// Before a source's fingerprint names its entries, the cache's records tell
// whether it holds a chain's whole result (its stages as they are set) or
// its cleaned audio (the clean-up as it is set), at the track's size.
TEST_F(ChainWithCache, ItsRecordsTellWhatItHoldsBeforeTheKeys) {
    // Settings are resolved first, so the run and the guess get the same explicit values. No
    // preset is set, so voice space stays off and the chain has four stages.
    const auto every = [](float highpass, CleanMode clean) {
        return resolve(spec_with([&](ChainSpec& s) {
                           s.clean = clean;
                           s.highpass_hz = highpass;
                           s.compressor = CompressorSpec{-20.0f, 2.5f, 10.0f, 150.0f, 6.0f};
                           s.peak_ceiling_db = -1.0f;
                       }),
                       Role::Dialogue);
    };
    ASSERT_TRUE(run(every(80.0f, CleanMode::Firm), noise(2, 9600)).ok());
    // Built after the run, when there are records to find.
    const CacheGuess guess(dir_);
    ChainSpec fewer = every(80.0f, CleanMode::Firm);
    fewer.compressor.reset();
    EXPECT_TRUE(guess.whole(every(80.0f, CleanMode::Firm), 2, 9600));
    EXPECT_FALSE(guess.whole(every(100.0f, CleanMode::Firm), 2, 9600)) << "a stage set otherwise";
    EXPECT_FALSE(guess.whole(fewer, 2, 9600)) << "a stage fewer";
    EXPECT_FALSE(guess.whole(every(80.0f, CleanMode::Firm), 2, 4800)) << "another length";
    EXPECT_FALSE(guess.whole(every(80.0f, CleanMode::Firm), 1, 9600)) << "another channel count";
    EXPECT_TRUE(guess.cleaned(every(100.0f, CleanMode::Firm), 2, 9600)) << "the same clean-up, other stages";
    EXPECT_FALSE(guess.cleaned(every(80.0f, CleanMode::Gentle), 2, 9600)) << "another clean-up";
    // A folder that does not exist gives a plain no.
    EXPECT_FALSE(CacheGuess(dir_ / "none").whole(every(80.0f, CleanMode::Firm), 2, 9600));
}

TEST_F(ChainWithCache, WithoutAKeyNothingIsStored) {
    const Audio in = noise(1, 960);
    const ChainSpec spec = spec_with([](ChainSpec& s) { s.highpass_hz = 80.0f; });
    // A cache folder is passed but the key is empty, and that alone must keep the run from storing
    // anything.
    ASSERT_TRUE(process_with(in, spec, Role::Dialogue, {}, dir_.string(), CancelToken{}, fake_.denoiser()).ok());
    EXPECT_TRUE(fs::is_empty(dir_));
}

// The chain as it ran over whole tracks: each stage over the whole signal
// in turn, peak control through limit_gr's arrays as long as the track.
struct WholeRun {
    Audio audio;
    // Reductions are kept unrounded. They stay 0 when their stage is off, which matches what
    // stage_reduction returns for a stage missing from the report.
    double compressor_db = 0.0;
    double peak_db = 0.0;
};

// The reference for the stream tests, empty when the chain would be bypassed. Each stage works on
// the output of the one before, so the order here has to match the chain's own order or the bytes
// will differ.
std::optional<WholeRun> whole_chain(const Audio& in, const ChainSpec& spec, Role role, const Denoiser& denoiser) {
    using P = ChainParameters;
    if (!runs(spec, role))
        return std::nullopt;
    const ChainSpec e = resolve(spec, role);
    WholeRun out{in};
    // The results are unwrapped without a check, so the input must be finite and at a rate the
    // clean stage accepts.
    if (e.clean != CleanMode::Off)
        out.audio = denoise::denoise_with_runner(in, denoise::attenuation_limit_db(e.clean, e.clean_atten_db).value(),
                                                 CancelToken{}, denoiser)
                        .value()
                        .audio;
    if (e.highpass_hz)
        for (auto& c : out.audio.channels)
            filters::run(filters::highpass(*e.highpass_hz, P::kRateHz), c);
    if (e.compressor)
        out.compressor_db = dsp::compress_gr(out.audio.channels, *e.compressor, P::kRateHz);
    // Gain alone decides whether this stage runs; a missing centre or Q falls back to the chain's
    // constants.
    if (e.voice_space_db)
        for (auto& c : out.audio.channels)
            filters::run(filters::peaking(e.eq_hz ? double(*e.eq_hz) : P::kEqCentreHz,
                                          e.eq_q ? double(*e.eq_q) : P::kEqQ, *e.voice_space_db, P::kRateHz),
                         c);
    // Peak control comes last, so no later stage can lift the signal above the ceiling again.
    if (e.peak_ceiling_db)
        out.peak_db = dsp::limit_gr(out.audio.channels, P::kRateHz, *e.peak_ceiling_db, P::kPeakLookaheadMs,
                                    P::kPeakReleaseMs)
                          .max_reduction_db;
    return out;
}

// Stricter than comparing floats: 0.0 and -0.0 count as different. The sizes are compared first,
// so memcmp stays inside both buffers. The rate is not compared.
bool same_bytes(const Audio& a, const Audio& b) {
    if (a.channels.size() != b.channels.size())
        return false;
    for (std::size_t c = 0; c < a.channels.size(); ++c)
        if (a.channels[c].size() != b.channels[c].size() ||
            std::memcmp(a.channels[c].data(), b.channels[c].data(), a.channels[c].size() * sizeof(float)) != 0)
            return false;
    return true;
}

// Returns 0 for a stage that is not in the report. A stage that is found must have the parameter,
// since the lookup is dereferenced at once, so ask for the compressor or the peak control and not
// for a filter.
double stage_reduction(const ChainReport& r, std::string_view name) {
    for (const auto& s : r.stages)
        if (s.name == name)
            return s.params.find("max_reduction_db")->as_double();
    return 0.0;
}

// Shared by the three stream tests, which run it as dialogue. An entry must give the chain
// something to do, as a bypass fails their assertions. Entries must also differ from one another:
// the cache test runs them under one key in one folder and expects the first pass of each to miss.
const std::pair<const char*, ChainSpec> kStreamSpecs[] = {
    {"every stage, gentle clean",
     spec_with([](ChainSpec& s) { s.preset = true; s.clean = CleanMode::Gentle; s.voice_space_db = 3.0f; })},
    {"firm clean alone", spec_with([](ChainSpec& s) { s.clean = CleanMode::Firm; })},
    {"custom clean and peak control",
     spec_with([](ChainSpec& s) { s.clean = CleanMode::Custom; s.clean_atten_db = 6.0f; s.peak_ceiling_db = -3.0f; })},
    {"every stage but the clean", spec_with([](ChainSpec& s) { s.preset = true; s.voice_space_db = -4.0f; s.eq_hz = 900.0f; })},
    {"high-pass alone", spec_with([](ChainSpec& s) { s.highpass_hz = 150.0f; })},
    {"compressor alone", spec_with([](ChainSpec& s) { s.compressor = CompressorSpec{-25.0f, 3.0f, 2.0f, 90.0f, 4.0f}; })},
    {"voice space alone", spec_with([](ChainSpec& s) { s.voice_space_db = 5.0f; })},
    {"peak control alone", spec_with([](ChainSpec& s) { s.peak_ceiling_db = -6.0f; })},
};

// The chain run a window at a time gives what it gave over whole tracks,
// byte for byte, with the same reductions: every stage on and off, each
// clean mode, mono and stereo, lengths around the chain's window and the
// clean stage's runs of hops, and silence.
TEST(ChainStream, EqualsTheWholeTrackChain) {
    constexpr std::size_t W = ChainParameters::kWindowFrames;
    // One frame is shorter than either stage's delay, W + 1 leaves a single frame in the last
    // window, and 2 * W + 4097 gives two full windows and a remainder.
    const std::size_t lengths[] = {1, 1000, 19200, 19201, W, W + 1, 2 * W + 4097};
    FakeClean fake;
    for (const auto& [name, spec] : kStreamSpecs)
        for (std::size_t channels : {1u, 2u})
            for (std::size_t n : lengths)
                for (bool silent : {false, true}) {
                    // Silence is tried at one length, just past a window border. That makes 8
                    // specs * 2 channel counts * 8 inputs = 128 comparisons.
                    if (silent && n != W + 1)
                        continue;
                    Audio in = noise(channels, n);
                    if (silent)
                        for (auto& c : in.channels)
                            std::fill(c.begin(), c.end(), 0.0f);
                    const std::string what = std::string(name) + ", " + std::to_string(channels) + " channels, " +
                                             std::to_string(n) + " frames" + (silent ? ", silent" : "");
                    const auto expect = whole_chain(in, spec, Role::Dialogue, fake.denoiser());
                    auto got = process_with(in, spec, Role::Dialogue, {}, {}, CancelToken{}, fake.denoiser());
                    ASSERT_TRUE(got.ok() && *got && expect) << what;
                    EXPECT_TRUE(same_bytes((*got)->audio, expect->audio)) << what;
                    // The report holds rounded reductions, so the reference is rounded in the same
                    // way before an exact comparison.
                    EXPECT_EQ(stage_reduction((*got)->report, "compressor"), chain::round_centi(expect->compressor_db))
                        << what;
                    EXPECT_EQ(stage_reduction((*got)->report, "peak_control"), chain::round_centi(expect->peak_db))
                        << what;
                }
}

// The same through the cache: stored on the first run, read on the second;
// and with the denoised audio reused by a chain whose later stages differ.
TEST(ChainStream, CachedAndUncachedRunsEqualTheWholeTrackChain) {
    constexpr std::size_t W = ChainParameters::kWindowFrames;
    FakeClean fake;
    for (std::size_t channels : {1u, 2u}) {
        // A new folder for each channel count, because mono and stereo use the same key.
        const test::TempDir temp;
        const Audio in = noise(channels, W + 1);
        for (const auto& [name, spec] : kStreamSpecs) {
            const auto expect = whole_chain(in, spec, Role::Dialogue, fake.denoiser());
            for (int pass = 0; pass < 2; ++pass) {
                auto got = process_with(in, spec, Role::Dialogue, "src", temp.path().string(), CancelToken{},
                                        fake.denoiser());
                ASSERT_TRUE(got.ok() && *got) << name;
                // Pass 0 must miss even where an earlier spec left cleaned audio behind, since the
                // flag stands for the whole result.
                EXPECT_EQ((*got)->report.cache_hit, pass == 1) << name;
                EXPECT_TRUE(same_bytes((*got)->audio, expect->audio)) << name << ", pass " << pass;
            }
        }
    }
}

// A source that fails, and a cancel while the chain runs: the errors of the
// whole-track chain, and nothing left in the cache.
TEST(ChainStream, FailuresAndCancelMidChainLeaveNothing) {
    constexpr std::size_t W = ChainParameters::kWindowFrames;
    FakeClean fake;
    Audio bad = noise(2, 3 * W);
    // The NaN sits in the third window of the second channel, so two full windows of good audio
    // come before the failure.
    bad.channels[1][2 * W + 5] = std::nanf("");
    const test::TempDir temp;
    // An audio file counts as an entry left behind; files of other kinds may stay.
    const auto only_records = [&] {
        for (const auto& entry : fs::directory_iterator(temp.path()))
            if (entry.path().extension() == ".wav")
                return false;
        return true;
    };
    for (const auto& [name, spec] : kStreamSpecs) {
        auto run = process_with(bad, spec, Role::Dialogue, "bad", temp.path().string(), CancelToken{}, fake.denoiser());
        ASSERT_FALSE(run.ok()) << name;
        const bool cleaned = resolve(spec, Role::Dialogue).clean != CleanMode::Off;
        // With cleaning on, the clean stage's own check reports the error; otherwise the check
        // after the chain does. The two have different messages.
        EXPECT_EQ(run.error(), EngineError::make(ErrorCode::E_RESAMPLE, cleaned ? "curățare: valori non-finite"
                                                                                : "valori non-finite după lanț"))
            << name;
    }
    EXPECT_TRUE(only_records()) << "no entry of a failed chain";

    for (const auto& [name, spec] : kStreamSpecs) {
        // A new token for each spec, since the last one was left cancelled.
        CancelToken token;
        std::size_t seen = 0;
        auto run = chain::run(TrackInput::of(noise(1, 20 * W)), spec, Role::Dialogue, "cancel",
                              temp.path().string(), token, fake.denoiser(),
                              [&](const float* const*, std::size_t count) {
                                  seen += count;
                                  token.cancel();
                              });
        ASSERT_FALSE(run.ok()) << name;
        EXPECT_EQ(run.error(), EngineError::cancelled()) << name;
        // Some output may still arrive after the cancel. The rule tested is that the full 20
        // windows are not delivered.
        EXPECT_LT(seen, 20 * W) << name << ": stopped before the end";
    }
    EXPECT_TRUE(only_records()) << "no entry of a cancelled chain";
}

} // namespace
} // namespace zuvo::chain
