#pragma once
// Audio kept in a temporary file instead of memory: written once, then
// mapped for reading a window at a time, so that only the window being read
// counts towards the process's memory. The file has no name from the moment
// it is created: it goes away with the object on every way out, a crash or a
// kill included.

#include "core/audio.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace zuvo {

class SpilledAudio {
public:
    // The audio in a new nameless file in `dir`; none when the file cannot
    // be made or filled (the caller then keeps the audio in memory).
    static std::optional<SpilledAudio> write(const std::filesystem::path& dir, const Audio& audio);

    SpilledAudio(SpilledAudio&& other) noexcept;
    SpilledAudio& operator=(SpilledAudio&& other) noexcept;
    SpilledAudio(const SpilledAudio&) = delete;
    SpilledAudio& operator=(const SpilledAudio&) = delete;
    ~SpilledAudio();

    std::size_t frames() const { return frames_; }
    std::size_t channels() const { return channels_; }
    std::uint32_t rate() const { return rate_; }

    // Calls `use` with the channels' frames [first, first + count) in
    // windows of at most `window` frames, in order: (frame offset from
    // `first`, one span per channel). False when the file cannot be mapped.
    using WindowFn = std::function<void(std::size_t offset, std::span<const std::span<const float>> channels)>;
    bool read(std::size_t first, std::size_t count, std::size_t window, const WindowFn& use) const;

private:
    SpilledAudio() = default;

    int fd_ = -1;
    std::size_t frames_ = 0;
    std::size_t channels_ = 0;
    std::uint32_t rate_ = 0;
};

// Audio in a nameless file when one could be made there, else in memory;
// read the same way either way.
class KeptAudio {
public:
    static KeptAudio keep(Audio audio, const std::filesystem::path& dir);
    // In memory.
    static KeptAudio held(Audio audio);

    std::size_t frames() const { return file_ ? file_->frames() : memory_.frames(); }
    std::size_t channels() const { return file_ ? file_->channels() : memory_.channels.size(); }
    bool in_file() const { return file_.has_value(); }

    // As SpilledAudio::read.
    bool read(std::size_t first, std::size_t count, std::size_t window, const SpilledAudio::WindowFn& use) const;

private:
    Audio memory_;
    std::optional<SpilledAudio> file_;
};

} // namespace zuvo
