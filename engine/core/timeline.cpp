#include "core/timeline.h"

#include "core/clip_buffer.h"
#include "core/master.h"
#include "core/master_work.h"
#include "core/parallel.h"
#include "core/placement.h"
#include "core/render_limits.h"
#include "core/render_plan.h"
#include "core/render_work.h"
#include "core/track_loading.h"
#include "core/workers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <new>
#include <stdexcept>
#include <string>

namespace zuvo {

namespace {

// Timeline arithmetic is done in 128 bits: a 64-bit position plus a 64-bit
// length cannot overflow it.
using Wide = __int128;

// Frames handed to the placement at a time from a kept track.
constexpr std::size_t kPlaceWindowFrames = std::size_t{1} << 20;
// Frames of the master bus's buses and of the stems made again that are
// worked between two looks at the cancel: each frame is made alone, so
// the runs never change a sample.
constexpr std::size_t kLookRunFrames = std::size_t{1} << 18;

struct Interval {
    std::int64_t start = 0;
    std::uint64_t length = 0;
    bool defaulted_to_union = false;
};

// Memory refused the interval's buffers after all.
EngineError too_long(std::uint64_t length) {
    EngineError error = EngineError::make(ErrorCode::E_INTERVAL, "interval prea lung: " + std::to_string(length) +
                                                                     " eșantioane nu încap în memorie");
    error.reason = ErrorReason::TooLong;
    return error;
}

// Two empty channels with room for `length` samples each, in huge pages
// where the kernel has them: a clip's worth of fresh memory faulted in page
// by page costs more than the work done on it.
Audio stereo_room(std::uint64_t length) {
    Audio audio;
    audio.rate = kProjectRate;
    audio.channels.resize(2);
    for (auto& channel : audio.channels)
        channel = clip_buffer(0, static_cast<std::size_t>(length));
    return audio;
}

// Told of frames as they are done (placed, or of fresh memory), a run at a
// time.
using PlacedFn = std::function<void(std::size_t frames)>;

// Two channels of `length` samples of silence, made a window at a time
// with each window told to `touched`: fresh pages cost their faults (and
// whatever the kernel does to find them), which is time a bar must see.
// Stops, cancelled, once `stop` says so.
Result<Audio> stereo_silence(std::uint64_t length, const PlacedFn& touched = {},
                             const std::function<bool()>& stop = {}) {
    try {
        Audio audio = stereo_room(length);
        const auto n = static_cast<std::size_t>(length);
        for (std::size_t at = 0; at < n;) {
            if (stop && stop())
                return EngineError::cancelled();
            const std::size_t step = std::min(kPlaceWindowFrames, n - at);
            for (auto& channel : audio.channels)
                channel.resize(at + step);
            at += step;
            if (touched)
                touched(step);
        }
        return audio;
    } catch (const std::bad_alloc&) {
        return too_long(length);
    } catch (const std::length_error&) {
        return too_long(length);
    }
}


// The frames of a track of `n` frames placed at `p` that fall in [S, E).
Wide placed_part(Wide p, Wide n, Wide S, Wide E) {
    const Wide from = std::max(p, S), to = std::min(p + n, E);
    return to > from ? to - from : 0;
}

Result<Interval> choose_interval(const RenderRequest& request, const std::vector<Loaded>& loaded) {
    std::vector<std::uint64_t> lengths;
    lengths.reserve(loaded.size());
    for (const Loaded& item : loaded)
        lengths.push_back(item.frames());
    auto bounds = interval_bounds(request, lengths);
    if (!bounds)
        return std::move(bounds).error();
    ZUVO_TRY(check_timeline(request, lengths));
    const auto [start, end] = *bounds;
    return Interval{static_cast<std::int64_t>(start), static_cast<std::uint64_t>(end - start),
                    !request.interval_start.has_value()};
}

// The mix begun with the first track placed: silence plus the track, made
// in one pass over fresh memory rather than cleared first and added to.
// `touched` is told of the frames of fresh memory taken as it goes. The
// cancel is looked at every window ("place").
Result<Audio> mix_starting_with(const PlacedTrack& where, float gain, std::uint64_t length, const PlacedFn& placed,
                                const PlacedFn& touched, const CancelToken& cancel) {
    constexpr std::size_t kBlock = 16384;
    // Silence up to `end`, a window at a time.
    bool stopped = false;
    const auto silence_to = [&](Audio& mix, std::size_t end) {
        for (std::size_t at = mix.frames(); at < end && !stopped;) {
            if ((stopped = cancel.is_cancelled("place")))
                break;
            const std::size_t n = std::min(kPlaceWindowFrames, end - at);
            for (auto& channel : mix.channels)
                channel.resize(at + n);
            at += n;
            touched(n);
        }
    };
    try {
        Audio mix = stereo_room(length);
        silence_to(mix, where.count > 0 ? where.dst : static_cast<std::size_t>(length));
        if (where.count > 0) {
            const float sides[2] = {where.left_gain, where.right_gain};
            std::vector<float> block(kBlock);
            const bool read = where.audio->read(
                where.src, where.count, kPlaceWindowFrames,
                [&](std::size_t, std::span<const std::span<const float>> channels) {
                    if (stopped || (stopped = cancel.is_cancelled("place")))
                        return;
                    for (std::size_t c = 0; c < 2; ++c) {
                        const std::span<const float> in = channels[channels.size() > 1 ? c : 0];
                        for (std::size_t at = 0; at < in.size(); at += kBlock) {
                            const std::size_t n = std::min(kBlock, in.size() - at);
                            std::fill(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
                            place_side(nullptr, in.data() + at, gain, sides[c], n, block.data());
                            mix.channels[c].insert(mix.channels[c].end(), block.begin(),
                                                   block.begin() + static_cast<std::ptrdiff_t>(n));
                        }
                    }
                    placed(channels[0].size());
                    touched(channels[0].size());
                });
            if (!read)
                return EngineError::from_errno(errno);
            silence_to(mix, static_cast<std::size_t>(length));
        }
        if (stopped)
            return EngineError::cancelled();
        return mix;
    } catch (const std::bad_alloc&) {
        return too_long(length);
    } catch (const std::length_error&) {
        return too_long(length);
    }
}

// Places the track with `gain` into `stem` and/or `mix`, from its kept audio
// when it has one, else from `audio`, telling `placed` as it goes; with
// `cancel`, looked at every window of kept audio ("place").
Status place_track(const PlacedTrack& where, const Audio& audio, float gain, Audio* stem, Audio* mix,
                   const PlacedFn& placed = [](std::size_t) {}, const CancelToken* cancel = nullptr) {
    if (where.count == 0)
        return {};
    if (!where.audio) {
        if (stem) {
            place(*stem, audio, gain, where.left_gain, where.right_gain, where.dst, where.src, where.count, mix);
        } else {
            for (std::size_t c = 0; c < 2; ++c)
                place_side(nullptr, audio.channels[audio.channels.size() > 1 ? c : 0].data() + where.src, gain,
                           c == 0 ? where.left_gain : where.right_gain, where.count,
                           mix->channels[c].data() + where.dst);
        }
        placed(where.count);
        return {};
    }
    const float sides[2] = {where.left_gain, where.right_gain};
    bool stopped = false;
    const bool read = where.audio->read(
        where.src, where.count, kPlaceWindowFrames,
        [&](std::size_t offset, std::span<const std::span<const float>> channels) {
            if (stopped || (stopped = is_cancelled(cancel, "place")))
                return;
            const std::size_t at = where.dst + offset;
            for (std::size_t c = 0; c < 2; ++c)
                place_side(stem ? stem->channels[c].data() + at : nullptr,
                           channels[channels.size() > 1 ? c : 0].data(), gain, sides[c], channels[0].size(),
                           mix ? mix->channels[c].data() + at : nullptr);
            placed(channels[0].size());
        });
    if (!read)
        return EngineError::from_errno(errno);
    if (stopped)
        return EngineError::cancelled();
    return {};
}

std::string signed_3(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%+.3f", value);
    return text;
}

// The frames of [a, b) that `track` covers, [from, to); empty at b when it
// covers none.
struct Covered {
    std::size_t from, to;
};

Covered covered(const PlacedTrack& track, std::size_t a, std::size_t b) {
    if (track.count == 0)
        return {b, b};
    return {std::clamp(track.dst, a, b), std::clamp(track.dst + track.count, a, b)};
}

// Adds frames [a, b) of the track's stem to `bus` the way a stem made whole,
// multiplied by its balance gain and then by `curve` where given, and summed
// would be: outside the track its zeros are multiplied too.
Status add_stem(const PlacedTrack& where, float gain, const std::optional<float>& balance, const float* curve,
                master::Channels& bus, std::size_t a, std::size_t b) {
    const bool scaled = balance || curve;
    const Covered span = covered(where, a, b);
    const std::size_t from = span.from, to = span.to;
    if (scaled) {
        const auto zeros = [&](std::size_t first, std::size_t last) {
            for (auto& channel : bus)
                for (std::size_t k = first; k < last; ++k) {
                    float v = 0.0f;
                    if (balance)
                        v *= *balance;
                    if (curve)
                        v *= curve[k];
                    channel[k] += v;
                }
        };
        zeros(a, from);
        zeros(to, b);
    }
    if (from == to)
        return {};
    const float sides[2] = {where.left_gain, where.right_gain};
    std::vector<float> block(scaled ? std::min(kPlaceWindowFrames, to - from) : 0);
    const bool read = where.audio->read(
        where.src + (from - where.dst), to - from, kPlaceWindowFrames,
        [&](std::size_t offset, std::span<const std::span<const float>> channels) {
            const std::size_t at = from + offset, count = channels[0].size();
            for (std::size_t c = 0; c < 2; ++c) {
                const float* in = channels[channels.size() > 1 ? c : 0].data();
                float* sum = bus[c].data() + at;
                if (!scaled) {
                    place_side(nullptr, in, gain, sides[c], count, sum);
                    continue;
                }
                place_side(block.data(), in, gain, sides[c], count, nullptr);
                for (std::size_t k = 0; k < count; ++k) {
                    float v = block[k];
                    if (balance)
                        v *= *balance;
                    if (curve)
                        v *= curve[at + k];
                    sum[k] += v;
                }
            }
        });
    if (!read)
        return EngineError::from_errno(errno);
    return {};
}

// The master bus over the stems in memory, changed in place; hands back the
// new mix.
Result<MasterReport> run_master_bus(const MasterSpec& spec, const std::vector<Role>& roles, Stems& stems, Audio& mix,
                                    const CancelToken& cancel, const WorkFn& work) {
    auto out = master::apply(spec, roles, stems, cancel, work);
    if (!out)
        return std::move(out).error();
    mix.channels = std::move(out->mix);
    return std::move(out->report);
}

// The master bus over placed tracks: their stems are made again for every
// bus it measures, and what it did to them is kept in `output`.
Result<MasterReport> run_master_placed(const MasterSpec& spec, const std::vector<Role>& roles, RenderOutput& output,
                                       const CancelToken& cancel, const std::optional<std::filesystem::path>& dir,
                                       const WorkFn& work) {
    const master::SumStems sum = [&](master::Channels& bus, const std::vector<bool>& take,
                                     const master::StemScale& scale) -> Status {
        // Runs of frames on every thread: each frame adds the stems in
        // request order, whatever the runs. A cancel is looked at each run.
        const std::size_t n = bus.empty() ? 0 : bus.front().size();
        const std::size_t runs = (n + kLookRunFrames - 1) / kLookRunFrames;
        std::vector<Status> made(runs);
        parallel_for(runs, [&](std::size_t run) {
            if (cancel.is_cancelled("bus")) {
                made[run] = EngineError::cancelled();
                return;
            }
            const std::size_t a = run * kLookRunFrames, b = std::min(n, a + kLookRunFrames);
            for (auto& channel : bus)
                std::fill(channel.begin() + static_cast<std::ptrdiff_t>(a),
                          channel.begin() + static_cast<std::ptrdiff_t>(b), 0.0f);
            for (std::size_t i = 0; i < output.placed.size() && made[run]; ++i) {
                if (!take[i])
                    continue;
                const PlacedTrack& where = output.placed[i];
                const float* curve = scale.ducked[i] ? scale.curve.data() : nullptr;
                made[run] = add_stem(where, where.muted ? 0.0f : where.gain, scale.balance[i], curve, bus, a, b);
            }
        });
        for (Status& status : made)
            ZUVO_TRY(status);
        return {};
    };
    auto out = master::apply_placed(spec, roles, output.mix.channels, sum, cancel, dir, work);
    if (!out)
        return std::move(out).error();
    output.stem_gains = std::move(out->gains);
    return std::move(out->report);
}

} // namespace

Result<RenderOutput> render(const RenderRequest& request, const CancelToken& cancel, const ProgressFn& progress,
                            const RenderOptions& options) {
    return render(RenderPlan::make(request), cancel, progress, options);
}

Result<RenderOutput> render(const RenderPlan& plan, const CancelToken& cancel, const ProgressFn& progress,
                            const RenderOptions& options) {
    const RenderRequest& request = plan.request();
    if (request.contract != kContractTag)
        return EngineError::make(ErrorCode::E_SPEC, "contract necunoscut: " + request.contract + " (așteptat " +
                                                        std::string(kContractTag) + ")");
    if (request.tracks.empty())
        return EngineError::make(ErrorCode::E_SPEC, "nicio pistă");
    const std::size_t count = request.tracks.size();
    progress(ProgressStarted{count});

    // The percents count the work planned for the whole render. With
    // outputs, the tracks kept in files are let go before the end too.
    const std::optional<OutputKinds> outputs =
        options.outputs.write ? std::optional(options.outputs.kinds) : std::nullopt;
    const bool kept = options.spill_dir.has_value();
    const std::size_t workers = options.workers > 0 ? options.workers : usable_cores();
    RenderMeter meter(progress, options.costs, options.clock);
    const WorkFn work = meter.work();
    work.did(Work());
    // The sources' fingerprints name the cache's entries: until they are
    // made, the loading is foreseen by the entries the cache holds.
    const FingerprintWork fingerprints(plan, parallel_threads(), options.costs);
    PlannedWork planned = plan_work(plan, workers, kept, outputs, options.costs, !fingerprints.empty());
    meter.replan(Work(WorkKind::Hash, fingerprints.units()) + planned.work());
    meter.tell(ProgressPlanned{meter.seconds_left(), options.original_seconds});
    if (!fingerprints.empty()) {
        fingerprints.make(plan, work);
        planned = plan_work(plan, workers, kept, outputs, options.costs);
        meter.replan(planned.work());
    }
    LoadMeter loading(planned.loading, work);
    auto tracks = load_tracks(
        plan, loading, cancel, [&meter](const Progress& event) { meter.tell(event); },
        {workers, options.spill_dir, options.prepare_model});
    if (!tracks)
        return std::move(tracks).error();
    std::vector<Loaded> loaded = std::move(*tracks);

    auto chosen = choose_interval(request, loaded);
    if (!chosen)
        return std::move(chosen).error();
    const Interval interval = *chosen;
    const Wide S = interval.start, L = interval.length, E = S + L;
    // Stems made on demand need the mix and one stem at a time in memory;
    // the master bus holds two gains per frame besides.
    const bool stems_on_demand = options.spill_dir.has_value();
    const bool mastered = request.master && request.master->enabled;
    ZUVO_TRY(check_fits(interval.length, mix_buffers(request, stems_on_demand), physical_memory_bytes()));

    RenderOutput out;
    RenderReport& report = out.report;
    report.interval_start = interval.start;
    report.interval_samples = interval.length;
    report.interval_defaulted_to_union = interval.defaulted_to_union;
    report.duration_seconds = static_cast<double>(interval.length) / 48000.0;
    // Fresh memory over the interval, for the mix or a stem.
    const PlacedFn fresh = [&work](std::size_t frames) {
        work.did(WorkKind::Fresh, static_cast<double>(frames));
    };
    if (!stems_on_demand) {
        auto mix = stereo_silence(interval.length, fresh);
        if (!mix)
            return std::move(mix).error();
        out.mix = std::move(*mix);
    }
    std::vector<std::uint64_t> placed_frames;
    for (std::size_t i = 0; i < count; ++i)
        placed_frames.push_back(static_cast<std::uint64_t>(
            placed_part(request.tracks[i].start_sample, loaded[i].frames(), S, E)));
    std::vector<std::uint64_t> kept_frames;
    for (const Loaded& item : loaded)
        kept_frames.push_back(item.kept ? item.frames() : 0);
    meter.replan(rest_work(request, placed_frames, interval.length, outputs, kept) +
                 (outputs && kept ? release_work(kept_frames) : Work()));

    for (std::size_t i = 0; i < count; ++i) {
        const TrackSpec& track = request.tracks[i];
        Loaded& item = loaded[i];
        if (cancel.is_cancelled())
            return EngineError::cancelled();
        meter.tell(ProgressTrack{i, track.id, "place"});

        const Wide p = track.start_sample;
        const Wide n = item.frames();
        const Wide head = std::clamp<Wide>(S - p, 0, n);
        const Wide tail = std::clamp<Wide>(p + n - E, 0, n);
        const Wide from = std::max(p, S);
        const Wide placed = placed_frames[i];

        const float g = std::pow(10.0f, track.gain_db / 20.0f);
        const float effective = track.mute ? 0.0f : g;
        const auto [left, right] = pan_gains(track.pan);

        const auto dst = static_cast<std::size_t>(from - S), src = static_cast<std::size_t>(from - p);
        const PlacedTrack where{track.id, item.kept, g,   track.mute, left, right,
                                dst,      src,       static_cast<std::size_t>(placed)};
        const PlacedFn told = [&work](std::size_t frames) {
            work.did(WorkKind::Place, static_cast<double>(frames));
        };
        std::optional<Audio> stem;
        if (stems_on_demand && i == 0) {
            auto mix = mix_starting_with(where, effective, interval.length, told, fresh, cancel);
            if (!mix)
                return std::move(mix).error();
            out.mix = std::move(*mix);
            out.placed.push_back(where);
        } else if (stems_on_demand) {
            ZUVO_TRY(place_track(where, item.audio, effective, nullptr, &out.mix, told, &cancel));
            out.placed.push_back(where);
        } else {
            auto made = stereo_silence(interval.length, fresh);
            if (!made)
                return std::move(made).error();
            ZUVO_TRY(place_track(where, item.audio, effective, &*made, &out.mix, told));
            stem = std::move(*made);
            if (track.mute) {
                auto copy = stereo_silence(interval.length, fresh);
                if (!copy)
                    return std::move(copy).error();
                ZUVO_TRY(place_track(where, item.audio, g, &*copy, nullptr));
                out.muted.emplace_back(track.id, std::move(*copy));
            }
        }

        if (head != 0 || tail != 0)
            report.warnings.push_back("pista " + track.id + ": " + std::to_string(static_cast<std::uint64_t>(head)) +
                                      " eșantioane înainte și " + std::to_string(static_cast<std::uint64_t>(tail)) +
                                      " după interval nu intră în mix");
        if (placed == 0)
            report.warnings.push_back("pista " + track.id + ": nu se suprapune cu intervalul");
        if (item.length_adjust >= 2 || item.length_adjust <= -2)
            report.warnings.push_back("pista " + track.id + ": ajustare de lungime neașteptată (" +
                                      std::to_string(item.length_adjust) + " eșantioane)");
        if (!item.within_target)
            report.warnings.push_back("pista " + track.id + ": eroare de aliniere la conversie " +
                                      signed_3(item.residual) + " eșantioane (peste ținta de calibrare)");

        TrackReport t;
        t.id = track.id;
        t.role = track.role;
        t.source_rate = item.source_rate;
        t.source_channels = item.source_channels;
        t.source_channel = track.channel;
        t.source_channel_r = track.channel_r;
        t.source_frames = item.source_frames;
        t.resampled_frames = static_cast<std::uint64_t>(n);
        t.resampler_delay_compensated = item.delay_compensated;
        t.length_adjust = item.length_adjust;
        t.alignment_residual_samples = item.residual;
        t.placed_at = track.start_sample;
        t.clipped_head = static_cast<std::uint64_t>(head);
        t.clipped_tail = static_cast<std::uint64_t>(tail);
        t.padded_silence = static_cast<std::uint64_t>(L - placed);
        t.fade_in = item.fade_in;
        t.fade_out = item.fade_out;
        t.chain = std::move(item.chain);
        report.tracks.push_back(std::move(t));
        if (stem)
            out.stems.emplace_back(track.id, std::move(*stem));
        // Placed: its memory is no longer needed, and a kept track lives on
        // in `out.placed` alone.
        item.audio = Audio{};
        item.kept.reset();
    }

    if (!all_finite(out.mix.channels))
        return EngineError::make(ErrorCode::E_RESAMPLE, "valori non-finite în mix");
    work.did(WorkKind::Scale, static_cast<double>(interval.length));

    if (mastered) {
        meter.tell(ProgressTrack{count, "master", "master"});
        std::vector<Role> roles;
        for (const auto& track : request.tracks)
            roles.push_back(track.role);
        auto master = stems_on_demand
                          ? run_master_placed(*request.master, roles, out, cancel, options.spill_dir, work)
                          : run_master_bus(*request.master, roles, out.stems, out.mix, cancel, work);
        if (!master)
            return std::move(master).error();
        for (const auto& channel : out.mix.channels)
            if (channel.size() != interval.length)
                return EngineError::make(ErrorCode::E_RESAMPLE, "lungimea mixului s-a schimbat în master");
        for (const auto& warning : master->warnings)
            report.warnings.push_back("master: " + warning);
        report.master = std::move(*master);
    }

    // The master bus has just measured its output, which is now the mix.
    report.mix_levels =
        report.master ? report.master->after : master::measured_levels(out.mix.channels, work, &cancel);
    if (cancel.is_cancelled())
        return EngineError::cancelled();
    if (options.outputs.write) {
        ZUVO_TRY(options.outputs.write(out, work));
        // Closing a kept track's file gives its room back, which takes a
        // while: it is done before the end, and the result keeps its report
        // and mix.
        for (PlacedTrack& track : out.placed) {
            const std::size_t frames = track.audio ? track.audio->frames() : 0;
            track.audio.reset();
            work.did(WorkKind::Release, static_cast<double>(frames));
        }
        out.placed.clear();
        out.stem_gains.reset();
        out.stems.clear();
        out.muted.clear();
    }
    meter.finish();
    meter.tell(ProgressFinished{interval.length});
    return out;
}

Status for_each_stem(const RenderOutput& output, bool audible, const StemFn& use) {
    return for_each_stem_kind(output, !audible, audible,
                              [&](const std::string& id, const Audio& stem, StemKind) {
                                  return use(id, stem);
                              });
}

Status for_each_stem_kind(const RenderOutput& output, bool silent, bool audible, const StemKindFn& use,
                          const WorkFn& made_work, const OutputGate* gate) {
    if (output.placed.empty()) {
        for (const auto& [id, written] : output.stems) {
            const auto copy = std::find_if(output.muted.begin(), output.muted.end(),
                                           [&](const auto& m) { return m.first == id; });
            if (copy == output.muted.end()) {
                if (silent || audible)
                    ZUVO_TRY(use(id, written, StemKind::Both));
                continue;
            }
            if (silent)
                ZUVO_TRY(use(id, written, StemKind::Silent));
            if (audible)
                ZUVO_TRY(use(id, copy->second, StemKind::Audible));
        }
        return {};
    }
    // One buffer for every stem: a stem covers its placed range whole, so
    // only the rest is cleared for the next one, and no fresh pages are
    // touched after the first.
    std::optional<Audio> stem;
    // Makes in `stem` the stem of `track` from `source`, placed at a gain of
    // 0 when `quiet`, with the master bus's gains when `gained`.
    const auto make = [&](const PlacedTrack& track, const PlacedTrack& source, bool quiet, bool gained) -> Status {
        const bool fresh = !stem;
        if (!stem) {
            Status open;
            auto made = stereo_silence(
                output.report.interval_samples,
                [&](std::size_t frames) { made_work.did(WorkKind::Fresh, static_cast<double>(frames)); },
                [&] { return !(open = check_gate(gate, "stem")); });
            ZUVO_TRY(open);
            if (!made)
                return std::move(made).error();
            stem = std::move(*made);
        }
        // Runs of frames on every thread, each made whole on its own.
        const std::size_t n = output.report.interval_samples;
        const std::size_t runs = (n + kLookRunFrames - 1) / kLookRunFrames;
        std::vector<Status> made(runs);
        parallel_for(runs, [&](std::size_t run) {
            if (made[run] = check_gate(gate, "stem"); !made[run])
                return;
            const std::size_t a = run * kLookRunFrames, b = std::min(n, a + kLookRunFrames);
            const Covered span = covered(source, a, b);
            const std::size_t from = span.from, to = span.to;
            if (!fresh) {
                for (auto& channel : stem->channels) {
                    std::fill(channel.begin() + static_cast<std::ptrdiff_t>(a),
                              channel.begin() + static_cast<std::ptrdiff_t>(from), 0.0f);
                    std::fill(channel.begin() + static_cast<std::ptrdiff_t>(to),
                              channel.begin() + static_cast<std::ptrdiff_t>(b), 0.0f);
                }
            }
            PlacedTrack part = source;
            part.src = source.src + (from - std::min(from, source.dst));
            part.dst = from;
            part.count = to - from;
            made[run] = place_track(part, Audio{}, quiet ? 0.0f : source.gain, &*stem, nullptr);
            if (made[run] && gained)
                made[run] = master::apply_gains(*output.stem_gains,
                                                static_cast<std::size_t>(&track - output.placed.data()),
                                                stem->channels, a, b);
            // The bus's gains are counted on every stem of a render with
            // them, as they are planned.
            const auto frames = static_cast<double>(b - a);
            Work work(WorkKind::Remake, static_cast<double>(part.count));
            work[WorkKind::Clear] = fresh ? 0.0 : frames;
            work[WorkKind::Gains] = output.stem_gains ? frames : 0.0;
            made_work.did(work);
        });
        for (Status& status : made)
            ZUVO_TRY(status);
        return {};
    };
    const bool gains = output.stem_gains.has_value();
    for (const PlacedTrack& track : output.placed) {
        const auto copy = std::find_if(output.placed.begin(), output.placed.end(),
                                       [&](const PlacedTrack& t) { return t.id == track.id && t.muted; });
        const PlacedTrack& heard = copy != output.placed.end() ? *copy : track;
        if (&heard == &track && !track.muted) {
            if (silent || audible) {
                ZUVO_TRY(make(track, track, false, gains));
                ZUVO_TRY(use(track.id, *stem, StemKind::Both));
            }
            continue;
        }
        // A muted track is silent in its stem; what it would contribute is
        // its stem before the master bus.
        if (silent) {
            ZUVO_TRY(make(track, track, track.muted, gains));
            ZUVO_TRY(use(track.id, *stem, StemKind::Silent));
        }
        if (audible) {
            ZUVO_TRY(make(track, heard, false, gains && !heard.muted));
            ZUVO_TRY(use(track.id, *stem, StemKind::Audible));
        }
    }
    return {};
}

std::vector<std::string> muted_ids(const RenderOutput& output) {
    std::vector<std::string> ids;
    for (const auto& [id, audio] : output.muted)
        ids.push_back(id);
    for (const PlacedTrack& track : output.placed)
        if (track.muted)
            ids.push_back(track.id);
    return ids;
}

} // namespace zuvo
