// What the waveform canvas reads from a waveform: its size, the lowest and
// highest value of a channel over a span of frames, and the raw samples
// when the file carries them.
#pragma once

#include <cstdint>
#include <optional>

namespace zuvo::app {

struct WaveColumn {
    float lo = 0;
    float hi = 0;
    bool exact = false;  // taken from the samples, not widened by whole columns
};

class WaveSource {
public:
    virtual ~WaveSource() = default;

    virtual int channels() const = 0;
    virtual std::int64_t frames() const = 0;
    // Min and max of channel `ch` over frames [from, to), clamped to the
    // file; nothing when the span holds no frame.
    virtual std::optional<WaveColumn> column(int ch, std::int64_t from, std::int64_t to) const = 0;
    // The frames() raw samples of channel `ch`; null when there are none.
    virtual const float* raw(int ch) const = 0;
};

}  // namespace zuvo::app
