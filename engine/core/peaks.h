#pragma once
// Peak tables: for each of a number of equal bins over an interval, the
// lowest and highest sample of all channels together, both counted from 0.

#include "core/cancel.h"
#include "core/contract.h"
#include "core/error.h"
#include "core/json_writer.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zuvo {

struct RenderOutput;

namespace peaks {

using Channels = std::vector<std::vector<float>>;
using Pair = std::array<float, 2>;  // [minimum, maximum]

inline constexpr std::uint64_t kDefaultBins = 1200;
// More bins than this would only describe memory exhaustion.
inline constexpr std::uint64_t kMaxBins = std::uint64_t{1} << 24;

// Bins of the channels (all as long as the first). Empty without channels,
// bins or samples; NaN samples are ignored.
std::vector<Pair> minmax(const Channels& channels, std::uint64_t bins);

// The same for a buffer of `length` frames that is zero except where
// `channels` lie, from frame `offset` on.
std::vector<Pair> minmax_window(const Channels& channels, std::uint64_t length, std::uint64_t bins,
                                std::uint64_t offset);

// [[min, max], ...], each 32-bit value widened to 64 bits.
JsonValue table_json(const std::vector<Pair>& pairs);

// E_SPEC beyond kMaxBins.
Status check_bins(std::uint64_t bins);

// The render's peak table file: the mix, every track (a muted track by its
// audible copy) and the ids of the muted tracks.
Result<JsonValue> render_table(const RenderOutput& output, std::uint64_t bins);
// The same from the tracks' tables (table_json(minmax(stem, bins))) by id,
// made by whoever goes over the stems anyway.
JsonValue render_table(const RenderOutput& output, std::uint64_t bins, std::map<std::string, JsonValue> tracks);

} // namespace peaks

// The peak table of a request's sources as placed on the timeline, with
// trims, fades, gain and pan, without the chain or mute (the "peaks"
// sub-command).
Result<JsonValue> view_peaks(const RenderRequest& request, std::uint64_t bins, const CancelToken& cancel);

} // namespace zuvo
