#pragma once
// Putting one track on the timeline: trim, fades, pan and placement into a
// stereo buffer, and the interval a request covers. Shared by the render and
// the source views.

#include "core/audio.h"
#include "core/contract.h"
#include "core/error.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zuvo {

// Drops the first trim_start samples of every channel, then keeps at most
// trim_len of the rest.
void trim_audio(Audio& audio, std::uint64_t trim_start, std::optional<std::uint64_t> trim_len);

// Raised-cosine fades; two fades longer than the audio share it in
// proportion. Returns the (fade-in, fade-out) lengths applied.
std::pair<std::uint64_t, std::uint64_t> apply_fades(Audio& audio, std::uint64_t fade_in, std::uint64_t fade_out);

// The (fade-in, fade-out) lengths apply_fades gives audio of `frames` frames.
std::pair<std::uint64_t, std::uint64_t> fade_lengths(std::uint64_t frames, std::uint64_t fade_in,
                                                     std::uint64_t fade_out);
// A sample at step k of a fade `length` long, counted from its silent end.
float faded(float sample, std::uint64_t k, std::uint64_t length);

// The first sample and the end one past the last of the union of the
// request's tracks placed with these lengths (one per track); (0, 0) without
// tracks. In 128 bits, so that no sum overflows.
std::pair<__int128, __int128> tracks_union(const RenderRequest& request, const std::vector<std::uint64_t>& lengths);

// The interval's first sample and the end one past its last: the request's
// own, or tracks_union. A length of 0 is an error.
Result<std::pair<__int128, __int128>> interval_bounds(const RenderRequest& request,
                                                      const std::vector<std::uint64_t>& lengths);

// (left, right) gains of a pan position; centre is full gain on both sides.
std::pair<float, float> pan_gains(float pan);

// Writes gain * source * side gain into the stereo `out`, `count` frames from
// source frame `src` to out frame `dst`, also adding them to `mix` when one is
// given; a mono source feeds both sides.
void place(Audio& out, const Audio& source, float gain, float left_gain, float right_gain, std::size_t dst,
           std::size_t src, std::size_t count, Audio* mix);

// One side of place() over `count` frames: out = gain * in * side, added to
// `mix` too when given; without `out` only the mix gets it.
void place_side(float* out, const float* in, float gain, float side, std::size_t count, float* mix);

} // namespace zuvo
