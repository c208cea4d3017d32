/*
 * Turns a render request into one plan that the limits, the space estimate and the loading can all
 * consult. RenderPlan::make reads the sources' headers, derives lengths and spans from them, then
 * groups the tracks that can share a reading. Whether a track counts as chained rests on those
 * tables, so they are filled before the list of files to fingerprint. Fingerprints are the one
 * part left for later: they are made on demand behind a lock per file, even through const methods.
 */
#include "core/render_plan.h"

#include "core/chain_cache.h"
#include "core/parallel.h"
#include "core/resample.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <set>

namespace zuvo {

namespace {

HeaderLength length_of(const TrackSpec& track, const std::optional<WavHeader>& header) {
    // Zero channels or a zero rate count as unknown too, which also keeps the division by channels
    // below defined.
    if (!header || header->channels == 0 || header->rate == 0)
        return {};
    const WavHeader& h = *header;
    HeaderLength s;
    s.known = true;
    s.channels = track.channel ? (track.channel_r ? 2 : 1) : h.channels;
    // Without a span (a selection the file refuses) the track fails as it
    // is read.
    const auto span = track_span(track, h, true);
    // Samples are counted across channels, so 88200 samples in stereo are 44100 frames before the
    // conversion to 48 kHz.
    const std::uint64_t whole = span ? span->converted : target_length(h.total_samples / h.channels, h.rate);
    s.converted = span ? span->window.count : whole;
    // The trim is applied to the whole length, not to the window, which may already be cut to it.
    s.trimmed = track_window(whole, track.trim_start, track.trim_len).count;
    return s;
}

// Tracks without a chain share readings by their parts at 48 kHz.
std::vector<SharedReading> plan_readings(const RenderRequest& request,
                                         const std::vector<std::optional<TrackSpan>>& spans) {
    std::vector<std::optional<TrackPart>> parts(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i)
        if (spans[i] && !chain_runs_on(request.tracks[i]))
            parts[i] = TrackPart{spans[i]->window, span_channels(request.tracks[i], *spans[i])};
    return share_readings(request.tracks, parts);
}

} // namespace

// Each file's fingerprint, worked out by the first to ask for it; one whose
// working-out threw is worked out again by the next.
class RenderPlan::Fingerprints {
public:
    explicit Fingerprints(const std::vector<TrackSpec>& tracks) {
        std::map<std::string, std::size_t> files;
        // A new path takes the count of paths so far as its slot: paths a, b, a give 0, 1, 0.
        for (const TrackSpec& track : tracks)
            file_of_.push_back(files.try_emplace(track.path, files.size()).first->second);
        // A Slot holds a mutex and cannot be moved, so the vector is built at its final size
        // instead of grown.
        slots_ = std::vector<Slot>(files.size());
    }

    // `read` is told of the bytes read as they are, when this call makes it.
    std::optional<std::string> of(std::size_t i, const std::string& path,
                                  const std::function<void(std::size_t bytes)>& read = {}) {
        Slot& slot = slots_[file_of_[i]];
        // Held while the file is read, so a second track of the same file waits for the result;
        // other files have their own locks.
        std::lock_guard guard(slot.lock);
        if (!slot.made) {
            if (auto hash = chain::file_hash(path, read))
                slot.value = std::move(*hash);
            // Set for an unreadable file as well: later calls get none without trying it again.
            slot.made = true;
        }
        return slot.value;
    }

private:
    struct Slot {
        std::mutex lock;
        bool made = false;
        std::optional<std::string> value;
    };
    std::vector<std::size_t> file_of_; // each track's file among slots_
    std::vector<Slot> slots_;
};

RenderPlan::RenderPlan() : spans_(std::vector<std::optional<TrackSpan>>{}) {}
// Defaulted here, where Fingerprints is complete, as its unique_ptr needs to destroy it.
RenderPlan::RenderPlan(RenderPlan&&) noexcept = default;
RenderPlan& RenderPlan::operator=(RenderPlan&&) noexcept = default;
RenderPlan::~RenderPlan() = default;

RenderPlan RenderPlan::make(RenderRequest request) {
    RenderPlan plan;
    plan.request_ = std::move(request);
    const std::vector<TrackSpec>& tracks = plan.request_.tracks;
    plan.headers_ = track_headers(tracks);
    for (std::size_t i = 0; i < tracks.size(); ++i)
        plan.lengths_.push_back(length_of(tracks[i], plan.headers_[i]));
    plan.spans_ = track_spans(tracks, plan.headers_, true);
    // With a refused selection there are no readings, and every track keeps an empty reading_of_.
    if (plan.spans_)
        plan.readings_ = plan_readings(plan.request_, *plan.spans_);
    plan.reading_of_.resize(tracks.size());
    for (std::size_t r = 0; r < plan.readings_.size(); ++r)
        for (std::size_t i : plan.readings_[r].tracks)
            plan.reading_of_[i] = r;
    plan.fingerprints_ = std::make_unique<Fingerprints>(tracks);
    std::set<std::string> files;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const TrackSpec& track = tracks[i];
        // The insert comes last, so a track that runs no chain cannot claim a path that a later
        // chained track needs listed.
        if (!plan.request_.cache_dir || !plan.chained(i) || !files.insert(track.path).second)
            continue;
        std::error_code ec;
        const std::uintmax_t bytes = std::filesystem::file_size(track.path, ec);
        plan.fingerprinted_.push_back({track.path, ec ? 0 : static_cast<std::uint64_t>(bytes)});
        plan.fingerprinted_track_.push_back(i);
    }
    return plan;
}

void RenderPlan::make_fingerprints(const std::function<void(std::size_t file, std::uint64_t bytes)>& read) const {
    // Different files may call `read` from different threads at once; a fingerprint made earlier
    // calls nothing.
    parallel_for(fingerprinted_.size(), [&](std::size_t k) {
        (void)fingerprints_->of(fingerprinted_track_[k], fingerprinted_[k].path, [&](std::size_t bytes) {
            if (read)
                read(k, bytes);
        });
    });
}

// A reading shared by tracks 1 and 3 gives both of them 1.
std::vector<std::optional<std::size_t>> RenderPlan::first_readers() const {
    std::vector<std::optional<std::size_t>> first(size());
    for (std::size_t i = 0; i < size(); ++i)
        if (reading_of_[i])
            first[i] = readings_[*reading_of_[i]].tracks.front();
    return first;
}

bool RenderPlan::chained(std::size_t i) const {
    return !reading_of_[i] && lengths_[i].known && chain_runs_on(request_.tracks[i]);
}

std::vector<std::uint64_t> RenderPlan::trimmed() const {
    std::vector<std::uint64_t> lengths;
    for (const HeaderLength& length : lengths_)
        lengths.push_back(length.trimmed);
    return lengths;
}

std::optional<std::string> RenderPlan::source_key(std::size_t i) const {
    const TrackSpec& track = request_.tracks[i];
    // The first request for a file reads it here; later ones take the kept result.
    const auto fingerprint = fingerprints_->of(i, track.path);
    if (!fingerprint)
        return std::nullopt;
    return chain::source_key(track, *fingerprint);
}

std::optional<std::string> RenderPlan::cache_key(std::size_t i) const {
    const TrackSpec& track = request_.tracks[i];
    // Tested before source_key, so no file is read for a key that has no use.
    if (!request_.cache_dir || !track.chain || !track.chain->enabled)
        return std::nullopt;
    return source_key(i);
}

} // namespace zuvo
