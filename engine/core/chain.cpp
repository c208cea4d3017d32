#include "core/chain.h"

#include "core/dynamics.h"
#include "core/filters.h"

#include <algorithm>
#include <cmath>

namespace zuvo::chain {

namespace {

template <typename T>
void fill(std::optional<T>& setting, T value) {
    if (!setting)
        setting = value;
}

bool has_stage(const ChainSpec& e) {
    return e.clean != CleanMode::Off || e.highpass_hz || e.compressor || e.voice_space_db || e.peak_ceiling_db;
}

double wide(float value) { return static_cast<double>(value); }

StageReport stage(std::string name, JsonValue params, std::uint64_t latency_samples = 0) {
    params.sort_members();
    return StageReport{std::move(name), std::move(params), latency_samples};
}

struct CleanOutcome {
    Audio audio;
    StageReport report;
    std::optional<double> realtime_factor; // only when the denoiser ran now
};

Result<CleanOutcome> clean(const Audio& input, const ChainSpec& e, const std::optional<std::string>& dn_key,
                           const std::optional<std::string>& cache_dir, const CancelToken& cancel,
                           const Denoiser& denoiser) {
    if (dn_key) {
        if (auto hit = lookup_denoise(*cache_dir, *dn_key, input))
            return CleanOutcome{std::move(hit->audio), stage("clean", hit->record.params, hit->record.delay), {}};
    }
    auto run = denoiser(input, e.clean, e.clean_atten_db, cancel);
    if (!run)
        return std::move(run).error();
    JsonValue params = JsonValue::object();
    params.set("atten_lim_db", wide(denoise::attenuation_limit_db(e.clean, e.clean_atten_db).value_or(0.0f)));
    params.set("mode", clean_mode_json(e.clean));
    params.set("stereo_mask", "shared(max)");
    if (dn_key)
        store_denoise(*cache_dir, *dn_key, run->audio, DenoiseMeta{run->delay_samples, run->realtime_factor, params});
    return CleanOutcome{std::move(run->audio), stage("clean", std::move(params), run->delay_samples),
                        run->realtime_factor};
}

void filter_all(Audio& audio, const filters::Biquad& f) {
    for (auto& channel : audio.channels)
        filters::run(f, channel);
}

float peak_of(const Audio& audio) {
    float peak = 0.0f;
    for (const auto& channel : audio.channels)
        for (float x : channel)
            peak = std::max(peak, std::abs(x));
    return peak;
}

} // namespace

double round_centi(double db) { return std::round(db * 100.0) / 100.0; }

ChainSpec resolve(const ChainSpec& spec, Role role) {
    ChainSpec e = spec;
    if (e.preset) {
        switch (role) {
        case Role::Dialogue:
            fill(e.highpass_hz, 80.0f);
            fill(e.compressor, CompressorSpec{-20.0f, 2.5f, 10.0f, 150.0f, 6.0f});
            fill(e.peak_ceiling_db, -1.0f);
            break;
        case Role::Music:
            fill(e.voice_space_db, -3.0f);
            break;
        case Role::Sfx:
            fill(e.peak_ceiling_db, -1.0f);
            break;
        case Role::Unassigned:
            break;
        }
    }
    for (const std::string& entry : e.disabled) {
        if (entry == "clean")
            e.clean = CleanMode::Off;
        else if (entry == "highpass")
            e.highpass_hz.reset();
        else if (entry == "compressor")
            e.compressor.reset();
        else if (entry == "eq")
            e.voice_space_db.reset();
        else if (entry == "peak")
            e.peak_ceiling_db.reset();
    }
    if (e.clean == CleanMode::Custom && !(e.clean_atten_db && *e.clean_atten_db > 0.5f))
        e.clean = CleanMode::Off;
    return e;
}

Result<std::optional<Processed>> process(const Audio& audio, const ChainSpec& spec, Role role,
                                         const std::optional<std::string>& key,
                                         const std::optional<std::string>& cache_dir, const CancelToken& cancel) {
    return process_with(audio, spec, role, key, cache_dir, cancel, denoise::denoise_with);
}

Result<std::optional<Processed>> process_with(const Audio& audio, const ChainSpec& spec, Role role,
                                              const std::optional<std::string>& key,
                                              const std::optional<std::string>& cache_dir,
                                              const CancelToken& cancel, const Denoiser& denoiser) {
    using P = ChainParameters;
    const ChainSpec e = resolve(spec, role);
    if (!e.enabled || !has_stage(e))
        return std::optional<Processed>{};

    const bool cached = key && cache_dir;
    const std::string whole_key = cached ? whole_chain_key(*key, e) : std::string();
    if (cached) {
        if (auto hit = lookup_chain(*cache_dir, whole_key, audio)) {
            hit->record.cache_hit = true;
            hit->record.realtime_factor.reset();
            return std::optional<Processed>(Processed{std::move(hit->audio), std::move(hit->record)});
        }
    }

    ChainReport report;
    Audio work;
    if (e.clean != CleanMode::Off) {
        const auto dn_key = cached ? std::optional<std::string>(denoise_key(*key, e)) : std::nullopt;
        auto cleaned = clean(audio, e, dn_key, cache_dir, cancel, denoiser);
        if (!cleaned)
            return std::move(cleaned).error();
        work = std::move(cleaned->audio);
        report.total_latency_samples = cleaned->report.latency_samples;
        report.stages.push_back(std::move(cleaned->report));
        report.model = std::string(kModelText);
        report.realtime_factor = cleaned->realtime_factor;
    } else {
        work = audio;
    }

    if (cancel.is_cancelled())
        return EngineError::cancelled();

    if (e.highpass_hz) {
        filter_all(work, filters::highpass(wide(*e.highpass_hz), P::kRateHz));
        report.stages.push_back(stage("highpass", JsonObject{{"fc_hz", wide(*e.highpass_hz)},
                                                             {"order", 2},
                                                             {"q", "butterworth"}}));
    }
    if (e.compressor) {
        const double reduction = dsp::compress_gr(work.channels, *e.compressor, P::kRateHz);
        JsonValue params = compressor_json(*e.compressor);
        params.set("max_reduction_db", round_centi(reduction));
        report.stages.push_back(stage("compressor", std::move(params)));
    }
    if (e.voice_space_db) {
        const double centre = e.eq_hz ? wide(*e.eq_hz) : P::kEqCentreHz;
        const double q = e.eq_q ? wide(*e.eq_q) : P::kEqQ;
        filter_all(work, filters::peaking(centre, q, wide(*e.voice_space_db), P::kRateHz));
        report.stages.push_back(stage("voice_space", JsonObject{{"fc_hz", centre},
                                                                {"gain_db", wide(*e.voice_space_db)},
                                                                {"q", q}}));
    }
    if (e.peak_ceiling_db) {
        const auto limited = dsp::limit_gr(work.channels, P::kRateHz, wide(*e.peak_ceiling_db), P::kPeakLookaheadMs,
                                           P::kPeakReleaseMs);
        report.stages.push_back(stage("peak_control",
                                      JsonObject{{"ceiling_db", wide(*e.peak_ceiling_db)},
                                                 {"gain_only", true},
                                                 {"lookahead_ms", P::kPeakLookaheadMs},
                                                 {"max_reduction_db", round_centi(limited.max_reduction_db)},
                                                 {"release_ms", P::kPeakReleaseMs}},
                                      limited.lookahead_samples));
        report.total_latency_samples += limited.lookahead_samples;
    }

    if (!all_finite(work.channels))
        return EngineError::make(ErrorCode::E_RESAMPLE, "valori non-finite după lanț");
    report.peak_after = peak_of(work);
    if (cached)
        store_chain(*cache_dir, whole_key, work, report);
    return std::optional<Processed>(Processed{std::move(work), std::move(report)});
}

} // namespace zuvo::chain
