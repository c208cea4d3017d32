#pragma once
// What the edit build asks of the file system, behind one interface so that
// its tests run on tables instead of files.

#include <optional>

#include <QString>

namespace zuvo::app {

class SourceFacts {
public:
    virtual ~SourceFacts() = default;
    // `path` is absolute and names a regular file once links are followed:
    // folders, FIFOs and devices do not count, and nothing is opened.
    virtual bool isRegularFile(const QString& path) const = 0;
    // The channel count in a WAV file's header; nothing when it cannot be
    // read.
    virtual std::optional<int> wavChannels(const QString& path) const = 0;
    // "<bytes>-<modification time in whole seconds>"; nothing when unreadable.
    virtual std::optional<QString> stamp(const QString& path) const = 0;

    // The real file system.
    static const SourceFacts& system();
};

// Reads the channel count from the "fmt " chunk of a RIFF/WAVE header.
std::optional<int> readWavChannels(const QString& path);

} // namespace zuvo::app
