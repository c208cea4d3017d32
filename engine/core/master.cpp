/*
 * Turns a set of stems into one mastered stereo mix with a report of levels, gains and warnings.
 * Both entry points take the same path: measure the input, balance music and effects against the
 * dialogue, duck the music under speech, sum, then normalise with or without a limiter. apply
 * holds the stems and scales them in place; apply_placed has only a summing callback, reuses the
 * mix's memory for each bus and returns gains that apply_gains later multiplies into each stem. A
 * measurement cut short by a cancel is meaningless, so cancel is tested before its result is used.
 */
#include "core/master.h"

#include "core/clip_buffer.h"
#include "core/limiter.h"
#include "core/loudness.h"
#include "core/master_work.h"
#include "core/parallel.h"
#include "core/speech.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <new>
#include <span>
#include <system_error>
#include <thread>

namespace zuvo::master {
namespace {

// Bounds a balance gain in both directions, so a nearly silent bus is not raised without end: a
// wanted gain of +31 dB becomes +24, one of -30 becomes -24.
constexpr double kBalanceLimitDb = 24.0;
// Widest distance from the target still reported as reached. The correction loop stops at the
// tighter 0.05 LU, so a settled run counts as reached with room to spare.
constexpr double kReachedToleranceLu = 0.2;
constexpr double kSettledToleranceLu = 0.05;
// Reruns allowed after the first limiter run. With that first run and the one that may follow the
// loop, the limiter runs at most ten times.
constexpr int kMaxCorrectionRuns = 8;
// Tolerance inside the correction loop: with an allowed reduction of 6 dB, a run at 6.01 dB is
// accepted and one at 6.03 dB lowers the gain.
constexpr double kReductionSlackDb = 0.02;
// Looser tolerance for the check after the loop, so a last run at 6.05 dB against 6 allowed does
// not cost another pass.
constexpr double kReductionExcessDb = 0.1;
// Extra lowering on top of the measured overshoot, so that the next run lands below the allowed
// reduction and not right at its edge.
constexpr double kReductionMarginDb = 0.05;
constexpr double kPeakWarningDb = 0.05;
constexpr std::size_t kShortMaterialSamples = 144000; // 3 s

// Fixed-point text: one or two decimals, a point, "NaN" for NaN.
std::string fixed(double value, int decimals, bool always_sign = false) {
    // NaN is caught first because printf's own spelling and sign for it vary between platforms.
    if (std::isnan(value)) return "NaN";
    char buf[64];
    std::snprintf(buf, sizeof buf, always_sign ? "%+.*f" : "%.*f", decimals, value);
    return buf;
}

// Amplitude ratio, not power: 20 dB gives 10, -6 dB about 0.501 and 0 dB exactly 1, so an unset
// gain of 0 leaves samples as they are.
double db_to_linear(double db) { return std::pow(10.0, db / 20.0); }

// Multiplies every channel of every stem whose role is `role` by `factor`.
void scale_role(const std::vector<Role>& roles, Stems& stems, Role role, float factor) {
    for (std::size_t i = 0; i < stems.size(); ++i) {
        // Stems beyond the end of `roles` have no role and keep their level, though mix_stems
        // still adds them to the mix.
        if (i >= roles.size() || roles[i] != role) continue;
        for (auto& ch : stems[i].second.channels)
            for (auto& x : ch) x *= factor;
    }
}

// A gain decided but not yet applied. balance scales the stems with it, while apply_placed turns
// it into a factor for each stem.
struct Queued {
    Role role;
    double gain_db;
};

// Step 3's gains: music and effects against the dialogue, each bus measured
// by `bus_lufs` (absent for a role no stem has).
std::vector<Queued> balance_gains(const BalanceSpec& spec, const std::function<std::optional<double>(Role)>& bus_lufs,
                                  MasterReport& report) {
    std::vector<Queued> queued;
    // Nothing is measured when neither offset is set, so `bus_lufs` may never be called;
    // apply_placed cannot count on the dialogue having been heard just because a balance was asked
    // for.
    if (!spec.music_vs_dialogue_lu && !spec.sfx_vs_dialogue_lu) return queued;
    // The dialogue is measured once, before the other buses, and serves as the reference for both.
    const std::optional<double> dialogue = bus_lufs(Role::Dialogue);

    auto queue = [&](const std::optional<float>& offset, Role role, const char* word) {
        if (!offset) return;
        const std::optional<double> own = bus_lufs(role);
        if (dialogue && own) {
            // With dialogue at -23 LUFS, an offset of -6 and music at -14, the gain is -23 - 6 +
            // 14 = -15 dB. Music at -60 would ask for +31 and gets +24.
            const double gain = std::clamp(*dialogue + static_cast<double>(*offset) - *own, -kBalanceLimitDb,
                                           kBalanceLimitDb);
            queued.push_back({role, gain});
        } else {
            report.warnings.push_back(std::string("echilibrare ") + word +
                                      ": sonoritate nedefinită (tăcere sau < 400 ms la dialog sau la " + word +
                                      ") — nu s-a aplicat");
        }
    };
    queue(spec.music_vs_dialogue_lu, Role::Music, "muzică");
    queue(spec.sfx_vs_dialogue_lu, Role::Sfx, "SFX");
    // Only Music and Sfx are ever queued, so whatever is not Music here is Sfx.
    for (const auto& q : queued)
        (q.role == Role::Music ? report.balance_music_gain_db : report.balance_sfx_gain_db) = q.gain_db;
    return queued;
}

// Step 3: music and effects against the dialogue, both measured first.
void balance(const BalanceSpec& spec, const std::vector<Role>& roles, Stems& stems, std::size_t n,
             MasterReport& report, const CancelToken& cancel, const WorkFn& work) {
    const auto bus_lufs = [&](Role role) -> std::optional<double> {
        // An absent value also stands for a cancel here, which balance_gains would report as
        // undefined loudness. That warning does no harm because apply returns the cancelled error
        // and drops the report.
        if (cancel.is_cancelled("bus")) return std::nullopt;
        const auto bus = sum_bus(roles, stems, role, n);
        if (!bus) return std::nullopt;
        const std::optional<double> lufs = loudness::integrated_lufs(*bus, &cancel);
        work.did(steps::bus(roles, role, n) + steps::loudness(n));
        return lufs;
    };
    for (const auto& q : balance_gains(spec, bus_lufs, report))
        scale_role(roles, stems, q.role, static_cast<float>(db_to_linear(q.gain_db)));
}

// The music's gain per frame under the speech found, with its figures; it
// means nothing once `cancel` is set.
std::vector<float> ducking_curve(const DuckSpec& spec, SpeechActivity& speech, MasterReport& report,
                                 const CancelToken& cancel) {
    // The envelope holds an amount per frame, which the loop below rewrites in place as a linear
    // gain. With depth_db at -12, an amount of 0.5 gives -6 dB, or about 0.501.
    std::vector<float> curve = duck_envelope(speech.mask, spec, &cancel);
    // The mask is used up by now, so its memory goes before the rest of the work; `ratio` and
    // `segments` stay valid for the report.
    speech.mask = {};
    // Runs of frames on every thread; the largest amount of each run kept.
    constexpr std::size_t kRun = std::size_t{1} << 18;
    // Rounds up so the last, shorter run is counted: 600000 frames make three runs of up to
    // 262144. An empty curve makes none.
    const std::size_t runs = (curve.size() + kRun - 1) / kRun;
    std::vector<float> largest(runs, 0.0f);
    // Each run writes only its own frames and its own entry of `largest`, so the threads need no
    // lock; the entries are merged after parallel_for.
    parallel_for(runs, [&](std::size_t run) {
        if (cancel.is_cancelled("ducking")) return;
        const std::size_t end = std::min(curve.size(), (run + 1) * kRun);
        for (std::size_t k = run * kRun; k < end; ++k) {
            float& a = curve[k];
            // The amount has to be read before the next line overwrites it with the gain.
            largest[run] = std::max(largest[run], a);
            // Frames without ducking skip the costly pow and get exactly 1, which leaves the
            // music's samples there bit for bit unchanged.
            a = a == 0.0f ? 1.0f : std::pow(10.0f, spec.depth_db * a / 20.0f);
        }
    });
    float most = 0.0f;
    for (const float a : largest) most = std::max(most, a);
    report.ducking_speech_ratio = speech.ratio;
    report.ducking_segments = speech.segments;
    // The largest amount times the depth is the gain in dB of the most ducked frame: an amount of
    // 0.75 at a depth of -12 reports -9 dB.
    report.ducking_min_gain_db = static_cast<double>(most) * static_cast<double>(spec.depth_db);
    return curve;
}

// Step 5: the music follows the speech of the dialogue bus.
void duck(const DuckSpec& spec, const std::vector<Role>& roles, Stems& stems, std::size_t n, MasterReport& report,
          const CancelToken& cancel, const WorkFn& work) {
    // Declared outside the block below so that the speech outlives the dialogue bus, whose two
    // full-length channels are freed before the curve is built.
    std::optional<SpeechActivity> speech;
    {
        const auto dialogue = sum_bus(roles, stems, Role::Dialogue, n);
        if (!dialogue) {
            report.warnings.push_back("ducking: nu există pistă de dialog — nu s-a aplicat");
            return;
        }
        if (std::find(roles.begin(), roles.end(), Role::Music) == roles.end()) {
            report.warnings.push_back("ducking: nu există pistă de muzică — nu s-a aplicat");
            return;
        }
        speech = detect_speech(*dialogue, &cancel);
        // Without this test, a detection stopped by a cancel could be taken for a dialogue with no
        // speech.
        if (cancel.is_cancelled()) return;
        work.did(steps::bus(roles, Role::Dialogue, n) + steps::speech(n));
    }
    if (!speech) {
        report.warnings.push_back(
            "ducking: nu s-a detectat vorbire (tăcere, zgomot constant sau dinamică < 12 dB) — muzica nu e atenuată");
        return;
    }

    const std::vector<float> curve = ducking_curve(spec, *speech, report, cancel);
    if (cancel.is_cancelled()) return;
    for (std::size_t i = 0; i < stems.size() && i < roles.size(); ++i) {
        if (roles[i] != Role::Music) continue;
        for (auto& ch : stems[i].second.channels) {
            // Music frames beyond the curve's end are left at their level.
            const std::size_t len = std::min(ch.size(), curve.size());
            for (std::size_t k = 0; k < len; ++k) ch[k] *= curve[k];
        }
    }
}

Result<LimitOutcome> run_limiter(const Channels& mix, const CancelToken& cancel, double gain_db, double ceiling_db,
                                 LimitOutcome& previous, LimiterWork& passes) {
    // `previous` is the variable the caller stores the new outcome in, so no two outcomes are held
    // at once. Anything still needed from the last run must be taken out before this call.
    previous = LimitOutcome{}; // the last run's buffers go before the next run's arrive
    return limit_to_tp(mix, cancel, db_to_linear(gain_db), ceiling_db,
                       [&passes](std::size_t frames) { passes.limited(frames); });
}

// The loudness of `mix`, told as done once measured; it means nothing once
// `cancel` is set, and is not told then.
std::optional<double> measured_lufs(const Channels& mix, const CancelToken& cancel, const WorkFn& work) {
    const std::optional<double> lufs = loudness::integrated_lufs(mix, &cancel);
    // Absent can mean either a cancel or undefined loudness, so callers test `cancel` before they
    // act on the value.
    if (cancel.is_cancelled()) return std::nullopt;
    work.did(steps::loudness(mix.empty() ? 0 : mix.front().size()));
    return lufs;
}

// Carries the gain decision and what the limiter measured to finish_report. apply_placed leaves
// `mix` and `gains` empty because it keeps those elsewhere.
struct Normalised {
    Channels mix;
    std::vector<float> gains;         // per frame, with a limiter
    std::optional<double> true_peak;  // of mix, measured by the limiter
    // Two levels of absence: the outer one means that the limiter did not measure, so
    // finish_report has to; the inner one means that it measured and found the loudness undefined.
    std::optional<std::optional<double>> lufs; // of mix, when the limiter has measured it
    double gain_db = 0.0;
    // True only when the gain comes from a measured loudness and a target. It switches on the
    // correction loop and the warning about a missed target; a gain of 0 dB can still be
    // normalised.
    bool normalised = false;
};

// Step 7: the loudness gain towards the target within the boost limit, from
// the loudness `measure` finds.
void loudness_gain(const MasterSpec& spec, const std::function<std::optional<double>()>& measure, Normalised& out,
                   MasterReport& report) {
    const double target = spec.target_lufs.value_or(0.0f);
    const double max_boost = spec.max_boost_db;
    if (!spec.target_lufs) return;
    // `measure` is called only when there is a target, so a master without one does not pay for
    // this pass. On a cancel the result is absent and a warning is added, which the callers
    // discard with the report.
    const std::optional<double> lufs = measure();
    if (!lufs) {
        report.warnings.push_back("normalizare: sonoritate nedefinită (tăcere sau material < 400 ms) — nu s-a "
                                  "aplicat câștig; doar controlul de vârf");
        return;
    }
    // A target of -14 with material at -30 asks for +16 dB; with max_boost at 12 that becomes +12
    // and a warning. Only boosts are limited: material at -5 gets the full -9.
    out.gain_db = target - *lufs;
    if (out.gain_db > max_boost) {
        report.warnings.push_back("normalizare: ar cere +" + fixed(out.gain_db, 1) + " dB; limitat la +" +
                                  fixed(max_boost, 1) + " dB (max_boost_db)");
        out.gain_db = max_boost;
    }
    out.normalised = true;
}

// What a limiter run found.
struct LimitRun {
    double max_reduction_db = 0.0;
    double true_peak = 0.0;
};
// Runs the limiter at a loudness gain; the loudness of its last output.
using LimitFn = std::function<Result<LimitRun>(double gain_db)>;
using LimitedLufsFn = std::function<std::optional<double>()>;

// Steps 8 and 9: the limiter, with the loudness gain corrected against its
// largest allowed reduction and the target. Ends with the run whose output
// is the bus's.
Result<LimitRun> limit_and_correct(const MasterSpec& spec, const LimitFn& limit, const LimitedLufsFn& limited_lufs,
                                   Normalised& out, MasterReport& report) {
    const double target = spec.target_lufs.value_or(0.0f);
    const double max_boost = spec.max_boost_db;
    const double ceiling = *spec.true_peak_ceiling_db;
    const double max_gr = spec.max_limiter_gr_db;
    LimitRun run;
    auto again = [&]() -> Status {
        auto next = limit(out.gain_db);
        ZUVO_TRY(next);
        run = *next;
        return {};
    };
    // Runs even when nothing was normalised: the limiter then works once at 0 dB, purely to hold
    // the ceiling.
    ZUVO_TRY(again());
    if (out.normalised) {
        bool reduced = false;
        for (int extra = 0; extra < kMaxCorrectionRuns; ++extra) {
            // Reduction comes before loudness. With 6 dB allowed and 8 found, the gain drops by 8
            // - 6 + 0.05 = 2.05 dB and the limiter runs again before the loudness is looked at.
            if (run.max_reduction_db > max_gr + kReductionSlackDb) {
                out.gain_db -= run.max_reduction_db - max_gr + kReductionMarginDb;
                reduced = true;
            } else {
                const std::optional<double> limited = limited_lufs();
                // Stops when the target is met within 0.05 LU, or when the loudness is undefined
                // and gives nothing to correct by.
                if (!limited || std::abs(target - *limited) <= kSettledToleranceLu) break;
                const double d = target - *limited;
                // Once the gain has been lowered for too much reduction, raising it again would
                // bring that reduction back and the loop could swing between the two. Lowering it
                // further is still allowed.
                if (d > 0.0 && reduced) break;
                // At the boost limit the gain cannot rise, so another run would repeat the last
                // one. The 1e-9 absorbs rounding in the additions.
                if (d > 0.0 && out.gain_db >= max_boost - 1e-9) break;
                // Limiting lowers loudness, so the shortfall is added to the gain: at +10 dB with
                // a result of -14.6 against -14, the next run uses +10.6.
                out.gain_db = std::min(out.gain_db + d, max_boost);
            }
            ZUVO_TRY(again());
        }
        // The loop can use up its reruns without testing the last one, so the reduction is checked
        // once more here. The run that follows is final and its loudness is not corrected.
        const bool excess = run.max_reduction_db > max_gr + kReductionExcessDb;
        if (excess) {
            out.gain_db -= run.max_reduction_db - max_gr + kReductionMarginDb;
            ZUVO_TRY(again());
        }
        if (excess || reduced)
            report.warnings.push_back("ținta nu poate fi atinsă fără limitare peste " + fixed(max_gr, 1) +
                                      " dB: câștig ajustat la " + fixed(out.gain_db, 1, true) + " dB");
    }
    // Silence has a peak of 0, whose logarithm is minus infinity; the comparison is then false and
    // no warning is given.
    const double peak_db = 20.0 * std::log10(run.true_peak);
    if (peak_db > ceiling + kPeakWarningDb)
        report.warnings.push_back("vârf adevărat măsurat " + fixed(peak_db, 2) + " dBTP depășește plafonul " +
                                  fixed(ceiling, 1) + " dBTP după 5 treceri");
    report.limiter_max_reduction_db = run.max_reduction_db;
    report.latency_samples = LimiterParameters::kLookaheadSamples;
    out.true_peak = run.true_peak;
    return run;
}

// Steps 7 to 9: the loudness gain, corrected against the limiter's largest
// allowed reduction and the target.
Result<Normalised> normalise(const MasterSpec& spec, Channels mix, const CancelToken& cancel,
                             MasterReport& report, const WorkFn& work) {
    const std::size_t n = mix.empty() ? 0 : mix.front().size();
    Normalised out;
    // The lambda reads `mix` by reference, so the measurement has to finish before `mix` is moved
    // into the result further down.
    loudness_gain(spec, [&] { return measured_lufs(mix, cancel, work); }, out, report);
    if (cancel.is_cancelled()) return EngineError::cancelled();

    if (!spec.true_peak_ceiling_db) {
        // Without a measured loudness gain_db is still 0 and the factor is 1, so the mix passes
        // through unchanged.
        const float factor = static_cast<float>(db_to_linear(out.gain_db));
        for (auto& ch : mix)
            for (auto& x : ch) x *= factor;
        out.mix = std::move(mix);
        work.did(steps::scale(n));
        return out;
    }

    const double ceiling = *spec.true_peak_ceiling_db;
    // Shared by both lambdas below: `limit` replaces it on each run and the loudness lambda reads
    // its mix, so it is always the latest output that is measured. `mix` itself stays unlimited as
    // the input of every run.
    LimitOutcome run;
    LimiterWork passes(work, n);
    const LimitFn limit = [&](double gain_db) -> Result<LimitRun> {
        auto next = run_limiter(mix, cancel, gain_db, ceiling, run, passes);
        ZUVO_TRY(next);
        run = std::move(*next);
        return LimitRun{run.max_reduction_db, run.true_peak};
    };
    ZUVO_TRY(limit_and_correct(spec, limit, [&] { return loudness::integrated_lufs(run.mix); }, out, report));
    // The last run was made at the final gain_db, so its mix and gains belong together and are
    // taken over without another pass.
    out.mix = std::move(run.mix);
    out.gains = std::move(run.gains);
    return out;
}

// Steps 10 and 11: the figures of the output and what they say.
void finish_report(const MasterSpec& spec, const Channels& mix, const Normalised& normalised, std::size_t n,
                   MasterReport& report) {
    // The gain after all corrections, not the one first derived from the input's loudness.
    report.applied_gain_db = normalised.gain_db;
    // Set only by limit_and_correct, so its presence tells that a limiter ran. Without it every
    // level is measured afresh.
    if (normalised.true_peak) {
        // The limiter has just measured this very mix's true peak, and its
        // loudness when it normalised.
        report.after.integrated_lufs = normalised.lufs ? *normalised.lufs : loudness::integrated_lufs(mix);
        report.after.true_peak_dbtp = loudness::peak_db(*normalised.true_peak);
        report.after.sample_peak_dbfs = loudness::peak_db(loudness::sample_peak(mix));
    } else {
        report.after = loudness::measure_levels(mix);
    }
    if (spec.target_lufs) report.target_lufs = *spec.target_lufs;
    if (spec.true_peak_ceiling_db) report.limiter_ceiling_dbtp = *spec.true_peak_ceiling_db;
    const std::optional<double>& result = report.after.integrated_lufs;
    // Absent loudness counts as not reached. For a target of -14, a result of -14.15 is reached
    // and one of -14.3 is not.
    report.target_reached =
        report.target_lufs && result && std::abs(*result - *report.target_lufs) <= kReachedToleranceLu;
    // `normalised` implies a target, so target_lufs has a value here. Material whose loudness was
    // undefined has already had its own warning and gets no second one.
    if (normalised.normalised && !report.target_reached)
        report.warnings.push_back("ținta " + fixed(*report.target_lufs, 1) + " LUFS neatinsă: rezultat " +
                                  fixed(result ? *result : std::nan(""), 2) + " LUFS");
    if (n < kShortMaterialSamples)
        report.warnings.push_back("material scurt (< 3 s): sonoritatea integrată e puțin reprezentativă");
}

} // namespace

// A bus always has two channels. A mono stem adds to the first only, channels past the second are
// ignored, and a stem shorter than `n` counts as zeros past its end. Absent means that no stem has
// the role, which differs from a silent bus.
std::optional<Channels> sum_bus(const std::vector<Role>& roles, const Stems& stems, Role role, std::size_t n) {
    std::optional<Channels> bus;
    for (std::size_t i = 0; i < stems.size() && i < roles.size(); ++i) {
        if (roles[i] != role) continue;
        if (!bus) bus.emplace(2, std::vector<float>(n, 0.0f));
        const auto& src = stems[i].second.channels;
        for (std::size_t c = 0; c < 2 && c < src.size(); ++c) {
            const std::size_t len = std::min(n, src[c].size());
            for (std::size_t k = 0; k < len; ++k) (*bus)[c][k] += src[c][k];
        }
    }
    return bus;
}

// Adds every stem whatever its role, under the same channel and length rules as sum_bus. No stems
// give two channels of zeros.
Channels mix_stems(const Stems& stems, std::size_t n) {
    Channels mix(2, std::vector<float>(n, 0.0f));
    for (const auto& [id, audio] : stems)
        for (std::size_t c = 0; c < 2 && c < audio.channels.size(); ++c) {
            const std::size_t len = std::min(n, audio.channels[c].size());
            for (std::size_t k = 0; k < len; ++k) mix[c][k] += audio.channels[c][k];
        }
    return mix;
}

Result<MasterOut> apply(const MasterSpec& spec, const std::vector<Role>& roles, Stems& stems,
                        const CancelToken& cancel, const WorkFn& work) {
    // The first stem sets the length of the mix: longer stems are cut there in every sum and
    // shorter ones are padded with zeros.
    const std::size_t n = stems.empty() ? 0 : stems.front().second.frames();
    MasterOut out;
    MasterReport& report = out.report;
    report.before = measured_levels(mix_stems(stems, n), work, &cancel);
    if (cancel.is_cancelled()) return EngineError::cancelled();

    if (spec.balance) balance(*spec.balance, roles, stems, n, report, cancel, work);
    if (cancel.is_cancelled()) return EngineError::cancelled();

    if (spec.ducking) duck(*spec.ducking, roles, stems, n, report, cancel, work);
    if (cancel.is_cancelled()) return EngineError::cancelled();

    work.did(steps::all_stems(roles, n));
    // Summed again because balance and duck have changed the stems since the mix measured for
    // `before`.
    auto normalised = normalise(spec, mix_stems(stems, n), cancel, report, work);
    ZUVO_TRY(normalised);
    out.mix = std::move(normalised->mix);
    // Tested before the final gains touch the stems, since one NaN or infinity in the mix would
    // make the figures and the output useless.
    if (!all_finite(out.mix)) return EngineError::make(ErrorCode::E_RESAMPLE, "valori non-finite după master");

    const double gain_db = normalised->gain_db;
    if (spec.true_peak_ceiling_db) {
        // Only the gains per frame are multiplied in, not gain_db as well, which would apply the
        // loudness gain twice: the limiter was given that gain and its gains carry it.
        const std::vector<float>& gains = normalised->gains;
        for (auto& [id, audio] : stems)
            for (auto& ch : audio.channels) {
                const std::size_t len = std::min(ch.size(), gains.size());
                for (std::size_t k = 0; k < len; ++k) ch[k] *= gains[k];
            }
    } else {
        const double factor = db_to_linear(gain_db);
        for (auto& [id, audio] : stems)
            for (auto& ch : audio.channels)
                for (auto& x : ch) x = static_cast<float>(static_cast<double>(x) * factor);
    }
    // The mix is passed separately because it was moved out of `normalised` above.
    finish_report(spec, out.mix, *normalised, n, report);
    work.did(steps::scale(n));
    return out;
}

namespace {

bool has_role(const std::vector<Role>& roles, Role role) {
    return std::find(roles.begin(), roles.end(), role) != roles.end();
}

// One flag per stem, in the order of `roles`; this is the selection the summing callback takes.
std::vector<bool> with_role(const std::vector<Role>& roles, Role role) {
    std::vector<bool> take(roles.size());
    for (std::size_t i = 0; i < roles.size(); ++i) take[i] = roles[i] == role;
    return take;
}

// One channel of gains per frame, in a file in `dir` when there is one,
// written while the render goes on.
std::shared_ptr<const KeptAudio> keep_gains(std::vector<float> gains,
                                            const std::optional<std::filesystem::path>& dir) {
    // The gains are stored as a one-channel audio, which is why multiply_by reads channel 0. They
    // are moved in, so the caller's vector is given up.
    Audio audio{{}, kProjectRate};
    audio.channels.push_back(std::move(gains));
    return std::make_shared<const KeptAudio>(dir ? KeptAudio::keep_later(std::move(audio), *dir)
                                                 : KeptAudio::held(std::move(audio)));
}

// Empty channels with room for as many samples as `sizes` say, its pages
// already touched; absent when memory is short. Left untouched from where
// `cancel` is found set.
std::optional<Channels> room_like(const std::vector<std::size_t>& sizes, const CancelToken& cancel) {
    try {
        Channels room(sizes.size());
        for (std::size_t c = 0; c < sizes.size(); ++c)
            room[c] = touched_room(sizes[c], cancel);
        return room;
    } catch (const std::bad_alloc&) {
        // Running short is no error: apply_placed then works without a second mix buffer.
        return std::nullopt;
    }
}

// The limiter's room for its limited mix and for its gains.
struct LimiterRoom {
    std::optional<Channels> limited;
    std::vector<float> gains;
};

// Fresh memory is slow to touch: the limiter's room is made on a thread of
// its own while the bus measures. A bus that ends before it needs the room
// (a cancel) does not wait for that thread, which ends on its own: a cancel
// found set leaves the rest of the room unmade.
std::future<LimiterRoom> prepare_room(const Channels& mix, const CancelToken& cancel) {
    std::vector<std::size_t> sizes;
    for (const auto& channel : mix) sizes.push_back(channel.size());
    // Captures copies of the sizes and the token and never the mix, whose samples are overwritten
    // while this thread runs and which may be gone before a detached thread ends.
    const auto make = [sizes, cancel] {
        LimiterRoom room;
        room.limited = room_like(sizes, cancel);
        if (cancel.is_cancelled()) return room;
        try {
            room.gains = touched_room(sizes.empty() ? 0 : sizes.front(), cancel);
        } catch (const std::bad_alloc&) {
        }
        return room;
    };
    // The future of a promise does not block when destroyed, whereas one from std::async with a
    // running thread would make an early return wait for the memory.
    std::promise<LimiterRoom> promise;
    std::future<LimiterRoom> room = promise.get_future();
    try {
        std::thread([make, promise = std::move(promise)]() mutable {
            try {
                promise.set_value(make());
            } catch (...) {
                // An exception leaving a detached thread would end the process; stored here, it is
                // thrown again by get() in apply_placed.
                promise.set_exception(std::current_exception());
            }
        }).detach();
    } catch (const std::system_error&) {
        // When no thread can be started, the same work runs on the caller's thread at the moment
        // it calls get().
        return std::async(std::launch::deferred, make);
    }
    return room;
}

// Multiplies frames [from, to) of the stem's channels by a kept gain per
// frame.
Status multiply_by(const KeptAudio& gains, Channels& stem, std::size_t from, std::size_t to) {
    // The shortest of the gains, the stem and `to` ends the range, so frames past the kept gains
    // stay as they are. The length comes from the first channel; the others must be at least as
    // long.
    const std::size_t n = std::min({gains.frames(), stem.empty() ? 0 : stem.front().size(), to});
    if (from >= n) return {};
    const bool read = gains.read(from, n - from, std::size_t{1} << 20,
                                 [&](std::size_t offset, std::span<const std::span<const float>> channels) {
                                     const std::span<const float> g = channels[0];
                                     for (auto& ch : stem) {
                                         // `offset` counts from `from`, not from the start of the
                                         // stem: with from at 1000 and an offset of 500, the first
                                         // sample changed is 1500.
                                         float* x = ch.data() + from + offset;
                                         for (std::size_t k = 0; k < g.size(); ++k) x[k] *= g[k];
                                     }
                                 });
    // errno is read straight after the failed read, before another call can change it. Frames
    // already handed over have been multiplied by then.
    if (!read) return EngineError::from_errno(errno);
    return {};
}

} // namespace

// `mix` is input, scratch space and output in turn: it arrives as the placed sum, is overwritten
// by each bus, summed anew with balance and ducking, and ends as the master. After an error its
// content is not usable.
Result<PlacedOut> apply_placed(const MasterSpec& spec, const std::vector<Role>& roles, Channels& mix,
                               const SumStems& sum, const CancelToken& cancel,
                               const std::optional<std::filesystem::path>& spill_dir, const WorkFn& work) {
    const std::size_t n = mix.empty() ? 0 : mix.front().size();
    PlacedOut out;
    MasterReport& report = out.report;
    // The placed mix is the sum of the stems, bit for bit: every sum starts
    // at +0, which adding a silent stem's zeros never changes.
    std::future<LimiterRoom> room;
    if (spec.true_peak_ceiling_db) room = prepare_room(mix, cancel);
    // Has to come first, because the buses made below overwrite the mix.
    report.before = measured_levels(mix, work, &cancel);
    if (cancel.is_cancelled()) return EngineError::cancelled();

    StemScale scale;
    // Stays without gains while the buses are measured, so each is heard at its original level;
    // the factors go in only after both gains are known.
    scale.balance.assign(roles.size(), std::nullopt);
    scale.ducked.assign(roles.size(), false);
    Status failed;
    // The bus of one role, made in the mix's place (absent when no stem has
    // the role).
    const auto make_bus = [&](Role role) -> bool {
        if (!has_role(roles, role) || cancel.is_cancelled("bus")) return false;
        if (Status made = sum(mix, with_role(roles, role), scale); !made) {
            // The first error is kept. bus_lufs can only return an absent loudness, so the error
            // waits here until ZUVO_TRY hands it on.
            if (failed) failed = std::move(made);
            return false;
        }
        work.did(steps::bus(roles, role, n));
        return true;
    };
    // Ducking listens to the dialogue bus, which balancing measures first and
    // never scales: its speech is found while the bus is at hand.
    const bool ducks = spec.ducking && has_role(roles, Role::Dialogue) && has_role(roles, Role::Music);
    std::optional<SpeechActivity> speech;
    // Tells a dialogue searched without finding speech from one not yet searched; `speech` is
    // absent in both cases.
    bool heard = false;
    if (spec.balance) {
        const auto bus_lufs = [&](Role role) -> std::optional<double> {
            if (!make_bus(role)) return std::nullopt;
            if (role == Role::Dialogue && ducks) {
                // Must happen before the next role is measured, since its bus replaces the
                // dialogue in `mix`.
                speech = detect_speech(mix, &cancel);
                if (cancel.is_cancelled()) return std::nullopt;
                work.did(steps::speech(n));
                heard = true;
            }
            return measured_lufs(mix, cancel, work);
        };
        const std::vector<Queued> queued = balance_gains(*spec.balance, bus_lufs, report);
        // Checked before the gains are used: a failed sum looks like an undefined loudness to
        // balance_gains, which would just skip that bus.
        ZUVO_TRY(failed);
        if (cancel.is_cancelled()) return EngineError::cancelled();
        for (const auto& q : queued)
            for (std::size_t i = 0; i < roles.size(); ++i)
                if (roles[i] == q.role) scale.balance[i] = static_cast<float>(db_to_linear(q.gain_db));
    }
    if (cancel.is_cancelled()) return EngineError::cancelled();

    if (spec.ducking) {
        if (!has_role(roles, Role::Dialogue)) {
            report.warnings.push_back("ducking: nu există pistă de dialog — nu s-a aplicat");
        } else if (!has_role(roles, Role::Music)) {
            report.warnings.push_back("ducking: nu există pistă de muzică — nu s-a aplicat");
        } else {
            // Reached when there is no balance, or one with neither offset set. The role is known
            // to exist, so a false make_bus can only mean an error or a cancel, and the two tests
            // after it cover both.
            if (!heard) {
                make_bus(Role::Dialogue);
                ZUVO_TRY(failed);
                if (cancel.is_cancelled()) return EngineError::cancelled();
                speech = detect_speech(mix, &cancel);
                if (cancel.is_cancelled()) return EngineError::cancelled();
                work.did(steps::speech(n));
            }
            if (!speech) {
                report.warnings.push_back("ducking: nu s-a detectat vorbire (tăcere, zgomot constant sau dinamică < "
                                          "12 dB) — muzica nu e atenuată");
            } else {
                scale.curve = ducking_curve(*spec.ducking, *speech, report, cancel);
                scale.ducked = with_role(roles, Role::Music);
            }
        }
    }
    if (cancel.is_cancelled()) return EngineError::cancelled();

    if (cancel.is_cancelled("bus")) return EngineError::cancelled();
    // Replaces whatever bus was left in `mix` by the sum of all stems, now with the balance
    // factors and the ducking curve.
    ZUVO_TRY(sum(mix, std::vector<bool>(roles.size(), true), scale));
    if (cancel.is_cancelled()) return EngineError::cancelled();
    work.did(steps::all_stems(roles, n));
    StemGains& gains = out.gains;
    // Moved only after that last sum has read them. The caller needs the same values to bring each
    // stem to its level in the mix.
    gains.balance = std::move(scale.balance);
    gains.ducked = std::move(scale.ducked);
    if (!scale.curve.empty()) gains.ducking = keep_gains(std::move(scale.curve), spill_dir);
    scale = StemScale{};

    Normalised normalised;
    loudness_gain(spec, [&] { return measured_lufs(mix, cancel, work); }, normalised, report);
    if (cancel.is_cancelled()) return EngineError::cancelled();
    if (!spec.true_peak_ceiling_db) {
        const float factor = static_cast<float>(db_to_linear(normalised.gain_db));
        for (auto& ch : mix)
            for (auto& x : ch) x *= factor;
        // Kept in double for apply_gains, which rounds to float once per sample.
        gains.factor = db_to_linear(normalised.gain_db);
        work.did(steps::scale(n));
    } else {
        const double ceiling = *spec.true_peak_ceiling_db;
        // The passes keep their limited mix where memory allows, so that the
        // last one's need not be made again.
        LimiterRoom made = room.get();
        std::optional<Channels>& limited = made.limited;
        LimitSummary run;
        run.gains = std::move(made.gains);
        LimiterWork passes(work, n);
        const auto passed = [&passes](std::size_t frames) { passes.limited(frames); };
        const LimitFn limit = [&](double gain_db) -> Result<LimitRun> {
            // Each run's gains in the last one's memory.
            std::vector<float> gains = std::move(run.gains);
            run = LimitSummary{};
            // Loudness is asked for only when there is a target to correct against. Each pass
            // reads the unlimited `mix`, so corrections do not pile limiting upon limiting.
            auto next = limit_to_tp_summary(mix, cancel, db_to_linear(gain_db), ceiling, normalised.normalised,
                                            limited ? &*limited : nullptr, std::move(gains), passed);
            ZUVO_TRY(next);
            run = std::move(*next);
            return LimitRun{run.max_reduction_db, run.true_peak};
        };
        ZUVO_TRY(limit_and_correct(spec, limit, [&] { return run.integrated_lufs; }, normalised, report));
        if (normalised.normalised) normalised.lufs = run.integrated_lufs;
        // With a buffer, the last pass's output is swapped in without copying. Without one, it is
        // made from `mix` and the last run's gains, so this has to precede the move of run.gains
        // below.
        if (limited)
            mix.swap(*limited);
        else
            write_limited(mix, run, &cancel);
        // After the swap this holds the unlimited mix, which nothing needs any more.
        limited.reset();
        if (cancel.is_cancelled()) return EngineError::cancelled();
        gains.limiter = keep_gains(std::move(run.gains), spill_dir);
    }
    if (!all_finite(mix)) return EngineError::make(ErrorCode::E_RESAMPLE, "valori non-finite după master");
    finish_report(spec, mix, normalised, n, report);
    work.did(steps::scale(n));
    return out;
}

// Covers the whole stem, with the first channel giving the length; an empty stem has the range 0
// to 0.
Status apply_gains(const StemGains& gains, std::size_t index, Channels& stem) {
    return apply_gains(gains, index, stem, 0, stem.empty() ? 0 : stem.front().size());
}

// `index` is the stem's place in the roles given to apply_placed. Frames count from the start of
// the stem, and `to` must not pass the end of a channel. Each frame has to be covered exactly
// once, since a second call multiplies it again; after a failed read, the samples may be partly
// scaled.
Status apply_gains(const StemGains& gains, std::size_t index, Channels& stem, std::size_t from, std::size_t to) {
    if (index < gains.balance.size() && gains.balance[index]) {
        const float factor = *gains.balance[index];
        for (auto& ch : stem)
            for (std::size_t k = from; k < to; ++k) ch[k] *= factor;
    }
    if (index < gains.ducked.size() && gains.ducked[index] && gains.ducking)
        ZUVO_TRY(multiply_by(*gains.ducking, stem, from, to));
    // The limiter's gains already contain the loudness gain, so they replace the constant factor.
    // Applying both would count it twice.
    if (gains.limiter) {
        ZUVO_TRY(multiply_by(*gains.limiter, stem, from, to));
    } else {
        for (auto& ch : stem)
            for (std::size_t k = from; k < to; ++k) ch[k] = static_cast<float>(static_cast<double>(ch[k]) * gains.factor);
    }
    return {};
}

} // namespace zuvo::master
