/*
 * Turns a track's settings into a fixed run of audio stages, streams the audio through them, and
 * saves or reuses the result in a disk cache. Settings are resolved first, and the stages, cache
 * keys and report all start from that resolved form. A run looks for the finished result, then for
 * the cleaned audio alone, and computes what neither gives. Samples flow from the input or a
 * cached entry through the optional denoiser into Stages, whose output goes to the cache entry
 * being written and, cut to the wanted frames, to the caller. The stage list built for the report
 * is also what CacheGuess compares with stored records, so a change to a stage's name or
 * parameters affects both.
 */
#include "core/chain.h"

#include "core/dynamics.h"
#include "core/filters.h"
#include "core/fileio.h"

#include <cerrno>
#include <memory>
#include <span>

#include <algorithm>
#include <cmath>

namespace zuvo::chain {

namespace {

// Gives a setting its preset default only where the caller left it empty, so an explicit value
// outranks the preset.
template <typename T>
void fill(std::optional<T>& setting, T value) {
    if (!setting)
        setting = value;
}

// Meant for resolved settings, since presets and disabled names are not looked at here. The eq
// frequency and q do not count: they only shape the voice-space filter, which runs when its gain
// is set.
bool has_stage(const ChainSpec& e) {
    return e.clean != CleanMode::Off || e.highpass_hz || e.compressor || e.voice_space_db || e.peak_ceiling_db;
}

double wide(float value) { return static_cast<double>(value); }

StageReport stage(std::string name, JsonValue params, std::uint64_t latency_samples = 0) {
    params.sort_members();
    return StageReport{std::move(name), std::move(params), latency_samples};
}

constexpr std::size_t kWindowFrames = ChainParameters::kWindowFrames;

using Pointers = std::vector<const float*>;

// Reads frames [first, first + count) of a found entry's audio in runs of at
// most kWindowFrames, handing them to `use` when it is given; false when
// they cannot all be read and proven. An entry's part is proven once
// without `use` before it is used, so that a damaged one counts as a miss
// before anything has been taken from it.
bool from_entry(EntryAudio& audio, std::size_t first, std::size_t count, const BlockFn* use) {
    return audio.read(first, count, kWindowFrames, use);
}

// Passes on the `wanted` frames of an output that comes whole, in order.
class Slice {
public:
    // Keeps a reference to `out`, which must therefore outlive the Slice.
    Slice(const OutputRange& wanted, const BlockFn& out, std::size_t channels)
        : wanted_(wanted), out_(out), pointers_(channels) {}

    // `at_` counts the frames seen so far, so runs must arrive in order and without gaps. With
    // 10000 frames wanted from 40000 and runs of 32768, the first run ends too early and gives
    // nothing; the second covers 32768 to 65536, so lo is 40000, hi is 50000, and 10000 frames go
    // out from offset 7232.
    void operator()(const float* const* frames, std::size_t count) {
        const std::size_t from = at_;
        at_ += count;
        // The sum cannot overflow, because run() has already clamped the range to the input's
        // length.
        const std::size_t lo = std::max(from, wanted_.first), hi = std::min(at_, wanted_.first + wanted_.count);
        if (hi <= lo)
            return;
        for (std::size_t c = 0; c < pointers_.size(); ++c)
            pointers_[c] = frames[c] + (lo - from);
        out_(pointers_.data(), hi - lo);
    }

private:
    OutputRange wanted_;
    const BlockFn& out_;
    Pointers pointers_;
    std::size_t at_ = 0;
};

// The stages after the clean one, over runs of frames: high-pass,
// compressor, voice-space filter and peak control, each carrying its state
// from run to run; then the finite test, the peak and the output.
class Stages {
public:
    // Builds only the stages whose settings are present; an empty vector or optional later means
    // the stage is skipped. The peak control's callback captures `this`, so the object must stay
    // where it was constructed and not be copied or moved.
    Stages(const ChainSpec& e, std::size_t channels, std::function<void(const float* const*, std::size_t)> done)
        : channels_(channels), work_(channels, std::vector<float>(kWindowFrames)), pointers_(channels),
          done_(std::move(done)) {
        using P = ChainParameters;
        // These pointers stay good because the work buffers are never resized after this.
        for (std::size_t c = 0; c < channels; ++c)
            pointers_[c] = work_[c].data();
        if (e.highpass_hz)
            highpass_.assign(channels, filters::BiquadState(filters::highpass(wide(*e.highpass_hz), P::kRateHz)));
        if (e.compressor)
            compressor_.emplace(*e.compressor, P::kRateHz, channels);
        if (e.voice_space_db) {
            // The same fallbacks stand in planned_stages(); the two must agree, or the report
            // would name a filter other than the one that ran.
            const double centre = e.eq_hz ? wide(*e.eq_hz) : P::kEqCentreHz;
            const double q = e.eq_q ? wide(*e.eq_q) : P::kEqQ;
            voice_.assign(channels, filters::BiquadState(filters::peaking(centre, q, wide(*e.voice_space_db), P::kRateHz)));
        }
        if (e.peak_ceiling_db)
            peak_.emplace(channels, P::kRateHz, wide(*e.peak_ceiling_db), P::kPeakLookaheadMs, P::kPeakReleaseMs,
                          [this](const float* const* frames, std::size_t count) { finished(frames, count); });
    }

    // Copies the input into the work buffers because the stages change samples in place and the
    // caller's are const. A longer run is cut to the buffers' size: 70000 frames go through as
    // 32768, 32768 and 4464.
    void push(const float* const* frames, std::size_t count) {
        for (std::size_t first = 0; first < count; first += kWindowFrames) {
            const std::size_t n = std::min(kWindowFrames, count - first);
            for (std::size_t c = 0; c < channels_; ++c) {
                float* x = work_[c].data();
                std::copy_n(frames[c] + first, n, x);
                if (!highpass_.empty())
                    for (std::size_t k = 0; k < n; ++k)
                        x[k] = highpass_[c].step(x[k]);
            }
            // The compressor takes all channels in one call, so the loop above must have filled
            // and filtered them all first.
            if (compressor_)
                compressor_->run(pointers_.data(), n);
            if (!voice_.empty())
                for (std::size_t c = 0; c < channels_; ++c) {
                    float* x = work_[c].data();
                    for (std::size_t k = 0; k < n; ++k)
                        x[k] = voice_[c].step(x[k]);
                }
            // Peak control holds back its look-ahead, so what reaches finished() during this call
            // need not match the n frames pushed. Without it the frames go straight on.
            if (peak_)
                peak_->push(pointers_.data(), n);
            else
                finished(pointers_.data(), n);
        }
    }

    // Call once after the last push: it releases the frames peak control still holds. Until then
    // the peak, the finite flag and the peak control's result are not final.
    void finish() {
        if (peak_)
            peak_->finish();
    }

    const std::optional<dsp::Compressor>& compressor() const { return compressor_; }
    const std::optional<dsp::PeakControl>& peak() const { return peak_; }
    bool finite() const { return finite_; }
    float peak_after() const { return peak_after_; }

private:
    // The single exit for output, with or without peak control. A non-finite sample only sets a
    // flag and is still passed on; run() acts on the flag at the end.
    void finished(const float* const* frames, std::size_t count) {
        for (std::size_t c = 0; c < channels_; ++c)
            for (std::size_t k = 0; k < count; ++k) {
                const float x = frames[c][k];
                if (!std::isfinite(x))
                    finite_ = false;
                // With this argument order a NaN sample leaves the peak as it was, since comparing
                // with NaN is false; finite_ is what records it.
                peak_after_ = std::max(peak_after_, std::abs(x));
            }
        done_(frames, count);
    }

    std::size_t channels_;
    std::vector<std::vector<float>> work_;
    std::vector<float*> pointers_;
    std::vector<filters::BiquadState> highpass_, voice_;
    std::optional<dsp::Compressor> compressor_;
    std::optional<dsp::PeakControl> peak_;
    std::function<void(const float* const*, std::size_t)> done_;
    bool finite_ = true;
    float peak_after_ = 0.0f;
};

// Used for the report, for the stored denoise record and for CacheGuess::cleaned(). A changed
// member or value makes older records stop matching there.
JsonValue clean_params(const ChainSpec& e) {
    JsonValue params = JsonValue::object();
    params.set("atten_lim_db", wide(denoise::attenuation_limit_db(e.clean, e.clean_atten_db).value_or(0.0f)));
    params.set("mode", clean_mode_json(e.clean));
    params.set("stereo_mask", "shared(max)");
    return params;
}

// What the audio makes of a stage's figures.
constexpr std::string_view kMeasured = "max_reduction_db";

// A stage's params without what the audio made of them, as compact text.
std::string settings_of(const JsonValue& params) {
    // Measured figures are dropped because a plan made before the audio is read cannot have them.
    // Sorting makes the text independent of member order, so equal settings compare equal. Params
    // that are not an object count as having no settings.
    JsonValue kept = JsonValue::object();
    if (params.kind() == JsonValue::Kind::Object)
        for (const auto& [key, value] : params.as_object())
            if (key != kMeasured)
                kept.set(key, value);
    kept.sort_members();
    return to_json_compact(kept);
}

// Order and number both matter: std::equal with both ends given is false for lists of different
// length. Latency is left out of the comparison, as a plan does not know it.
bool same_settings(const std::vector<StageReport>& made, const std::vector<StageReport>& planned) {
    return std::equal(made.begin(), made.end(), planned.begin(), planned.end(),
                      [](const StageReport& a, const StageReport& b) {
                          return a.name == b.name && settings_of(a.params) == settings_of(b.params);
                      });
}

} // namespace

// Expects resolved settings and lists the stages in the order Stages applies them. run() finds
// "clean", "compressor" and "peak_control" by these names to add the measured figures, so renaming
// one here means renaming it there.
std::vector<StageReport> planned_stages(const ChainSpec& e) {
    using P = ChainParameters;
    std::vector<StageReport> out;
    if (e.clean != CleanMode::Off)
        out.push_back(stage("clean", clean_params(e)));
    if (e.highpass_hz)
        out.push_back(stage("highpass", JsonObject{{"fc_hz", wide(*e.highpass_hz)}, {"order", 2}, {"q", "butterworth"}}));
    if (e.compressor)
        out.push_back(stage("compressor", compressor_json(*e.compressor)));
    if (e.voice_space_db) {
        const double centre = e.eq_hz ? wide(*e.eq_hz) : P::kEqCentreHz;
        const double q = e.eq_q ? wide(*e.eq_q) : P::kEqQ;
        out.push_back(stage("voice_space", JsonObject{{"fc_hz", centre}, {"gain_db", wide(*e.voice_space_db)}, {"q", q}}));
    }
    if (e.peak_ceiling_db)
        out.push_back(stage("peak_control", JsonObject{{"ceiling_db", wide(*e.peak_ceiling_db)},
                                                       {"gain_only", true},
                                                       {"lookahead_ms", P::kPeakLookaheadMs},
                                                       {"release_ms", P::kPeakReleaseMs}}));
    return out;
}

// A folder that cannot be opened gives an empty guess, not an error, and a failure while listing
// ends the loop with what was found so far.
CacheGuess::CacheGuess(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        // The stem is judged by its length alone, against that of an entry's name; its characters
        // are not checked.
        if (path.extension() != ".wav" || path.stem().string().size() != entry_name("").size())
            continue;
        // A separate error code, so that one file whose size cannot be read is skipped without
        // ending the listing.
        std::error_code size_ec;
        const auto bytes = std::filesystem::file_size(path, size_ec);
        std::filesystem::path record = path;
        record.replace_extension(".json");
        // Audio without its record beside it is left out, since the guess rests on the record's
        // text.
        if (!size_ec && std::filesystem::is_regular_file(record, size_ec))
            records_.emplace(bytes, record);
    }
}

// Lists are kept by file size and not by channels and frames, so two shapes with the same byte
// count share one. The returned reference stays valid as other sizes are added, because std::map
// does not move its elements.
const std::vector<std::string>& CacheGuess::records(std::size_t channels, std::uint64_t frames) const {
    static const std::vector<std::string> none;
    const auto bytes = entry_audio_bytes(channels, frames);
    if (!bytes)
        return none;
    // The empty list goes in before any reading, so a size with no entries is remembered too and
    // not looked up again.
    const auto [texts, first] = read_.try_emplace(*bytes);
    if (first) {
        const auto [from, to] = records_.equal_range(*bytes);
        for (auto it = from; it != to; ++it)
            if (auto text = read_text_file(it->second, kMaxEntryRecordBytes))
                texts->second.push_back(std::move(*text));
    }
    return texts->second;
}

// Takes resolved settings, as planned_stages() does. Texts that do not read as a chain report are
// passed over, and one match is enough.
bool CacheGuess::whole(const ChainSpec& e, std::size_t channels, std::uint64_t frames) const {
    const std::vector<StageReport> planned = planned_stages(e);
    for (const std::string& text : records(channels, frames))
        if (auto record = read_chain_report(text); record && same_settings(record->stages, planned))
            return true;
    return false;
}

// Compares only the clean stage's params, so the delay and speed in the record play no part, nor
// do the later stages' settings. With the clean stage off there is no cleaned audio to find.
bool CacheGuess::cleaned(const ChainSpec& e, std::size_t channels, std::uint64_t frames) const {
    if (e.clean == CleanMode::Off)
        return false;
    const std::string planned = settings_of(clean_params(e));
    for (const std::string& text : records(channels, frames))
        if (auto record = read_denoise_meta(text); record && settings_of(record->params) == planned)
            return true;
    return false;
}

// For example, 0.125 becomes 12.5, rounds to 13 and gives 0.13; -0.125 gives -0.13.
double round_centi(double db) { return std::round(db * 100.0) / 100.0; }

// The order matters: defaults are filled in first, then disabled stages are removed, so disabling
// a stage also removes what the preset gave it. For a Dialogue preset with the high-pass set to
// 120, the 120 stays, the compressor and ceiling take their defaults, and disabling "peak" then
// clears the ceiling again.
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
    // Names that match none of these change nothing. "eq" clears only the gain, which is enough to
    // stop the voice-space filter.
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
    // Written as a negated "greater than" so that a missing value, exactly 0.5 and NaN all turn
    // the stage off; 0.6 keeps it on.
    if (e.clean == CleanMode::Custom && !(e.clean_atten_db && *e.clean_atten_db > 0.5f))
        e.clean = CleanMode::Off;
    return e;
}

// Makes the same test as the start of run(), so the two must change together.
bool runs(const ChainSpec& spec, Role role) {
    const ChainSpec e = resolve(spec, role);
    return e.enabled && has_stage(e);
}

// The reader captures `audio` by reference and copies no samples. Channels are taken to be
// audio.frames() long, without a check.
TrackInput TrackInput::of(const Audio& audio) {
    TrackInput in;
    in.rate = audio.rate;
    in.channels = audio.channels.size();
    in.frames = audio.frames();
    in.read = [&audio](std::size_t window, const Use& use) -> Status {
        // One vector of spans is reused for all windows, so `use` must not keep it after
        // returning. Of 80000 frames in windows of 32768, the last call gets offset 65536 and
        // 14464 frames; with no frames `use` is not called.
        std::vector<std::span<const float>> spans(audio.channels.size());
        const std::size_t n = audio.frames();
        for (std::size_t first = 0; first < n; first += window) {
            const std::size_t count = std::min(window, n - first);
            for (std::size_t c = 0; c < spans.size(); ++c)
                spans[c] = std::span<const float>(audio.channels[c].data() + first, count);
            ZUVO_TRY(use(first, spans));
        }
        return {};
    };
    return in;
}

Result<std::optional<Processed>> process(const Audio& audio, const ChainSpec& spec, Role role,
                                         const std::optional<std::string>& key,
                                         const std::optional<std::string>& cache_dir, const CancelToken& cancel) {
    return process_with(audio, spec, role, key, cache_dir, cancel, denoise::carried_runners());
}

// Collects the streamed output of run() in memory. On failure the part already collected is
// dropped with `out`, so a caller sees either whole audio or the error.
Result<std::optional<Processed>> process_with(const Audio& audio, const ChainSpec& spec, Role role,
                                              const std::optional<std::string>& key,
                                              const std::optional<std::string>& cache_dir,
                                              const CancelToken& cancel, const Denoiser& denoiser) {
    Audio out;
    out.rate = audio.rate;
    out.channels.assign(audio.channels.size(), {});
    for (auto& channel : out.channels)
        channel.reserve(audio.frames());
    auto report = run(TrackInput::of(audio), spec, role, key, cache_dir, cancel, denoiser,
                      [&](const float* const* frames, std::size_t count) {
                          for (std::size_t c = 0; c < out.channels.size(); ++c)
                              out.channels[c].insert(out.channels[c].end(), frames[c], frames[c] + count);
                      });
    if (!report)
        return std::move(report).error();
    // Two layers are unwrapped: the outer one holds an error, the inner one is empty when the
    // chain was bypassed.
    if (!*report)
        return std::optional<Processed>{};
    return std::optional<Processed>(Processed{std::move(out), std::move(**report)});
}

Result<std::optional<ChainReport>> run(const TrackInput& input, const ChainSpec& spec, Role role,
                                       const std::optional<std::string>& key,
                                       const std::optional<std::string>& cache_dir, const CancelToken& cancel,
                                       const Denoiser& denoiser, const BlockFn& out) {
    return run(input, spec, role, key, cache_dir, cancel, denoiser, OutputRange{0, input.frames}, out);
}

// Tries the whole result first, then the cleaned audio, then the full computation. Where stages
// must run, they get the track from frame 0 to its end even if only a part is asked for, because
// their state, the measured figures and the stored entry depend on all of it.
Result<std::optional<ChainReport>> run(const TrackInput& input, const ChainSpec& spec, Role role,
                                       const std::optional<std::string>& key,
                                       const std::optional<std::string>& cache_dir, const CancelToken& cancel,
                                       const Denoiser& denoiser, const OutputRange& asked, const BlockFn& out) {
    const ChainSpec e = resolve(spec, role);
    if (!e.enabled || !has_stage(e))
        return std::optional<ChainReport>{};
    // Clamping before subtracting keeps the unsigned arithmetic from wrapping. With 1000 input
    // frames, {900, 500} becomes {900, 100} and {1200, 10} becomes {1000, 0}.
    const std::size_t first = std::min(asked.first, input.frames);
    const OutputRange wanted{first, std::min(asked.count, input.frames - first)};

    const bool cached = key && cache_dir;
    // Made from the resolved settings, so a preset and the same values written out by hand ask for
    // the cache in the same terms.
    const std::string whole_key = cached ? whole_chain_key(*key, e) : std::string();
    if (cached) {
        // The wanted frames are proven before any is handed out. If that fails the code falls
        // through and computes the result as if no entry had been found.
        if (auto hit = find_chain(*cache_dir, whole_key, input.channels, input.frames);
            hit && from_entry(hit->audio, wanted.first, wanted.count, nullptr)) {
            const BlockFn taken = [&](const float* const* frames, std::size_t count) {
                out(frames, count);
                if (input.from_cache)
                    input.from_cache(count);
            };
            // By now `out` may have taken frames that cannot be called back, so a failure of this
            // second read is an error and not a miss.
            if (!from_entry(hit->audio, wanted.first, wanted.count, &taken))
                return EngineError::from_errno(EIO);
            // The stored record describes the run that made it. It is marked as a hit here, and
            // its speed is dropped because no denoising took place this time.
            hit->record.cache_hit = true;
            hit->record.realtime_factor.reset();
            return std::optional<ChainReport>(std::move(hit->record));
        }
    }
    const std::unique_ptr<EntryWriter> whole_entry =
        cached ? EntryWriter::begin(*cache_dir, whole_key, input.channels, input.frames) : nullptr;

    ChainReport report;
    Slice taken(wanted, out, input.channels);
    // The entry gets the full output before the slice cuts it, so asking for a part still stores a
    // whole result. The callback refers to whole_entry and `taken`, which is why both are declared
    // before the stages.
    Stages stages(e, input.channels, [&](const float* const* frames, std::size_t count) {
        if (whole_entry)
            whole_entry->put(frames, count);
        taken(frames, count);
    });
    // Feeds the stages from the input; the cancellation is tested every window.
    const auto feed = [&](const std::function<Status(const float* const*, std::size_t)>& use) -> Status {
        Pointers at(input.channels);
        return input.read(kWindowFrames, [&](std::size_t, std::span<const std::span<const float>> spans) -> Status {
            if (cancel.is_cancelled())
                return EngineError::cancelled();
            for (std::size_t c = 0; c < at.size(); ++c)
                at[c] = spans[c].data();
            // A track without channels has no span to take a length from, so its count is zero.
            return use(at.data(), spans.empty() ? 0 : spans[0].size());
        });
    };

    if (e.clean != CleanMode::Off) {
        const auto dn_key = cached ? std::optional<std::string>(denoise_key(*key, e)) : std::nullopt;
        std::optional<FoundEntry<DenoiseMeta>> hit;
        if (dn_key)
            hit = find_denoise(*cache_dir, *dn_key, input.channels, input.frames);
        // Unlike the whole result, this entry is proven for all frames, not just the wanted ones:
        // the stages after it carry state and must be fed from the start.
        if (hit && from_entry(hit->audio, 0, input.frames, nullptr)) {
            report.stages.push_back(stage("clean", hit->record.params, hit->record.delay));
            const BlockFn push = [&](const float* const* frames, std::size_t count) {
                stages.push(frames, count);
                if (input.from_cache)
                    input.from_cache(count);
            };
            if (!from_entry(hit->audio, 0, input.frames, &push))
                return EngineError::from_errno(EIO);
        } else {
            // On a miss, the cleaned audio goes two ways as it is made: into its own entry and on
            // to the later stages.
            const std::unique_ptr<EntryWriter> dn_entry =
                dn_key ? EntryWriter::begin(*cache_dir, *dn_key, input.channels, input.frames) : nullptr;
            auto cleaner = denoise::DenoiseStream::make(
                input.rate, input.channels, input.frames,
                denoise::attenuation_limit_db(e.clean, e.clean_atten_db).value_or(0.0f), denoiser,
                [&](const float* const* frames, std::size_t count) {
                    if (dn_entry)
                        dn_entry->put(frames, count);
                    stages.push(frames, count);
                });
            if (!cleaner)
                return std::move(cleaner).error();
            denoise::DenoiseStream& dn = **cleaner;
            ZUVO_TRY(feed([&](const float* const* frames, std::size_t count) { return dn.push(frames, count, cancel); }));
            // Flushes the frames the model's hops still hold, so it must come before the entry is
            // committed and the delay is read.
            ZUVO_TRY(dn.finish(cancel));
            JsonValue params = clean_params(e);
            // Committed before the later stages finish, so the costly cleaned audio can be reused
            // even if they fail or their settings change. `params` is copied here and only moved
            // away on the next step.
            if (dn_entry)
                dn_entry->commit_denoise(DenoiseMeta{dn.delay_samples(), dn.realtime_factor(), params});
            report.stages.push_back(stage("clean", std::move(params), dn.delay_samples()));
            report.realtime_factor = dn.realtime_factor();
        }
        // back() is the clean stage, the only one in the report so far; peak control's look-ahead
        // is added to this total below.
        report.total_latency_samples = report.stages.back().latency_samples;
        report.model = std::string(kModelText);
    } else {
        ZUVO_TRY(feed([&](const float* const* frames, std::size_t count) -> Status {
            stages.push(frames, count);
            return {};
        }));
    }

    // A last look before the tail is flushed, so that a job cancelled by now stores no whole
    // result.
    if (cancel.is_cancelled())
        return EngineError::cancelled();
    stages.finish();

    // The stages after the clean one, with what the audio made of them.
    for (StageReport& s : planned_stages(e)) {
        // Already in the report with its real latency, which the plan does not have.
        if (s.name == "clean")
            continue;
        // The compressor exists whenever the plan names it, as both follow the same setting. With
        // no input frames the reduction is given as zero without asking it.
        if (s.name == "compressor")
            s.params.set(kMeasured,
                         round_centi(input.frames > 0 ? stages.compressor()->max_reduction_db() : 0.0));
        if (s.name == "peak_control") {
            // Valid only after stages.finish(), which has put the last held frames through peak
            // control.
            const dsp::LimitGr limited = stages.peak()->result();
            s.params.set(kMeasured, round_centi(limited.max_reduction_db));
            s.latency_samples = limited.lookahead_samples;
            report.total_latency_samples += limited.lookahead_samples;
        }
        // Sorted again because the measured figure was added after the plan had sorted its
        // members.
        s.params.sort_members();
        report.stages.push_back(std::move(s));
    }

    // The test covers the whole output, not just the wanted part, and comes before the commit, so
    // a result with NaN or infinity is never stored as a finished chain. The caller may already
    // have received those frames.
    if (!stages.finite())
        return EngineError::make(ErrorCode::E_RESAMPLE, "valori non-finite după lanț");
    report.peak_after = stages.peak_after();
    // Comes last because the record must be complete: a later hit returns it as its report.
    if (whole_entry)
        whole_entry->commit_chain(report);
    return std::optional<ChainReport>(std::move(report));
}

} // namespace zuvo::chain
