// What the waveform canvas reads from a waveform: its size, the lowest and
// highest value of a channel over a span of frames, and the raw samples
// when the file carries them. WaveFileSource serves a mapped WaveFile.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "media/playback/wave_file.h"

namespace zuvo::app {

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
    // A hint that column(ch, from, to) comes soon; may do nothing.
    virtual void prefetch(int, std::int64_t, std::int64_t) const {}
};

class WaveFileSource : public WaveSource {
public:
    explicit WaveFileSource(std::shared_ptr<WaveFile> file) : file_(std::move(file)) {}

    int channels() const override { return file_->channels(); }
    std::int64_t frames() const override { return file_->frames(); }
    std::optional<WaveColumn> column(int ch, std::int64_t from, std::int64_t to) const override {
        return file_->column(ch, from, to);
    }
    const float* raw(int ch) const override { return file_->raw(ch); }
    void prefetch(int ch, std::int64_t from, std::int64_t to) const override { file_->prefetch(ch, from, to); }
    const WaveFile& file() const { return *file_; }
    std::int64_t origin() const { return file_->origin(); }

private:
    std::shared_ptr<WaveFile> file_;
};

} // namespace zuvo::app
