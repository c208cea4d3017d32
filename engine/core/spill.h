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
#include <stop_token>

namespace zuvo {

class SpilledAudio {
public:
    // The audio in a new nameless file in `dir`; none when the file cannot
    // be made or filled (the caller then keeps the audio in memory), or when
    // `stop` is asked for before it is.
    static std::optional<SpilledAudio> write(const std::filesystem::path& dir, const Audio& audio,
                                             std::stop_token stop = {});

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
    friend class KeptAudioWriter;
    SpilledAudio() = default;
    // A nameless file for `channels` channels of `frames` frames, or none.
    static std::optional<SpilledAudio> make(const std::filesystem::path& dir, std::size_t channels,
                                            std::size_t frames, std::uint32_t rate);
    // Frames [first, first + count) of every channel; false on failure.
    bool put(std::size_t first, const float* const* channels, std::size_t count);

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
    // As keep(), with the file written on a thread of its own: until it is
    // whole, reads are served from memory, which goes once it is.
    static KeptAudio keep_later(Audio audio, const std::filesystem::path& dir);
    // In memory.
    static KeptAudio held(Audio audio);

    std::size_t frames() const { return frames_; }
    std::size_t channels() const { return channels_; }
    // Where the audio ends up: waits for a file still being written.
    bool in_file() const;

    // As SpilledAudio::read.
    bool read(std::size_t first, std::size_t count, std::size_t window, const SpilledAudio::WindowFn& use) const;

private:
    friend class KeptAudioWriter;
    struct Spilling;
    void set_shape();

    Audio memory_;
    std::optional<SpilledAudio> file_;
    std::shared_ptr<Spilling> spilling_; // while keep_later's file is written, and after
    std::size_t frames_ = 0, channels_ = 0;
};

// Kept audio of a known length written a run of frames at a time: into a
// nameless file in `dir` when one can be made and filled there, else (or
// without a folder) into memory, the frames already in the file read back.
class KeptAudioWriter {
public:
    KeptAudioWriter(const std::optional<std::filesystem::path>& dir, std::size_t channels, std::size_t frames,
                    std::uint32_t rate);
    // `count` frames of every channel, in order; no more than announced.
    void put(const float* const* channels, std::size_t count);
    // Once every frame has been put.
    KeptAudio finish() &&;
    // True when frames written to the file could not be read back into
    // memory after a failed write: the audio is lost.
    bool lost() const { return lost_; }

private:
    void to_memory();

    std::optional<SpilledAudio> file_;
    Audio memory_;
    std::size_t frames_ = 0, written_ = 0;
    bool lost_ = false;
};

} // namespace zuvo
