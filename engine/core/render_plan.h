#pragma once
// What a render works out once, before any work, from its request and its
// sources' headers (each file's read once): every track's length and span,
// the tracks that share one reading of a file, and each file's fingerprint
// for the cache keys, made when first asked. The memory limits, the space
// estimate and the loading all take the one plan.

#include "core/contract.h"
#include "core/error.h"
#include "core/track_span.h"
#include "core/wav_reader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zuvo {

// A track's length as its source's header gives it; unknown when the file
// cannot be opened (its reading then reports why).
struct HeaderLength {
    bool known = false;
    std::uint64_t channels = 0;  // the channels the track takes
    std::uint64_t converted = 0; // frames at 48 kHz read, or run through the chain: the window
    std::uint64_t trimmed = 0;   // after the trim: what is placed
};

class RenderPlan {
public:
    // Never fails: what cannot be read stays unknown, and a selection the
    // tracks cannot make is the loading's refusal.
    static RenderPlan make(RenderRequest request);

    RenderPlan(RenderPlan&&) noexcept;
    RenderPlan& operator=(RenderPlan&&) noexcept;
    ~RenderPlan();

    const RenderRequest& request() const { return request_; }
    std::size_t size() const { return request_.tracks.size(); }

    // Track i's source header; none when its file cannot be opened.
    const std::optional<WavHeader>& header(std::size_t i) const { return headers_[i]; }
    const HeaderLength& length(std::size_t i) const { return lengths_[i]; }
    // What each track places, 0 where unknown.
    std::vector<std::uint64_t> trimmed() const;

    // Every track's span (its whole source when its chain runs), or the
    // refusal of a selection, naming its track (track_spans).
    const Result<std::vector<std::optional<TrackSpan>>>& spans() const { return spans_; }
    // The readings of the tracks that run no chain and whose spans are
    // known; the others read alone and say why they cannot.
    const std::vector<SharedReading>& readings() const { return readings_; }
    // The index among readings() of track i's reading; none when it reads
    // alone.
    std::optional<std::size_t> reading_of(std::size_t i) const { return reading_of_[i]; }
    // For each track, the first track of its shared reading; none when it
    // reads alone.
    std::vector<std::optional<std::size_t>> first_readers() const;
    // Whether track i runs a chain of its own over its source: a chain with
    // a stage that runs, on a source read alone whose length is known (one
    // that cannot be read fails as it is read).
    bool chained(std::size_t i) const;

    // The part of track i's cache keys that names its source: its file's
    // fingerprint, made once for every track cut from it, and the channels
    // it selects; none when the file cannot be read. Safe from any thread.
    std::optional<std::string> source_key(std::size_t i) const;
    // The key track i's chain runs with: its source key with a cache folder
    // and its chain enabled, else none.
    std::optional<std::string> cache_key(std::size_t i) const;

    // The files whose fingerprints the loading asks for, each once: those
    // of the tracks whose chains run with the cache (readable, not of a
    // shared reading), by their bytes.
    struct Fingerprinted {
        std::string path;
        std::uint64_t bytes = 0;
    };
    const std::vector<Fingerprinted>& fingerprinted() const { return fingerprinted_; }
    // Makes their fingerprints, side by side on the render's threads
    // (parallel_for), `read` told of the bytes of each as they are read:
    // (its index among fingerprinted(), the bytes). Those made already are
    // not made again. Safe from any thread.
    void make_fingerprints(const std::function<void(std::size_t file, std::uint64_t bytes)>& read = {}) const;

private:
    class Fingerprints;
    RenderPlan();

    RenderRequest request_;
    std::vector<std::optional<WavHeader>> headers_;
    std::vector<HeaderLength> lengths_;
    Result<std::vector<std::optional<TrackSpan>>> spans_;
    std::vector<SharedReading> readings_;
    std::vector<std::optional<std::size_t>> reading_of_;
    std::vector<Fingerprinted> fingerprinted_;
    std::vector<std::size_t> fingerprinted_track_; // a track of each
    std::unique_ptr<Fingerprints> fingerprints_;
};

} // namespace zuvo
