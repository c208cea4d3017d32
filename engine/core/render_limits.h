#pragma once
// The limits a render meets, checked before any work from the request and
// the headers of its sources: every track and the interval lie on the
// signed 64-bit timeline, a WAV file can hold the mix, memory can hold the
// mix's buffers and every source as it is read. The render checks the
// timeline and its buffers again with the lengths it has loaded.

#include "core/contract.h"
#include "core/error.h"
#include "core/render_plan.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zuvo {

// E_INTERVAL "out_of_range" when a track placed with its length, or the
// interval, passes the last position of the timeline (2^63 - 1), or the
// interval is longer than that; the track furthest from the origin is
// named when the tracks' union is too long.
Status check_timeline(const RenderRequest& request, const std::vector<std::uint64_t>& lengths);

// Stereo buffers of the interval's length that the render holds at once:
// the mix and, per pass, a stem and the master bus's gains when it keeps its
// finished tracks in files; else the mix, every stem and every muted copy.
std::size_t mix_buffers(const RenderRequest& request, bool tracks_in_files);

// E_INTERVAL "too_long" when `buffers` stereo buffers of `length` frames
// cannot fit in `memory_bytes`, with the longest length that would.
Status check_fits(std::uint64_t length, std::size_t buffers, std::uint64_t memory_bytes);

// The render's limits before its work, from its plan: the timeline, a mix
// that the WAV file `mix` can hold ("E_IO" "too_large" with the longest
// that fits), its buffers in memory and each finished track that memory
// holds whole.
Status check_render_limits(const RenderPlan& plan, bool tracks_in_files, const std::filesystem::path& mix,
                           std::uint64_t memory_bytes);

} // namespace zuvo
