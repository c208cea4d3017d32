#pragma once
// What the edit build asks of the file system, behind one interface so that
// its tests run on tables instead of files.

#include <cstdint>
#include <optional>

#include <QString>

namespace zuvo::app {

// The length of a WAV file's audio.
struct WavLength {
    std::int64_t frames = 0; // whole frames the data chunk holds
    std::uint32_t rateHz = 0;
    bool operator==(const WavLength&) const = default;
};

class SourceFacts {
public:
    virtual ~SourceFacts() = default;
    // `path` is absolute and names a regular file once links are followed:
    // folders, FIFOs and devices do not count, and nothing is opened.
    virtual bool isRegularFile(const QString& path) const = 0;
    // The channel count in a WAV file's header; nothing when it cannot be
    // read.
    virtual std::optional<int> wavChannels(const QString& path) const = 0;
    // Its length from the header and the size of its data as the file holds
    // it; nothing when it cannot be read.
    virtual std::optional<WavLength> wavLength(const QString& path) const = 0;
    // "<bytes>-<modification time in whole seconds>"; nothing when unreadable.
    virtual std::optional<QString> stamp(const QString& path) const = 0;

    // The real file system.
    static const SourceFacts& system();
};

// Reads the channel count from the "fmt " chunk of a RIFF/WAVE header.
std::optional<int> readWavChannels(const QString& path);
// Reads the rate and the frames of the "data" chunk (those the file holds,
// when it ends before the chunk's declared size).
std::optional<WavLength> readWavLength(const QString& path);

} // namespace zuvo::app
