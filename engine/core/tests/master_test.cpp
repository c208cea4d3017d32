/*
 * Exercises the master bus on synthetic audio: balancing, ducking, loudness normalisation and
 * true-peak limiting, driven through `apply`, through a full render, and through `apply_placed`.
 * Seeded generators give repeatable signals with known levels and phrase positions, so the
 * expected gains, segment counts and warning texts can be worked out by hand. `apply` changes the
 * stems it is given in place and returns the mix with a report, so a test that needs the input
 * afterwards keeps its own copy. A shared check then confirms that the changed stems still sum to
 * the returned mix. The last test takes the result of `apply` as its reference and requires the
 * same bytes from `apply_placed`.
 */
#include "core/master.h"

#include "core/master_work.h"

#include "core/loudness.h"
#include "core/timeline.h"
#include "core/wav.h"
#include "core/tests/render_sources.h"
#include "reference_meter.h"
#include "speech_fixture.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <random>

namespace zuvo::master {
namespace {

// One second in samples at 48 kHz. Durations and sample positions below are written in terms of
// it, and so are the expected segment counts.
constexpr std::size_t kSecond = 48000;

// Band-limited noise (a one-pole low-pass), stereo.
Channels noise(std::size_t n, double rms, unsigned seed, double smooth = 0.9) {
    std::mt19937 gen(seed);
    // The filter y = s*y + (1-s)*x scales the variance of white noise by (1-s)/(1+s), so the input
    // deviation is divided by the root of that to make the output land on `rms`. With s = 0.9 the
    // factor is 0.1/1.9, its root is about 0.229, and the input is drawn about 4.4 times wider
    // than `rms`.
    std::normal_distribution<double> dist(0.0, rms / std::sqrt((1 - smooth) / (1 + smooth)));
    Channels ch(2, std::vector<float>(n));
    for (auto& c : ch) {
        // The filter state restarts for each channel while the generator runs on, so left and
        // right get different samples at the same nominal level. It starts from zero, so the first
        // few samples are quieter than the rest.
        double lp = 0.0;
        for (auto& x : c) {
            lp = smooth * lp + (1 - smooth) * dist(gen);
            x = static_cast<float>(lp);
        }
    }
    return ch;
}

// Speech-like dialogue: 600 ms phrases, 400 ms pauses over quiet room tone,
// the first phrase at `lead_in`.
Channels dialogue(std::size_t n, double rms, unsigned seed, std::size_t lead_in = 0) {
    Channels d = noise(n, rms, seed, 0.7);
    // The pauses sit 60 dB below the phrases, far more than the 12 dB of dynamics that the ducking
    // warning names as the least needed to detect speech.
    const Channels room = noise(n, rms * 0.001, seed + 1);
    for (int c = 0; c < 2; ++c)
        for (std::size_t k = 0; k < n; ++k)
            if (k < lead_in || (k - lead_in) % kSecond >= 28800) d[c][k] = room[c][k];
    // Of each 48000-sample period the first 28800 samples (600 ms) stay as phrase and the other
    // 19200 become room tone. The test of `k < lead_in` has to come first: the subtraction is
    // unsigned and would wrap for earlier samples, putting speech into the lead-in.
    return d;
}

// Takes the audio by value, so the caller's signal stays as it was. Nothing is clipped here: a
// gain that lifts samples past 1.0 leaves them there, which the limiter-only case relies on.
Channels scaled(Channels ch, double db) {
    const double f = std::pow(10.0, db / 20.0);
    for (auto& c : ch)
        for (auto& x : c) x = static_cast<float>(x * f);
    return ch;
}

// Scaled to the given integrated loudness.
Channels at_lufs(Channels ch, double lufs) { return scaled(ch, lufs - *loudness::integrated_lufs(ch)); }

// Ids run 'a', 'b', 'c' in track order. The position is what ties a stem to its entry in the
// `roles` vector passed beside it, so tracks and roles must be listed in the same order.
Stems stems_of(std::vector<Channels> tracks) {
    Stems stems;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        stems.push_back({std::string(1, static_cast<char>('a' + i)), Audio{std::move(tracks[i]), kProjectRate}});
    return stems;
}

// A default spec comes with a true-peak ceiling. Removing it takes the limiter out of the chain,
// so the samples change only by the balance, ducking or loudness gain under test and can be
// compared exactly or nearly so.
MasterSpec plain() {
    MasterSpec spec;
    spec.true_peak_ceiling_db.reset();
    return spec;
}

// Sum of the stems against the mix, relative to the stems' own magnitude.
void expect_stems_add_up(const Stems& stems, const Channels& mix) {
    for (int c = 0; c < 2; ++c)
        for (std::size_t k = 0; k < mix[c].size(); ++k) {
            // The tolerance grows with the sum of absolute values, not with the sum itself,
            // because stems can cancel: +0.5 and -0.5 add to 0 but still carry the rounding error
            // of two values of 0.5. There the allowance is 4e-7 * 1.0 + 1e-9. The constant term
            // covers samples where the stems are all zero.
            double sum = 0.0, mag = 0.0;
            for (const auto& [id, audio] : stems) {
                sum += audio.channels[c][k];
                mag += std::abs(audio.channels[c][k]);
            }
            // A fatal assertion returns from this helper alone, so one bad sample gives one
            // message instead of thousands, and the calling test carries on.
            ASSERT_NEAR(sum, mix[c][k], 4e-7 * mag + 1e-9) << c << ":" << k;
        }
}

TEST(MasterBus, FullProgrammeMeetsTargetUnderTheCeilingAndStemsAddUp) {
    const std::size_t n = 12 * kSecond;
    Stems stems = stems_of({dialogue(n, 0.05, 1), noise(n, 0.08, 3), noise(n, 0.02, 5, 0.5)});
    const std::vector<Role> roles{Role::Dialogue, Role::Music, Role::Sfx};
    MasterSpec spec;
    spec.target_lufs = -16.0f;
    spec.ducking = DuckSpec{};
    spec.balance = BalanceSpec{-10.0f, -14.0f};

    auto out = apply(spec, roles, stems, CancelToken());
    ASSERT_TRUE(out.ok()) << out.error().message;
    const MasterReport& r = out->report;
    EXPECT_TRUE(r.target_reached) << *r.after.integrated_lufs;
    EXPECT_NEAR(*r.after.integrated_lufs, -16.0, 0.2);
    EXPECT_EQ(r.latency_samples, 72u);
    EXPECT_EQ(r.limiter_ceiling_dbtp, -1.0);
    // One segment for each phrase: the dialogue starts a phrase every second for 12 seconds.
    EXPECT_EQ(r.ducking_segments, 12u);
    EXPECT_EQ(r.ducking_min_gain_db, -9.0);
    EXPECT_TRUE(r.balance_music_gain_db && r.balance_sfx_gain_db);
    // With a loudness target, the gain is chosen so that limiting stays within 3 dB. The extra 0.1
    // is measuring slack.
    EXPECT_LE(r.limiter_max_reduction_db, 3.0 + 0.1);
    // An empty list is expected. Walking it, instead of checking its size, puts the text of each
    // unexpected warning into the test output.
    for (const auto& w : r.warnings) ADD_FAILURE() << "unexpected warning: " << w;

    // Our own meter holds the ceiling within the limiter's tolerance; an
    // independent 4x meter reads within its interpolator's difference.
    EXPECT_LE(*r.after.true_peak_dbtp, -1.0 + 0.0018);
    const auto ref = testing::reference_levels(out->mix);
    EXPECT_LE(ref.true_peak_dbtp, -1.0 + 0.1);
    EXPECT_NEAR(ref.integrated_lufs, *r.after.integrated_lufs, 0.01);

    expect_stems_add_up(stems, out->mix);
}

TEST(MasterBus, LimiterBoundForcesALowerGainAndSaysSo) {
    // Peaky material (sparse clicks over quiet noise) pushed towards a loud
    // target would need far more than 3 dB of limiting.
    const std::size_t n = 6 * kSecond;
    Channels hits = noise(n, 0.01, 7);
    // Single-sample clicks 200 ms apart. At 0.9 they are already about -0.9 dBFS, right at the -1
    // dBTP ceiling, so almost all the gain added must be taken back by the limiter: +3 dB of gain
    // needs roughly 3 dB of reduction.
    for (std::size_t k = 1000; k < n; k += 9600)
        for (int c = 0; c < 2; ++c) hits[c][k] = 0.9f;
    Stems stems = stems_of({hits});
    MasterSpec spec;
    spec.target_lufs = -14.0f;
    // Raised so that the boost limit is not what stops the gain. Otherwise its own warning could
    // join the list and the count of two would no longer hold.
    spec.max_boost_db = 24.0f;
    auto out = apply(spec, {Role::Sfx}, stems, CancelToken());
    ASSERT_TRUE(out.ok());
    const MasterReport& r = out->report;
    EXPECT_LE(r.limiter_max_reduction_db, 3.0 + 0.1);
    EXPECT_LT(r.applied_gain_db, 6.0);
    ASSERT_EQ(r.warnings.size(), 2u);
    char want[128];
    // The expected text is built from the gain in the report, which ties the figure in the warning
    // to the gain stated as applied without fixing its exact value here.
    std::snprintf(want, sizeof want, "ținta nu poate fi atinsă fără limitare peste 3.0 dB: câștig ajustat la %+.1f dB",
                  r.applied_gain_db);
    EXPECT_EQ(r.warnings[0], want);
    // `rfind` with position 0 matches only at the start of the string, so this is a prefix check.
    // The loudness actually reached is left open, apart from being negative.
    EXPECT_EQ(r.warnings[1].rfind("ținta -14.0 LUFS neatinsă: rezultat -", 0), 0u) << r.warnings[1];
    EXPECT_FALSE(r.target_reached);
    expect_stems_add_up(stems, out->mix);
}

TEST(MasterBus, BalanceGainsAndTheirWarnings) {
    const std::size_t n = 4 * kSecond;
    struct Case {
        const char* name;
        std::vector<Role> roles;
        std::vector<Channels> tracks;
        BalanceSpec balance;
        std::optional<double> music_db, sfx_db;
        std::vector<std::string> warnings;
    };
    // Dialogue at exactly -20 LUFS is the reference the offsets are added to. Effects at -30 with
    // an offset of -6 should sit at -26, hence +4 dB. Music at -60 with an offset of -10 should
    // sit at -30, which asks for +30 dB and is held at 24.
    const Channels d = at_lufs(noise(n, 0.1, 11), -20.0);
    const std::vector<Case> cases = {
        {"no music track: warned, effects still balanced",
         {Role::Dialogue, Role::Sfx},
         {d, at_lufs(noise(n, 0.1, 12), -30.0)},
         {-12.0f, -6.0f},
         std::nullopt,
         4.0,
         {"echilibrare muzică: sonoritate nedefinită (tăcere sau < 400 ms la dialog sau la muzică) — nu s-a aplicat"}},
        {"silent effects: warned with the word SFX",
         {Role::Dialogue, Role::Sfx},
         {d, Channels(2, std::vector<float>(n, 0.0f))},
         {std::nullopt, -6.0f},
         std::nullopt,
         std::nullopt,
         {"echilibrare SFX: sonoritate nedefinită (tăcere sau < 400 ms la dialog sau la SFX) — nu s-a aplicat"}},
        {"more than 24 dB is held at 24",
         {Role::Dialogue, Role::Music},
         {d, at_lufs(noise(n, 0.1, 13), -60.0)},
         {-10.0f, std::nullopt},
         24.0,
         std::nullopt,
         {}},
        {"no offsets: nothing happens", {Role::Dialogue, Role::Music}, {d, d}, {}, std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        Stems stems = stems_of(c.tracks);
        MasterSpec spec = plain();
        spec.balance = c.balance;
        auto out = apply(spec, c.roles, stems, CancelToken());
        ASSERT_TRUE(out.ok()) << c.name;
        const MasterReport& r = out->report;
        // Presence is compared before the value, and fatally, so the optional is not dereferenced
        // below unless both sides hold a gain.
        ASSERT_EQ(r.balance_music_gain_db.has_value(), c.music_db.has_value()) << c.name;
        if (c.music_db) {
            EXPECT_NEAR(*r.balance_music_gain_db, *c.music_db, 1e-4) << c.name;
        }
        ASSERT_EQ(r.balance_sfx_gain_db.has_value(), c.sfx_db.has_value()) << c.name;
        if (c.sfx_db) {
            EXPECT_NEAR(*r.balance_sfx_gain_db, *c.sfx_db, 1e-4) << c.name;
        }
        // The whole list is compared, so an extra warning fails as surely as a missing one, and
        // the cases without warnings prove that nothing is said.
        EXPECT_EQ(r.warnings, c.warnings) << c.name;
        expect_stems_add_up(stems, out->mix);
    }
}

TEST(MasterBus, DuckingLowersMusicOnlyUnderSpeech) {
    const std::size_t n = 8 * kSecond;
    const Channels music = noise(n, 0.05, 21);
    // With a lead-in of 2 s in 8 s of material, phrases start at seconds 2 to 7, which gives the
    // six segments expected below. `music` is copied into the stems and stays available as the
    // unducked reference.
    Stems stems = stems_of({dialogue(n, 0.1, 20, 2 * kSecond), music});
    MasterSpec spec = plain();
    spec.ducking = DuckSpec{};
    auto out = apply(spec, {Role::Dialogue, Role::Music}, stems, CancelToken());
    ASSERT_TRUE(out.ok());
    const MasterReport& r = out->report;
    EXPECT_EQ(r.ducking_segments, 6u);
    EXPECT_EQ(r.ducking_min_gain_db, -9.0);
    // Six phrases of 0.6 s, each widened by the frames around its edges.
    EXPECT_NEAR(*r.ducking_speech_ratio, 6 * 0.6 / 8 + 0.015, 0.01);
    EXPECT_TRUE(r.warnings.empty());
    // Mid-phrase the music is 9 dB down; before the first phrase's attack it
    // is untouched.
    const std::size_t mid = 3 * kSecond + 14400;
    EXPECT_NEAR(stems[1].second.channels[0][mid] / music[0][mid], std::pow(10.0, -9.0 / 20.0), 1e-5);
    // Exact equality is meant: outside the ducked stretches the gain must be exactly 1, not merely
    // close to it.
    EXPECT_EQ(stems[1].second.channels[0][1000], music[0][1000]);
    expect_stems_add_up(stems, out->mix);
}

TEST(MasterBus, DuckingThatCannotRunWarnsAndChangesNothing) {
    const std::size_t n = 4 * kSecond;
    const Channels d = dialogue(n, 0.1, 30), m = noise(n, 0.05, 31);
    // The first row lacks both roles yet expects only the dialogue message, so a missing dialogue
    // track is reported ahead of missing music and a single warning is given. In the last row
    // plain noise plays the dialogue: its level is steady and has no pauses, so no speech is
    // found.
    const struct {
        const char* name;
        std::vector<Role> roles;
        std::vector<Channels> tracks;
        const char* warning;
    } cases[] = {
        {"neither dialogue nor music", {Role::Sfx}, {m}, "ducking: nu există pistă de dialog — nu s-a aplicat"},
        {"music only", {Role::Music}, {m}, "ducking: nu există pistă de dialog — nu s-a aplicat"},
        {"dialogue only", {Role::Dialogue}, {d}, "ducking: nu există pistă de muzică — nu s-a aplicat"},
        {"steady dialogue",
         {Role::Dialogue, Role::Music},
         {m, m},
         "ducking: nu s-a detectat vorbire (tăcere, zgomot constant sau dinamică < 12 dB) — muzica nu e atenuată"},
    };
    for (const auto& c : cases) {
        Stems stems = stems_of(c.tracks);
        // Taken before the call, since `apply` works on `stems` in place. With neither a target
        // nor a ceiling in the spec, ducking that does not run must leave the samples exactly
        // equal.
        const Stems before = stems;
        MasterSpec spec = plain();
        spec.ducking = DuckSpec{};
        auto out = apply(spec, c.roles, stems, CancelToken());
        ASSERT_TRUE(out.ok()) << c.name;
        EXPECT_EQ(out->report.warnings, std::vector<std::string>{c.warning}) << c.name;
        EXPECT_FALSE(out->report.ducking_segments || out->report.ducking_speech_ratio ||
                     out->report.ducking_min_gain_db)
            << c.name;
        for (std::size_t i = 0; i < stems.size(); ++i)
            EXPECT_EQ(stems[i].second.channels, before[i].second.channels) << c.name;
    }
}

TEST(MasterBus, NormalisationLimitsAndAbsentValues) {
    const Channels quiet = at_lufs(noise(4 * kSecond, 0.1, 40), -43.0);

    {   // 20 LU short of the target with a 12 dB boost limit and no ceiling.
        Stems stems = stems_of({quiet});
        MasterSpec spec = plain();
        spec.target_lufs = -23.0f;
        auto out = apply(spec, {Role::Dialogue}, stems, CancelToken());
        ASSERT_TRUE(out.ok());
        const MasterReport& r = out->report;
        // The target asks for -23 - (-43) = +20 dB, the limit allows 12, and the result is -43 +
        // 12 = -31 LUFS. Both warnings follow from these numbers, the limited gain first and the
        // missed target second.
        EXPECT_EQ(r.applied_gain_db, 12.0);
        EXPECT_EQ(r.latency_samples, 0u);
        EXPECT_EQ(r.limiter_max_reduction_db, 0.0);
        EXPECT_FALSE(r.limiter_ceiling_dbtp);
        EXPECT_EQ(r.warnings, (std::vector<std::string>{
                                  "normalizare: ar cere +20.0 dB; limitat la +12.0 dB (max_boost_db)",
                                  "ținta -23.0 LUFS neatinsă: rezultat -31.00 LUFS"}));
        // Compared exactly, which requires the gain to be rounded to float once and applied in a
        // single float multiplication. Computing the product in double could differ in the last
        // bit.
        EXPECT_EQ(out->mix[0][100], quiet[0][100] * static_cast<float>(std::pow(10.0, 12.0 / 20.0)));
        expect_stems_add_up(stems, out->mix);
    }
    {   // Silence with a target: peak control only, every level absent.
        Stems stems = stems_of({Channels(2, std::vector<float>(4 * kSecond, 0.0f))});
        MasterSpec spec;
        spec.target_lufs = -23.0f;
        auto out = apply(spec, {Role::Music}, stems, CancelToken());
        ASSERT_TRUE(out.ok());
        const MasterReport& r = out->report;
        EXPECT_EQ(r.warnings, std::vector<std::string>{"normalizare: sonoritate nedefinită (tăcere sau material < "
                                                       "400 ms) — nu s-a aplicat câștig; doar controlul de vârf"});
        EXPECT_EQ(r.applied_gain_db, 0.0);
        EXPECT_FALSE(r.target_reached);
        // Silence has no finite level in decibels, so the report leaves these fields empty instead
        // of giving a very low number. The requested target is still reported.
        EXPECT_FALSE(r.before.integrated_lufs || r.before.true_peak_dbtp || r.before.sample_peak_dbfs);
        EXPECT_FALSE(r.after.integrated_lufs || r.after.true_peak_dbtp || r.after.sample_peak_dbfs);
        EXPECT_EQ(r.target_lufs, -23.0);
    }
    {   // 2.5 s is normalised and warned about last; 0.3 s has no loudness.
        // 120000 samples are 2.5 s: long enough for a defined loudness, yet below the 3 s under
        // which the result is called unrepresentative. The 14400 samples further down are 0.3 s,
        // less than the 400 ms that integrated loudness needs, though the true peak can still be
        // measured.
        Stems stems = stems_of({noise(120000, 0.1, 41)});
        MasterSpec spec;
        spec.target_lufs = -23.0f;
        auto out = apply(spec, {Role::Music}, stems, CancelToken());
        ASSERT_TRUE(out.ok());
        EXPECT_TRUE(out->report.target_reached);
        EXPECT_EQ(out->report.warnings,
                  std::vector<std::string>{"material scurt (< 3 s): sonoritatea integrată e puțin reprezentativă"});

        Stems tiny = stems_of({noise(14400, 0.1, 42)});
        auto short_out = apply(spec, {Role::Music}, tiny, CancelToken());
        ASSERT_TRUE(short_out.ok());
        EXPECT_EQ(short_out->report.warnings.size(), 2u);
        EXPECT_FALSE(short_out->report.after.integrated_lufs);
        EXPECT_TRUE(short_out->report.after.true_peak_dbtp);
    }
    {   // No target, with a ceiling: the limiter alone, whatever it takes.
        Stems stems = stems_of({scaled(noise(4 * kSecond, 0.3, 43), 6.0)});
        MasterSpec spec;
        auto out = apply(spec, {Role::Music}, stems, CancelToken());
        ASSERT_TRUE(out.ok());
        EXPECT_EQ(out->report.applied_gain_db, 0.0);
        // More than the 3 dB bound seen in the tests with a target. That bound works by lowering
        // the normalisation gain, and here there is none to lower.
        EXPECT_GT(out->report.limiter_max_reduction_db, 3.5);
        EXPECT_TRUE(out->report.warnings.empty());
        // Without a target there is nothing to reach, so the flag stays false even though the run
        // succeeded and gave no warning.
        EXPECT_FALSE(out->report.target_reached);
        expect_stems_add_up(stems, out->mix);
    }
}

TEST(MasterBus, FailuresEndTheCall) {
    Stems stems = stems_of({noise(kSecond, 0.1, 50)});
    CancelToken cancelled;
    // Cancelled before the call, so the outcome does not depend on timing.
    cancelled.cancel();
    auto out = apply(MasterSpec{}, {Role::Music}, stems, cancelled);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().code, ErrorCode::E_CANCELLED);
    EXPECT_EQ(out.error().message, "anulat");

    // One infinite sample in one channel is enough to fail the whole call. The limiter is left out
    // by `plain()`, so the value meets no peak control on its way through the bus.
    stems[0].second.channels[1][500] = std::numeric_limits<float>::infinity();
    auto bad = apply(plain(), {Role::Music}, stems, CancelToken());
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code, ErrorCode::E_RESAMPLE);
    EXPECT_EQ(bad.error().message, "valori non-finite după master");
}

TEST(MasterBus, RenderWithMasterObject) {
    // Spoken dialogue with pauses, a music bed and effects hits, rendered
    // from WAV files with the master bus on.
    testing::MediaFolder media;
    const auto phrase = media.speech("The light over the harbour was changing. We should leave before the tide turns.");
    // The phrase comes from external speech tools. Where they are absent the test is skipped, not
    // failed.
    if (!phrase) GTEST_SKIP() << "espeak-ng or sox missing";
    std::vector<float> speech;
    for (int i = 0; i < 3; ++i) {
        speech.insert(speech.end(), phrase->begin(), phrase->end());
        // A full second of silence after each phrase gives the detector clear pauses, so the three
        // repeats yield at least three segments. More are allowed because the phrase has two
        // sentences and may be split between them.
        speech.insert(speech.end(), kSecond, 0.0f);
    }
    const std::size_t n = speech.size();
    auto write = [&](const char* name, Channels channels) {
        return test::write_source(media.path() / name, Audio{std::move(channels), kProjectRate});
    };
    Channels effects(2, std::vector<float>(n, 0.0f));
    // Decaying tone bursts of 100 ms, the first at 0.5 s and then one every 3 s. The loop
    // condition keeps a whole burst inside the track, so the inner loop cannot write past the end.
    // With a decay constant of 600 samples the burst has fallen by a factor of e^8 at its end, so
    // it stops without a click.
    for (std::size_t at = kSecond / 2; at + 4800 < n; at += 3 * kSecond)
        for (std::size_t j = 0; j < 4800; ++j)
            effects[0][at + j] = effects[1][at + j] = static_cast<float>(0.8 * std::exp(-(j / 600.0)) *
                                                                          std::sin(j * 0.37));
    RenderRequest request = test::render_request({test::track_spec("d", write("d.wav", {speech}), 0, Role::Dialogue),
                                                  test::track_spec("m", write("m.wav", noise(n, 0.05, 60)), 0, Role::Music),
                                                  test::track_spec("s", write("s.wav", effects), 0, Role::Sfx)});
    MasterSpec spec;
    spec.target_lufs = -23.0f;
    spec.ducking = DuckSpec{};
    spec.balance = BalanceSpec{-14.0f, -8.0f};
    request.master = spec;

    std::vector<std::string> events;
    auto out = test::render_recording(request, events);
    ASSERT_TRUE(out.ok()) << out.error().message;
    const RenderReport& report = out->report;
    ASSERT_TRUE(report.master);
    const MasterReport& m = *report.master;
    EXPECT_TRUE(m.target_reached);
    EXPECT_GE(m.ducking_segments.value_or(0), 3u);
    EXPECT_TRUE(m.balance_music_gain_db && m.balance_sfx_gain_db);
    EXPECT_EQ(m.limiter_ceiling_dbtp, -1.0);
    // The levels reported for the final mix must be the ones the bus measured after its own
    // processing, equal to the last bit.
    EXPECT_EQ(report.mix_levels.integrated_lufs, m.after.integrated_lufs);
    EXPECT_EQ(report.mix_levels.true_peak_dbtp, m.after.true_peak_dbtp);
    ASSERT_EQ(report.warnings.size(), m.warnings.size());
    // The render passes the bus's warnings on in the same order with a prefix. The equal count
    // above also shows that no warning came from elsewhere in the render.
    for (std::size_t i = 0; i < m.warnings.size(); ++i) EXPECT_EQ(report.warnings[i], "master: " + m.warnings[i]);
    ASSERT_GE(events.size(), 2u);
    // The master phase is announced as one more track after the three real ones (indices 0 to 2),
    // and it is the last event but one.
    EXPECT_EQ(events[events.size() - 2], R"({"event":"track","index":3,"id":"master","phase":"master"})");

    expect_stems_add_up(out->stems, out->mix.channels);
    const auto ref = testing::reference_levels(out->mix.channels);
    EXPECT_LE(ref.true_peak_dbtp, -1.0 + 0.1);
    EXPECT_NEAR(ref.integrated_lufs, -23.0, 0.2);
}

// The bus over stems made again on demand (the render's long projects)
// gives the bus over stems held whole: the same report, the same mix bytes,
// and each stem made again and multiplied by its gains equals the changed
// stem, with the per-frame gains in memory or in files. Each bus is made
// once: the dialogue bus serves both balancing and ducking.
TEST(MasterBus, OverStemsMadeAgainEqualsOverStemsHeld) {
    const std::size_t n = 8 * kSecond;
    Channels hits = noise(n, 0.01, 7);
    for (std::size_t k = 1000; k < n; k += 9600)
        for (int c = 0; c < 2; ++c) hits[c][k] = 0.9f;
    const Channels silent(2, std::vector<float>(n, 0.0f));
    // Negative zero equals zero under `==`, so only the byte comparison used below can notice a
    // lost sign.
    const Channels muted_sign(2, std::vector<float>(n, -0.0f)); // a muted stem's zeros keep their sign
    const std::vector<Role> three{Role::Dialogue, Role::Music, Role::Sfx};
    struct Case {
        const char* name;
        std::vector<Role> roles;
        std::vector<Channels> tracks;
        MasterSpec spec;
        // The full spec needs dialogue, music, effects and the whole mix, so 4. Ducking without
        // balancing needs dialogue and the mix, so 2. A target and limiter alone need just the
        // mix, so 1. A higher count would mean that a bus was summed twice.
        int sums; // buses made, the whole mix's included
    };
    MasterSpec full;
    full.target_lufs = -16.0f;
    full.ducking = DuckSpec{};
    full.balance = BalanceSpec{-10.0f, -14.0f};
    MasterSpec bound;
    bound.target_lufs = -14.0f;
    bound.max_boost_db = 24.0f;
    MasterSpec unlimited = plain();
    unlimited.target_lufs = -20.0f;
    unlimited.ducking = DuckSpec{};
    MasterSpec warned;
    warned.ducking = DuckSpec{};
    warned.balance = BalanceSpec{-10.0f, -14.0f};
    warned.target_lufs = -23.0f;
    const std::vector<Case> cases = {
        {"balance, ducking, target, limiter",
         {Role::Dialogue, Role::Music, Role::Sfx, Role::Music},
         {dialogue(n, 0.05, 1, kSecond), noise(n, 0.08, 3), noise(n, 0.02, 5, 0.5), muted_sign},
         full,
         4},
        {"the limiter bounds the gain", {Role::Sfx, Role::Unassigned}, {hits, noise(n, 0.01, 8)}, bound, 1},
        {"no ceiling", three, {dialogue(n, 0.1, 20, 2 * kSecond), noise(n, 0.05, 21), hits}, unlimited, 2},
        {"nothing to duck or balance against", {Role::Sfx, Role::Music}, {noise(n, 0.1, 30), silent}, warned, 3},
        {"steady dialogue, silent music", three, {noise(n, 0.1, 31), silent, noise(n, 0.1, 32)}, warned, 4},
        {"short material",
         three,
         {dialogue(kSecond, 0.05, 2), noise(kSecond, 0.08, 4), noise(kSecond, 0.3, 6)},
         full,
         4},
    };
    // Compares bit patterns, which is stricter than `==` on floats: 0.0 and -0.0 count as
    // different.
    const auto same_bytes = [](const Channels& a, const Channels& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t c = 0; c < a.size(); ++c)
            if (a[c].size() != b[c].size() || std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)) != 0)
                return false;
        return true;
    };
    // Wraps the bus report in an otherwise default render report and compares the printed text, so
    // one comparison covers whatever the printer writes and a failure shows readable differences.
    const auto report_text = [](const MasterReport& m) {
        RenderReport r;
        r.master = m;
        return report_pretty(r);
    };
    for (const Case& c : cases) {
        Stems held = stems_of(c.tracks);
        // Copied before `apply` changes `held`. From here on `raw` stands for stems that can be
        // made again, and `held` becomes the expected result.
        const Stems raw = held;
        auto whole = apply(c.spec, c.roles, held, CancelToken());
        ASSERT_TRUE(whole.ok()) << c.name;
        int sums = 0;
        // Stands in for making the stems again: it adds the selected ones into `bus`, with the
        // gains decided so far. The bus is cleared first because it may hold an earlier sum.
        // Balance is multiplied in before the ducking curve, and stems are added in track order;
        // float results depend on both orders, and the mix is compared byte for byte.
        const SumStems sum = [&](Channels& bus, const std::vector<bool>& take, const StemScale& scale) -> Status {
            ++sums;
            for (auto& ch : bus) std::fill(ch.begin(), ch.end(), 0.0f);
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (!take[i]) continue;
                for (std::size_t ch = 0; ch < 2; ++ch)
                    for (std::size_t k = 0; k < bus[ch].size(); ++k) {
                        float v = raw[i].second.channels[ch][k];
                        if (scale.balance[i]) v *= *scale.balance[i];
                        if (scale.ducked[i]) v *= scale.curve[k];
                        bus[ch][k] += v;
                    }
            }
            return {};
        };
        test::TempDir dir;
        // The first pass has no directory and keeps the per-frame gains in memory, the second puts
        // them in files. Both are held to the same reference.
        for (const auto& spill : {std::optional<std::filesystem::path>(), std::optional(dir.path())}) {
            const std::string name = std::string(c.name) + (spill ? ", gains in files" : "");
            // Built anew for each pass, because `apply_placed` turns the mix it is given into the
            // finished one.
            Channels mix = mix_stems(raw, raw.front().second.frames());
            sums = 0;
            // Told from the bus's threads.
            std::mutex told;
            double done = 0.0, found = 0.0;
            const WorkCosts costs;
            // Makes a callback that adds a step's cost to one of the two totals. It keeps
            // references to the total, the lock and the costs, so all three are declared ahead of
            // the call that uses it.
            const auto add = [&told, &costs](double& to) {
                return [&told, &to, &costs](const Work& work) {
                    const std::lock_guard lock(told);
                    to += work.units(costs);
                };
            };
            const WorkFn work{add(done), add(found)};
            auto placed = apply_placed(c.spec, c.roles, mix, sum, CancelToken(), spill, work);
            ASSERT_TRUE(placed.ok()) << name << placed.error().message;
            EXPECT_EQ(sums, c.sums) << name;
            // The work told is the work planned, and each limiter pass after the first is found.
            const double planned = planned_work(c.spec, c.roles, mix.front().size()).units(costs);
            // The tolerance is relative to the total, since many floating-point additions, in an
            // order the threads decide, need not give the last digits of the planned figure.
            EXPECT_NEAR(done, planned + found, 1e-9 * done) << name;
            EXPECT_EQ(report_text(placed->report), report_text(whole->report)) << name;
            EXPECT_TRUE(same_bytes(mix, whole->mix)) << name;
            for (std::size_t i = 0; i < raw.size(); ++i) {
                // A fresh copy of the raw stem, multiplied by the stored gains, must match the
                // stem that `apply` changed in place. This shows that the gains alone are enough
                // to recreate each mastered stem later.
                Channels stem = raw[i].second.channels;
                ASSERT_TRUE(apply_gains(placed->gains, i, stem).ok());
                EXPECT_TRUE(same_bytes(stem, held[i].second.channels)) << name << ", stem " << i;
            }
            // Checked only where a limiter curve exists, as the case without a ceiling has none.
            if (spill && placed->gains.limiter) { EXPECT_TRUE(placed->gains.limiter->in_file()) << name; }
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "gains in files have no name";
    }
}

} // namespace
} // namespace zuvo::master
