/*
 * Reduces channels of samples to pyramids of per-column lows and highs and stores each pyramid in
 * a binary file. The two-overload write() does the central work: it lays down the header, fills
 * the finest level from the samples on several threads, derives every coarser level from the one
 * below, then puts the levels out and commits the file. Stems of a render and trimmed request
 * sources both go through it. Each file written is then entered in an Index, which the render path
 * saves as JSON after the last stem and the source path returns to its caller.
 */
#include "core/wave.h"

#include "core/fileio.h"
#include "core/parallel.h"
#include "core/placement.h"
#include "core/resample.h"
#include "core/source.h"
#include "core/timeline.h"

#include <atomic>
#include <bit>
#include <limits>
#include <tuple>
#include <utility>

namespace zuvo {
namespace wave {
namespace {

// Lowest byte first whatever the host's own order: 0x01020304 goes out as 04 03 02 01.
Status put_u32(ReplacingFile& file, std::uint32_t v) {
    unsigned char b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    return file.put(b, 4);
}

Status put_u64(ReplacingFile& file, std::uint64_t v) {
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    return file.put(b, 8);
}

Status put_floats(ReplacingFile& file, std::span<const float> values) {
    if constexpr (std::endian::native == std::endian::little) {
        return file.put(values.data(), values.size() * sizeof(float)); // already the file's byte order
    } else {
        for (float v : values) ZUVO_TRY(put_u32(file, std::bit_cast<std::uint32_t>(v)));
        return {};
    }
}

// Column `j` of `samples` at `per_column` samples a column: its lowest and
// highest sample, +inf and -inf where it holds none.
std::pair<float, float> column_extremes(std::span<const float> samples, std::size_t per_column, std::size_t j) {
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    const std::size_t end = std::min(samples.size(), (j + 1) * per_column);
    // Both comparisons are false for a NaN, so a column of nothing but NaN keeps +inf and -inf,
    // just like an empty one.
    for (std::size_t i = j * per_column; i < end; ++i) {
        if (samples[i] < lo) lo = samples[i];
        if (samples[i] > hi) hi = samples[i];
    }
    return {lo, hi};
}

} // namespace

Columns block_minmax(std::span<const float> samples, std::size_t samples_per_column) {
    Columns out;
    // Rounded up, so a partial column counts: 100 samples at 16 a column give 7 columns, the last
    // holding 4. No samples give no columns; samples_per_column must not be 0.
    const std::size_t columns = (samples.size() + samples_per_column - 1) / samples_per_column;
    out.minima.resize(columns);
    out.maxima.resize(columns);
    for (std::size_t j = 0; j < columns; ++j)
        std::tie(out.minima[j], out.maxima[j]) = column_extremes(samples, samples_per_column, j);
    return out;
}

namespace {

// write() passes coarser() the quotient of neighbouring entries as a whole number of columns. A
// ratio with a remainder would be cut short there, and the coarse columns would drift away from
// the samples they stand for.
static_assert(kSamplesPerColumn[1] % kSamplesPerColumn[0] == 0 && kSamplesPerColumn[2] % kSamplesPerColumn[1] == 0 &&
                  kSamplesPerColumn[3] % kSamplesPerColumn[2] == 0 && kSamplesPerColumn[4] % kSamplesPerColumn[3] == 0 &&
                  kSamplesPerColumn[5] % kSamplesPerColumn[4] == 0 && kSamplesPerColumn[6] % kSamplesPerColumn[5] == 0,
              "each level's columns are whole columns of the level below");

// The finest level is worked out in pieces of a channel on every thread.
constexpr std::size_t kPieces = 16;

// Piece `piece` of the finest level of `samples`: block_minmax's columns,
// written into `out`, already of their number.
void fill_finest(std::span<const float> samples, std::size_t piece, Columns& out) {
    const std::size_t s = kSamplesPerColumn[0];
    const std::size_t columns = out.minima.size();
    // Multiplying before dividing makes the pieces meet without gap or overlap: 100 columns split
    // as 0-6, 6-12, up to 93-100. Threads can therefore fill the same vectors without a lock. With
    // fewer than 16 columns some pieces are empty.
    const std::size_t from = columns * piece / kPieces, to = columns * (piece + 1) / kPieces;
    for (std::size_t j = from; j < to; ++j) std::tie(out.minima[j], out.maxima[j]) = column_extremes(samples, s, j);
}

// The next coarser level: each column the extremes of `factor` columns of
// `finer`, the last one of what remains. The same values as block_minmax
// over the samples: the extremes of the extremes, taken in order.
Columns coarser(const Columns& finer, std::size_t factor) {
    Columns out;
    // 7 finer columns at a factor of 4 give 2, the second made from the 3 that remain; 100 samples
    // at 64 a column also give 2.
    const std::size_t columns = (finer.minima.size() + factor - 1) / factor;
    out.minima.resize(columns);
    out.maxima.resize(columns);
    for (std::size_t j = 0; j < columns; ++j) {
        float lo = std::numeric_limits<float>::infinity();
        float hi = -std::numeric_limits<float>::infinity();
        const std::size_t end = std::min(finer.minima.size(), (j + 1) * factor);
        for (std::size_t i = j * factor; i < end; ++i) {
            if (finer.minima[i] < lo) lo = finer.minima[i];
            if (finer.maxima[i] > hi) hi = finer.maxima[i];
        }
        out.minima[j] = lo;
        out.maxima[j] = hi;
    }
    return out;
}

} // namespace

Channels display_channels(const Channels& channels) {
    // Compared by value, so a pair holding a NaN is never equal to itself and stays two channels.
    if (channels.size() == 2 && channels[0] == channels[1]) return {channels[0]};
    return channels;
}

Status write(const std::filesystem::path& path, std::int64_t origin, const Channels& channels,
             std::uint32_t flags) {
    const std::vector<std::span<const float>> views(channels.begin(), channels.end());
    return write(path, origin, std::span<const std::span<const float>>(views), flags);
}

Status write(const std::filesystem::path& path, std::int64_t origin, std::span<const std::span<const float>> channels,
             std::uint32_t flags, const ShareFn& done, const OutputGate* gate) {
    const std::size_t frames = channels.empty() ? 0 : channels[0].size();
    // The header holds a single frame count for all channels, so they have to agree. Checked
    // before the file is opened, so a mismatch creates nothing.
    for (const auto& ch : channels)
        if (ch.size() != frames) return EngineError::make(ErrorCode::E_IO, "canale de lungimi diferite");

    ReplacingFile file(path);
    ZUVO_TRY(file.open());
    // The fields from here to the column sizes take 40 bytes and the seven sizes 28, together the
    // 68 of kHeaderBytes. Adding or widening a field changes where the levels start.
    ZUVO_TRY(file.put("ZUWV", 4));
    ZUVO_TRY(put_u32(file, kVersion));
    ZUVO_TRY(put_u32(file, static_cast<std::uint32_t>(channels.size())));
    ZUVO_TRY(put_u32(file, static_cast<std::uint32_t>(kSamplesPerColumn.size())));
    ZUVO_TRY(put_u64(file, static_cast<std::uint64_t>(frames)));
    ZUVO_TRY(put_u64(file, static_cast<std::uint64_t>(origin)));
    ZUVO_TRY(put_u32(file, flags));
    ZUVO_TRY(put_u32(file, 0));
    for (std::uint32_t s : kSamplesPerColumn) ZUVO_TRY(put_u32(file, s));
    // Each step is told as its share of the whole as it is done, by the
    // time it takes: the finest level's fresh memory, its columns, the
    // coarser levels, and the writing of them all.
    constexpr double kRoomShare = 0.35, kFinestShare = 0.15, kCoarserShare = 0.1, kPutShare = 0.4;
    const auto tell = [&](double share) {
        if (done) done(share);
    };
    // Indexed by channel, then by level, finest first.
    std::vector<std::vector<Columns>> levels(channels.size(), std::vector<Columns>(kSamplesPerColumn.size()));
    const std::size_t finest = (frames + kSamplesPerColumn[0] - 1) / kSamplesPerColumn[0];
    for (auto& channel : levels) {
        // With the room reserved, the stepwise resize below never moves what is already there;
        // each step only zeroes fresh memory, with a look at the gate and a progress report in
        // between.
        channel[0].minima.reserve(finest);
        channel[0].maxima.reserve(finest);
    }
    for (std::size_t piece = 1; piece <= kPieces; ++piece) {
        ZUVO_TRY(check_gate(gate, "wave"));
        for (auto& channel : levels) {
            channel[0].minima.resize(finest * piece / kPieces);
            channel[0].maxima.resize(finest * piece / kPieces);
        }
        tell(kRoomShare / static_cast<double>(kPieces));
    }
    const std::size_t jobs = channels.size() * kPieces;
    std::atomic<bool> stopped{false};
    parallel_for(jobs, [&](std::size_t job) {
        if (stopped || !check_gate(gate, "wave")) {
            stopped = true;
            return;
        }
        // Jobs run through one channel's pieces before the next channel's: job 21 is piece 5 of
        // channel 1.
        const std::size_t c = job / kPieces, piece = job % kPieces;
        fill_finest(channels[c], piece, levels[c][0]);
        tell(kFinestShare / static_cast<double>(jobs));
    });
    // A job cannot return a Status, it can only set `stopped`, so the gate is asked again here for
    // the error. This must come before the coarser levels, which would otherwise be built on
    // columns that skipped jobs left at zero.
    ZUVO_TRY(check_gate(gate, "wave"));
    // Every level from the one below it: a column's extremes are those of
    // the columns it is made of.
    parallel_for(channels.size(), [&](std::size_t c) {
        // Levels of one channel depend on each other and go in order; only the channels run side
        // by side.
        for (std::size_t l = 1; l < kSamplesPerColumn.size(); ++l)
            levels[c][l] = coarser(levels[c][l - 1], kSamplesPerColumn[l] / kSamplesPerColumn[l - 1]);
        tell(kCoarserShare / static_cast<double>(channels.size()));
    });
    // Counts every float about to be written, so that the shares told by `put` add up to
    // kPutShare. One channel of 100 frames has 7+2+1+1+1+1+1 = 14 columns, hence 28 values, or 128
    // with the raw samples.
    std::size_t values = 0;
    for (const auto& channel : levels)
        for (const Columns& level : channel) values += 2 * level.minima.size();
    if (flags != 0) values += channels.size() * frames;
    const auto put = [&](std::span<const float> floats) -> Status {
        ZUVO_TRY(put_floats(file, floats));
        if (values > 0) tell(kPutShare * static_cast<double>(floats.size()) / static_cast<double>(values));
        return {};
    };
    // Level by level, and within a level each channel's minima followed by its maxima. Readers
    // depend on this order, since nothing in the file marks where a block begins.
    for (std::size_t l = 0; l < kSamplesPerColumn.size(); ++l) {
        for (const auto& channel : levels) {
            ZUVO_TRY(put(channel[l].minima));
            ZUVO_TRY(put(channel[l].maxima));
        }
    }
    // The same test as in the count above, and the two must stay alike. The samples follow channel
    // after channel, not interleaved.
    if (flags != 0)
        for (const auto& ch : channels) ZUVO_TRY(put(ch));
    return file.commit(gate);
}

JsonValue Index::to_json(std::string_view kind) const {
    JsonValue tracks = JsonValue::object();
    for (const auto& [id, e] : entries_) {
        JsonValue entry = JsonValue::object();
        entry.set("channels", e.channels);
        entry.set("file", e.file);
        entry.set("origin", e.origin);
        entry.set("samples", e.samples);
        tracks.set(id, std::move(entry));
    }
    JsonValue index = JsonValue::object();
    index.set("contract", kContractTag);
    index.set("kind", kind);
    index.set("tracks", std::move(tracks));
    return index;
}

std::filesystem::path file_for(const std::filesystem::path& dir, const std::string& id) {
    return dir / (id + ".zuwv");
}

Status write_stem(const std::filesystem::path& dir, const std::string& id, const Audio& stem, std::int64_t origin,
                  Index& index, const ShareFn& done, const OutputGate* gate) {
    // As display_channels, without a copy.
    const auto& c = stem.channels;
    std::vector<std::span<const float>> drawn(c.begin(), c.end());
    // Drops only the view; the stem keeps both channels.
    if (c.size() == 2 && c[0] == c[1])
        drawn.pop_back();
    const std::filesystem::path file = file_for(dir, id);
    ZUVO_TRY(write(file, origin, std::span<const std::span<const float>>(drawn), 0, done, gate));
    // Entered only once the file is written, with the number of channels drawn: 1 for a stereo
    // stem with equal sides.
    index.add(id, {drawn.size(), utf8_lossy(file.string()), origin, stem.frames()});
    return {};
}

Status write_processed(const std::filesystem::path& dir, const RenderOutput& output) {
    ZUVO_TRY(create_folders(dir));
    Index index;
    ZUVO_TRY(for_each_stem(output, true, [&](const std::string& id, const Audio& audio) -> Status {
        return write_stem(dir, id, audio, output.report.interval_start, index);
    }));
    // Written last, so a stem that fails returns before the index is touched, though files of
    // earlier stems stay in place.
    return write_text_file(dir / "index.json", to_json_compact(index.to_json("processed")));
}

} // namespace wave

Result<Audio> load_trimmed_source(const SelCache& sources, std::size_t i, const TrackSpec& track) {
    auto read = sources.get(i, track);
    ZUVO_TRY(read);
    const std::optional<TrackSpan>& span = sources.span(i);
    auto converted = convert_read(std::move(*read), span);
    ZUVO_TRY(converted);
    // When only a span was read, the audio begins at window.first rather than at the source's
    // start, so the trim is shifted by it: a trim_start of 48000 with a window from 47000 cuts at
    // 1000.
    trim_audio(converted->audio, track.trim_start - (span ? span->window.first : 0), track.trim_len);
    return std::move(converted->audio);
}

Result<JsonValue> source_waves(const RenderRequest& request, const std::filesystem::path& dir,
                               const CancelToken& cancel) {
    ZUVO_TRY(create_folders(dir));
    auto sources = SelCache::make(request.tracks, cancel);
    ZUVO_TRY(sources);
    wave::Index index;
    for (std::size_t i = 0; i < request.tracks.size(); ++i) {
        const TrackSpec& track = request.tracks[i];
        // Looked at between tracks only, as the write below is given no gate; files of tracks
        // already done remain.
        if (cancel.is_cancelled()) return EngineError::cancelled();
        auto loaded = load_trimmed_source(*sources, i, track);
        ZUVO_TRY(loaded);
        const Audio& audio = *loaded;
        const std::filesystem::path file = wave::file_for(dir, track.id);
        // Every channel is kept here, equal sides included, unlike in write_stem.
        ZUVO_TRY(wave::write(file, track.start_sample, audio.channels, wave::kFlagRawSamples));
        index.add(track.id, {audio.channels.size(), utf8_lossy(file.string()), track.start_sample, audio.frames()});
    }
    return index.to_json("source");
}

} // namespace zuvo
