/*
 * Refuses a render whose size cannot work, judging by planned lengths. check_render_limits() goes
 * from the timeline to the size of the mix file, then the memory for the mix buffers, and last the
 * memory for reading single sources; the first failure is the one reported. The order matters,
 * since the timeline check bounds the length that the later steps hold in 64 bits. Requests that
 * are invalid for other reasons, such as half an interval, pass here and are left to the render.
 */
#include "core/render_limits.h"

#include "core/audio.h"
#include "core/clip_buffer.h"
#include "core/placement.h"
#include "core/wav.h"
#include "core/wav_reader.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zuvo {

namespace {

// 128 bits: a 64-bit position plus a 64-bit length cannot overflow it.
using Wide = __int128;

constexpr Wide kTimelineEnd = Wide(INT64_MAX) + 1; // one past the last position

// Writes the digits by hand, as std::to_string has no 128-bit overload. The value is never negated
// as a whole, so even the lowest one works: -42 yields the remainders -2 and -4, whose signs are
// flipped one at a time. The do loop makes 0 come out as "0".
std::string decimal(Wide v) {
    const bool negative = v < 0;
    std::string digits;
    do {
        const int digit = static_cast<int>(v % 10);
        digits.insert(digits.begin(), static_cast<char>('0' + (negative ? -digit : digit)));
        v /= 10;
    } while (v != 0);
    return negative ? "-" + digits : digits;
}

// "h:mm:ss" of a length in samples at the project rate.
std::string clock_text(std::uint64_t samples) {
    // Part seconds are dropped; 3725 whole seconds read "1:02:05".
    const std::uint64_t seconds = samples / kProjectRate;
    const auto two = [](std::uint64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    return std::to_string(seconds / 3600) + ":" + two(seconds / 60 % 60) + ":" + two(seconds % 60);
}

EngineError out_of_range(const TrackSpec& track) {
    EngineError error = EngineError::make(ErrorCode::E_INTERVAL, "pista " + track.id + ": poziția " +
                                                                     std::to_string(track.start_sample) +
                                                                     " e în afara liniei de timp");
    error.reason = ErrorReason::OutOfRange;
    error.track = track.id;
    return error;
}

// In 128 bits even the lowest 64-bit position can be negated.
Wide magnitude(Wide v) { return v < 0 ? -v : v; }

} // namespace

Status check_timeline(const RenderRequest& request, const std::vector<std::uint64_t>& lengths) {
    // A track may end exactly at kTimelineEnd: at the last position, length 1 passes and length 2
    // is refused.
    for (std::size_t i = 0; i < request.tracks.size() && i < lengths.size(); ++i)
        if (Wide(request.tracks[i].start_sample) + lengths[i] > kTimelineEnd)
            return out_of_range(request.tracks[i]);
    if (request.interval_start && request.interval_len) {
        const Wide start = *request.interval_start, length = *request.interval_len;
        // The length needs its own test: an interval of 2^63 samples from the lowest position ends
        // at 0, well inside the timeline, yet is longer than INT64_MAX.
        if (start + length > kTimelineEnd || length > INT64_MAX) {
            EngineError error = EngineError::make(ErrorCode::E_INTERVAL, "intervalul de la " + decimal(start) +
                                                                             " cu " + decimal(length) +
                                                                             " eșantioane e în afara liniei de timp");
            error.reason = ErrorReason::OutOfRange;
            return error;
        }
        // A given interval replaces the union, so how far apart the tracks lie no longer matters.
        return {};
    }
    if (request.interval_start || request.tracks.empty())
        return {}; // the render refuses a half interval itself
    // Tracks that each fit can still span too much together, for example one at the lowest
    // position and another after 0. A union of length 0 is an error of another kind and passes
    // here.
    auto bounds = interval_bounds(request, lengths);
    if (!bounds || bounds->second - bounds->first <= INT64_MAX)
        return {};
    // The track whose place lies furthest from the origin stretches it.
    std::size_t furthest = 0;
    // On a tie the earlier track is named.
    for (std::size_t i = 1; i < request.tracks.size(); ++i)
        if (magnitude(request.tracks[i].start_sample) > magnitude(request.tracks[furthest].start_sample))
            furthest = i;
    return out_of_range(request.tracks[furthest]);
}

// The number of stereo buffers, each as long as the interval, that check_fits() has to make room
// for. With the tracks in memory a muted one counts twice: 4 tracks, 1 of them muted, make 1 + 4 +
// 1 = 6.
std::size_t mix_buffers(const RenderRequest& request, bool tracks_in_files) {
    if (tracks_in_files)
        return request.master && request.master->enabled ? 3 : 2;
    const auto muted = std::count_if(request.tracks.begin(), request.tracks.end(), [](const TrackSpec& t) { return t.mute; });
    return 1 + request.tracks.size() + static_cast<std::size_t>(muted);
}

Status check_fits(std::uint64_t length, std::size_t buffers, std::uint64_t memory_bytes) {
    // Two float channels per buffer, so 6 buffers need 48 bytes a frame and 480,000,000 bytes hold
    // 10,000,000 frames. Counting at least one buffer keeps the divisor from being 0.
    const Wide frame_bytes = Wide(2) * sizeof(float) * std::max<std::size_t>(buffers, 1);
    const std::uint64_t longest = std::min<std::uint64_t>(static_cast<std::uint64_t>(memory_bytes / frame_bytes),
                                                          std::vector<float>().max_size());
    if (length <= longest)
        return {};
    EngineError error = EngineError::make(ErrorCode::E_INTERVAL, "interval prea lung: " + std::to_string(length) +
                                                                     " eșantioane nu încap în memorie");
    error.reason = ErrorReason::TooLong;
    // Tells the caller the longest interval that would have fitted.
    error.max_samples = longest;
    return error;
}

Status check_render_limits(const RenderPlan& plan, bool tracks_in_files, const std::filesystem::path& mix,
                           std::uint64_t memory_bytes) {
    const RenderRequest& request = plan.request();
    const std::vector<std::uint64_t> lengths = plan.trimmed();
    ZUVO_TRY(check_timeline(request, lengths));
    auto bounds = interval_bounds(request, lengths);
    if (!bounds || request.tracks.empty())
        return {}; // the render refuses the interval itself
    // Fits in 64 bits because check_timeline() has already refused anything above INT64_MAX.
    const auto length = static_cast<std::uint64_t>(bounds->second - bounds->first);

    // Comes before the memory check, so a mix too long for both is reported as too large for its
    // file.
    const std::uint64_t longest = max_f32_frames(2);
    if (length > longest) {
        EngineError error = EngineError::make(
            ErrorCode::E_IO, "mixul de " + std::to_string(length) + " eșantioane (" + clock_text(length) +
                                 ") nu încape într-un fișier WAV de cel mult 4 GiB; cel mai lung mix care încape are " +
                                 std::to_string(longest) + " eșantioane (" + clock_text(longest) + ")");
        error.max_samples = longest;
        return std::move(error).about(ErrorReason::TooLarge, mix);
    }
    ZUVO_TRY(check_fits(length, mix_buffers(request, tracks_in_files), memory_bytes));

    // Sources are read a piece at a time; a finished track is held whole
    // when there are no files to keep it in, and so is a render's only
    // track, which is placed at once.
    if (tracks_in_files && request.tracks.size() > 1)
        return {};
    for (std::size_t i = 0; i < request.tracks.size(); ++i) {
        const TrackSpec& track = request.tracks[i];
        // Without a known length there is nothing to measure, so the source is passed over; its
        // header is read only after this test.
        const HeaderLength& size = plan.length(i);
        if (!size.known)
            continue;
        // A copy of the source's header set to the project rate, so that the check measures the
        // finished track and not the file as stored.
        WavHeader finished = *plan.header(i);
        finished.rate = kProjectRate;
        if (auto fits = check_read_memory(finished, size.trimmed, size.channels, memory_bytes); !fits)
            return std::move(fits).error().about(ErrorReason::TooLong, track.path).of_track(track.id);
    }
    return {};
}

} // namespace zuvo
