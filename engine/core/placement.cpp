/*
 * Shapes one track and puts it on the timeline. A caller trims first, then fades, because fade
 * lengths are fitted to the audio that is left; the resulting lengths settle the interval, and
 * place() then writes the overlap with gain and pan applied. Positions are summed in 128 bits,
 * while place() and place_side() trust the caller to keep offsets and counts within the buffers.
 */
#include "core/placement.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

namespace zuvo {

namespace {

// 128 bits: a 64-bit position plus a 64-bit length cannot overflow it.
using Wide = __int128;

} // namespace

void trim_audio(Audio& audio, std::uint64_t trim_start, std::optional<std::uint64_t> trim_len) {
    if (trim_start == 0 && !trim_len)
        return;
    for (auto& channel : audio.channels) {
        // A channel shorter than trim_start ends up empty. The length counts from the new
        // beginning: start 3 and length 4 keep samples 3 to 6.
        std::size_t drop = static_cast<std::size_t>(std::min<std::uint64_t>(trim_start, channel.size()));
        channel.erase(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(drop));
        if (trim_len && *trim_len < channel.size())
            channel.resize(static_cast<std::size_t>(*trim_len));
    }
}

std::pair<std::uint64_t, std::uint64_t> fade_lengths(std::uint64_t n, std::uint64_t fade_in, std::uint64_t fade_out) {
    using U128 = unsigned __int128;
    std::uint64_t fi = fade_in, fo = fade_out;
    // The fade-out takes the remainder, so the two add up to exactly n despite rounding: 90 and 60
    // over 100 frames become 60 and 40. The sum exceeds n here, so the divisor is not 0.
    if (U128(fi) + fo > n) {
        fi = static_cast<std::uint64_t>(U128(fi) * n / (U128(fi) + fo));
        fo = n - fi;
    }
    return {fi, fo};
}

// Step 0 is silent and the middle step halves the sample. `length` must not be 0; apply_fades()
// never gets here with an empty fade.
float faded(float sample, std::uint64_t k, std::uint64_t length) {
    const double gain = 0.5 * (1.0 - std::cos(std::numbers::pi * static_cast<double>(k) / static_cast<double>(length)));
    return static_cast<float>(static_cast<double>(sample) * gain);
}

std::pair<std::uint64_t, std::uint64_t> apply_fades(Audio& audio, std::uint64_t fade_in, std::uint64_t fade_out) {
    const std::uint64_t n = audio.frames();
    const auto [fi, fo] = fade_lengths(n, fade_in, fade_out);
    for (auto& channel : audio.channels) {
        for (std::uint64_t k = 0; k < fi && k < channel.size(); ++k)
            channel[k] = faded(channel[k], k, fi);
        // Counts back from the last frame, which becomes silent: a fade of 40 over 100 frames runs
        // from frame 99 down to 60. The fitted lengths never overlap, so no sample is faded twice.
        for (std::uint64_t k = 0; k < fo && k < n && n - 1 - k < channel.size(); ++k)
            channel[n - 1 - k] = faded(channel[n - 1 - k], k, fo);
    }
    return {fi, fo};
}

std::pair<float, float> pan_gains(float pan) {
    // A position that is not finite counts as centre. Panning only lowers the far side: 0.5 gives
    // left 0.5 and right 1.
    float p = std::isfinite(pan) ? std::clamp(pan, -1.0f, 1.0f) : 0.0f;
    return {std::min(1.0f - p, 1.0f), std::min(1.0f + p, 1.0f)};
}

std::pair<__int128, __int128> tracks_union(const RenderRequest& request, const std::vector<std::uint64_t>& lengths) {
    Wide start = 0, end = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const Wide p = request.tracks[i].start_sample, e = p + Wide(lengths[i]);
        // The first track sets both ends; starting from 0 would stretch a union that lies wholly
        // after the origin.
        start = i == 0 ? p : std::min(start, p);
        end = i == 0 ? e : std::max(end, e);
    }
    return {start, end};
}

Result<std::pair<__int128, __int128>> interval_bounds(const RenderRequest& request,
                                                      const std::vector<std::uint64_t>& lengths) {
    if (request.interval_start.has_value() != request.interval_len.has_value())
        return EngineError::make(ErrorCode::E_INTERVAL, "interval_start și interval_len se dau împreună");
    Wide start = 0, end = 0;
    if (request.interval_start) {
        start = *request.interval_start;
        end = start + Wide(*request.interval_len);
    } else {
        std::tie(start, end) = tracks_union(request, lengths);
    }
    // Also reached without tracks when no interval is given, as the union is then (0, 0).
    if (end == start)
        return EngineError::make(ErrorCode::E_INTERVAL, "interval de lungime 0");
    return std::pair{start, end};
}

// The buffers must not overlap, as __restrict promises the compiler, and `out` may be null only
// when `mix` is given.
void place_side(float* out, const float* in, float gain, float side, std::size_t count, float* mix) {
    if (!mix) {
        float* __restrict to = out;
        const float* __restrict from = in;
        for (std::size_t k = 0; k < count; ++k)
            to[k] = gain * from[k] * side;
        return;
    }
    float* __restrict sum = mix;
    const float* __restrict from = in;
    if (!out) {
        for (std::size_t k = 0; k < count; ++k)
            sum[k] += gain * from[k] * side;
        return;
    }
    float* __restrict to = out;
    for (std::size_t k = 0; k < count; ++k) {
        const float v = gain * from[k] * side;
        to[k] = v;
        sum[k] += v;
    }
}

void place(Audio& out, const Audio& source, float gain, float left_gain, float right_gain, std::size_t dst,
           std::size_t src, std::size_t count, Audio* mix) {
    const float side_gains[2] = {left_gain, right_gain};
    for (std::size_t c = 0; c < 2; ++c)
        place_side(out.channels[c].data() + dst, source.channels[source.channels.size() > 1 ? c : 0].data() + src,
                   gain, side_gains[c], count, mix ? mix->channels[c].data() + dst : nullptr);
}

} // namespace zuvo
