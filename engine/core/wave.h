#pragma once
// Waveform pyramid files (ZUWV): per channel, column minima and maxima at
// seven fixed resolutions, optionally followed by the raw samples; and the
// "index.json" that lists the files of one job.

#include "core/audio.h"
#include "core/cancel.h"
#include "core/contract.h"
#include "core/error.h"
#include "core/fileio.h"
#include "core/json_writer.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace zuvo {

struct RenderOutput;

namespace wave {

using Channels = std::vector<std::vector<float>>;

inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::array<std::uint32_t, 7> kSamplesPerColumn{16, 64, 256, 1024, 4096, 16384, 65536};
inline constexpr std::size_t kHeaderBytes = 68;
inline constexpr std::uint32_t kFlagRawSamples = 1;

struct Columns {
    std::vector<float> minima;
    std::vector<float> maxima;
};

// Columns of `samples_per_column` samples from the start, the last one
// holding what remains. NaN samples change nothing.
Columns block_minmax(std::span<const float> samples, std::size_t samples_per_column);

// A stereo pair whose sides are equal sample for sample is drawn as one
// channel; anything else as it is.
Channels display_channels(const Channels& channels);

// Writes a complete ZUWV file at `path`: under a temporary name created
// exclusively in the same folder, renamed over `path` once complete.
// Failures are E_IO; the final path is then untouched. `done`, when given,
// is told each share of the work as it is done, from any thread; the shares
// of a file add up to 1.
using ShareFn = std::function<void(double share)>;
Status write(const std::filesystem::path& path, std::int64_t origin, const Channels& channels,
             std::uint32_t flags);
// With `gate`, looked at between the pieces of the work ("wave") and before
// the file replaces its target.
Status write(const std::filesystem::path& path, std::int64_t origin, std::span<const std::span<const float>> channels,
             std::uint32_t flags, const ShareFn& done = {}, const OutputGate* gate = nullptr);

// The entries of one job's "index.json", by track id in ascending byte order.
class Index {
public:
    struct Entry {
        std::uint64_t channels = 0;
        std::string file;
        std::int64_t origin = 0;
        std::uint64_t samples = 0;
    };

    // A later entry for an id replaces the earlier one.
    void add(const std::string& id, Entry entry) { entries_[id] = std::move(entry); }
    // {"contract","kind","tracks"}; kind is "processed" or "source".
    JsonValue to_json(std::string_view kind) const;

private:
    std::map<std::string, Entry> entries_;
};

// The waveform file of one track in `dir`: "{id}.zuwv".
std::filesystem::path file_for(const std::filesystem::path& dir, const std::string& id);

// The waveform file of one stem of a render in `dir`, entered in `index`;
// `done` as for write().
Status write_stem(const std::filesystem::path& dir, const std::string& id, const Audio& stem, std::int64_t origin,
                  Index& index, const ShareFn& done = {}, const OutputGate* gate = nullptr);

// The render's waveforms: for every stem (or a muted track's audible copy)
// its display channels, origin the interval start, no raw samples; then
// "index.json" of kind "processed".
Status write_processed(const std::filesystem::path& dir, const RenderOutput& output);

} // namespace wave

class SelCache;

// Track i's selected channels converted to 48 kHz and trimmed: the source as
// the peaks and wave sub-commands show it. Only what the trim keeps is read.
Result<Audio> load_trimmed_source(const SelCache& sources, std::size_t i, const TrackSpec& track);

// The source waveforms of a request (the "wave" sub-command): every track's
// source at 48 kHz after trim, all channels, raw samples appended, origin the
// track's start. Returns the index of kind "source".
Result<JsonValue> source_waves(const RenderRequest& request, const std::filesystem::path& dir,
                               const CancelToken& cancel);

} // namespace zuvo
