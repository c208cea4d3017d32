/*
 * Reduces audio to the lowest and highest value per bin and wraps the result as JSON. Both kinds
 * of table come from the same bin loop: render_table() feeds it a render's mix and stems, while
 * view_peaks() loads, trims and fades the sources, settles the interval, then places one track at
 * a time into a stereo buffer that covers just its overlap. The loop is told where such a buffer
 * lies, so its bins still line up with the whole interval. The entry points that return a Result
 * check the bin count before they touch audio.
 */
#include "core/peaks.h"

#include "core/parallel.h"
#include "core/placement.h"
#include "core/source.h"
#include "core/timeline.h"
#include "core/wave.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace zuvo {
namespace peaks {
namespace {

// Rounds b * length / bins down, with the product in 128 bits because two 64-bit factors can
// overflow 64. The end of one bin is the start of the next, so no frame is skipped: 10 frames in 4
// bins have the edges 0, 2, 5, 7 and 10.
std::uint64_t bin_edge(std::uint64_t b, std::uint64_t length, std::uint64_t bins) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(b) * length / bins);
}

} // namespace

std::vector<Pair> minmax(const Channels& channels, std::uint64_t bins) {
    return minmax_window(channels, channels.empty() ? 0 : channels[0].size(), bins, 0);
}

std::vector<Pair> minmax_window(const Channels& channels, std::uint64_t length, std::uint64_t bins,
                                std::uint64_t offset) {
    std::vector<Pair> out;
    if (channels.empty() || bins == 0 || length == 0) return out;
    // The first channel sets the held length for all, so no other may be shorter.
    const std::uint64_t held = channels[0].size();
    // Sized before the jobs start: each run then writes only its own elements and needs no lock.
    out.resize(bins);
    // Runs of bins on every thread; each bin is worked out alone.
    constexpr std::uint64_t kRuns = 64;
    const std::uint64_t runs = std::min(bins, kRuns);
    parallel_for(runs, [&](std::size_t run) {
        // One run ends where the next begins, so each bin falls to exactly one run: of 1200 bins
        // in 64 runs, run 0 takes bins 0 to 17 and run 1 takes 18 to 36.
        for (std::uint64_t b = bins * run / runs; b < bins * (run + 1) / runs; ++b) {
            const std::uint64_t start = bin_edge(b, length, bins);
            std::uint64_t end = bin_edge(b + 1, length, bins);
            // With more bins than frames, edges can coincide; such a bin takes the frame at its
            // start instead of none. For 3 frames in 8 bins, bins 0 to 2 all show frame 0.
            if (end <= start) end = start + 1;
            end = std::min(end, length);
            // Frames outside the held range are zero, which the pair starts at.
            const std::uint64_t from = std::max(start, offset), to = std::min(end, offset + held);
            float lo = 0.0f, hi = 0.0f;
            for (const auto& ch : channels) {
                for (std::uint64_t k = from; k < to; ++k) {
                    const float v = ch[k - offset];
                    // Both comparisons are false for NaN, which is how such a sample drops out.
                    if (v < lo) lo = v;
                    if (v > hi) hi = v;
                }
            }
            out[b] = {lo, hi};
        }
    });
    return out;
}

JsonValue table_json(const std::vector<Pair>& pairs) {
    JsonArray table;
    table.reserve(pairs.size());
    for (const Pair& p : pairs) table.push_back(JsonArray{double(p[0]), double(p[1])});
    return table;
}

// kMaxBins itself passes, and so does 0, which leads to empty tables.
Status check_bins(std::uint64_t bins) {
    if (bins > kMaxBins)
        return EngineError::make(ErrorCode::E_SPEC, "prea multe coloane în tabelul de vârfuri: " +
                                                        std::to_string(bins) + " (cel mult " +
                                                        std::to_string(kMaxBins) + ")");
    return {};
}

Result<JsonValue> render_table(const RenderOutput& output, std::uint64_t bins) {
    ZUVO_TRY(check_bins(bins));
    std::map<std::string, JsonValue> tracks;
    ZUVO_TRY(for_each_stem(output, true, [&](const std::string& id, const Audio& audio) -> Status {
        tracks[id] = table_json(minmax(audio.channels, bins));
        return {};
    }));
    return render_table(output, bins, std::move(tracks));
}

// Does not check `bins`, which must be the count the given tables were made with: it is written
// beside them and used for the mix.
JsonValue render_table(const RenderOutput& output, std::uint64_t bins, std::map<std::string, JsonValue> tracks) {
    JsonValue muted = JsonValue::array();
    for (const std::string& id : muted_ids(output)) muted.push(id);
    JsonValue table = JsonValue::object();
    table.set("bins", bins);
    table.set("contract", kContractTag);
    table.set("interval_samples", output.report.interval_samples);
    table.set("interval_start", output.report.interval_start);
    table.set("mix", table_json(minmax(output.mix.channels, bins)));
    table.set("muted", std::move(muted));
    JsonValue by_id = JsonValue::object();
    for (auto& [id, t] : tracks) by_id.set(id, std::move(t));
    table.set("tracks", std::move(by_id));
    return table;
}

} // namespace peaks

Result<JsonValue> view_peaks(const RenderRequest& request, std::uint64_t bins, const CancelToken& cancel) {
    using Wide = __int128;
    if (request.tracks.empty()) return EngineError::make(ErrorCode::E_SPEC, "nicio pistă");
    ZUVO_TRY(peaks::check_bins(bins));
    auto sources = SelCache::make(request.tracks, cancel);
    ZUVO_TRY(sources);

    std::vector<Audio> placed_sources;
    for (std::size_t i = 0; i < request.tracks.size(); ++i) {
        const TrackSpec& track = request.tracks[i];
        if (cancel.is_cancelled()) return EngineError::cancelled();
        auto audio = load_trimmed_source(*sources, i, track);
        ZUVO_TRY(audio);
        // Fades follow the trim, so they shape the ends of the part that is kept.
        apply_fades(*audio, track.fade_in, track.fade_out);
        placed_sources.push_back(std::move(*audio));
    }
    *sources = SelCache{};

    // The interval as the render takes it: given whole, or the union.
    std::vector<std::uint64_t> lengths;
    for (const Audio& audio : placed_sources) lengths.push_back(audio.frames());
    auto bounds = interval_bounds(request, lengths);
    ZUVO_TRY(bounds);
    const auto [start, end] = *bounds;
    // Tracks placed far apart can span more than 64 bits hold, and the cast below would wrap.
    if (end - start > Wide(UINT64_MAX))
        return EngineError::make(ErrorCode::E_INTERVAL, "interval prea lung");
    const std::uint64_t length = static_cast<std::uint64_t>(end - start);

    // Each track's stereo buffer is zero outside its placed range, so only
    // that range is built.
    std::map<std::string, JsonValue> tables;
    for (std::size_t i = 0; i < request.tracks.size(); ++i) {
        const TrackSpec& track = request.tracks[i];
        const Audio& source = placed_sources[i];
        const Wide p = track.start_sample, n = Wide(source.frames());
        // The overlap of track and interval. A track at 100 with 50 frames in an interval from 120
        // to 200 gives from 120, to 150, count 30 and src 20; were the interval to start at 80,
        // src would be 0 and the offset below 20.
        const Wide from = std::max(p, start), to = std::min(p + n, end);
        const std::size_t count = to > from ? static_cast<std::size_t>(to - from) : 0;
        const std::size_t src = count > 0 ? static_cast<std::size_t>(from - p) : 0;
        const float g = std::pow(10.0f, track.gain_db / 20.0f);
        const auto [left_gain, right_gain] = pan_gains(track.pan);
        Audio stereo;
        // Two channels even when the track misses the interval: without channels minmax_window()
        // returns no bins at all, while empty ones give a full table of zeros.
        stereo.channels.assign(2, std::vector<float>(count));
        if (count > 0) place(stereo, source, g, left_gain, right_gain, 0, src, count, nullptr);
        const std::uint64_t offset = count > 0 ? static_cast<std::uint64_t>(from - start) : 0;
        tables[track.id] = peaks::table_json(peaks::minmax_window(stereo.channels, length, bins, offset));
    }

    JsonValue by_id = JsonValue::object();
    for (auto& [id, t] : tables) by_id.set(id, std::move(t));
    JsonValue table = JsonValue::object();
    table.set("bins", bins);
    table.set("contract", kContractTag);
    table.set("interval_samples", length);
    table.set("interval_start", static_cast<std::int64_t>(start));
    table.set("source_only", true);
    table.set("tracks", std::move(by_id));
    return table;
}

} // namespace zuvo
