// A waveform held in memory for the canvas tests: exact min/max columns,
// raw samples optional.
#pragma once

#include <algorithm>
#include <vector>

#include "media/waveform/wave_source.h"

namespace zuvo::app {

class MemoryWave : public WaveSource {
public:
    MemoryWave(std::vector<std::vector<float>> channels, bool raw) : data_(std::move(channels)), raw_(raw) {}

    int channels() const override { return int(data_.size()); }
    // Channel 0 sets the length for every channel, so the others must be at least as long:
    // column() indexes them up to this bound.
    std::int64_t frames() const override { return data_.empty() ? 0 : std::int64_t(data_[0].size()); }
    std::optional<WaveColumn> column(int ch, std::int64_t from, std::int64_t to) const override {
        // The span is half open and clipped to the data: -50 to 40 reads samples 0 to 39, and
        // nothing left gives nullopt.
        const std::int64_t a = std::max<std::int64_t>(from, 0);
        const std::int64_t b = std::min(to, frames());
        if (a >= b) return std::nullopt;
        WaveColumn c{data_[ch][a], data_[ch][a], true};
        for (std::int64_t i = a; i < b; ++i) {
            c.lo = std::min(c.lo, data_[ch][i]);
            c.hi = std::max(c.hi, data_[ch][i]);
        }
        return c;
    }
    // The pointer reaches into data_, so it must not outlive this object.
    const float* raw(int ch) const override { return raw_ ? data_[ch].data() : nullptr; }

private:
    std::vector<std::vector<float>> data_;
    bool raw_;
};

} // namespace zuvo::app
