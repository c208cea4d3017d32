/*
 * Answers questions about source files from the real disk: whether a path is a regular file, and
 * what a WAV header says of channels and length. Both WAV readers share one walk over the chunks,
 * which stops at the format for a channel count and goes on to the data chunk for a length. Each
 * read opens the file anew, and failure comes back as an empty optional.
 */
#include "resolve/source_facts.h"

#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>

#include "base/riff.h"
#include "model/files/source_stamp.h"

namespace zuvo::app {

namespace {

class SystemFacts final : public SourceFacts {
public:
    bool isRegularFile(const QString& path) const override {
        if (!QDir::isAbsolutePath(path)) return false;
        // With an error code the check returns false for a missing path instead of throwing.
        std::error_code ec;
        return std::filesystem::is_regular_file(std::filesystem::path(QFile::encodeName(path).toStdString()), ec);
    }
    std::optional<int> wavChannels(const QString& path) const override { return readWavChannels(path); }
    std::optional<WavLength> wavLength(const QString& path) const override { return readWavLength(path); }
    std::optional<QString> stamp(const QString& path) const override { return sourceStamp(path); }
};

} // namespace

const SourceFacts& SourceFacts::system() {
    static const SystemFacts facts;
    return facts;
}

namespace {

// The format of a WAV file and the bytes its "data" chunk holds; the format
// alone when `withData` is false.
struct WavFacts {
    riff::Format format;
    std::optional<std::int64_t> dataBytes;
};

std::optional<WavFacts> readWavFacts(const QString& path, bool withData) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    riff::Reader riff(f.size(),
                      [&f](std::int64_t at, char* into, std::int64_t n) { return f.seek(at) ? f.read(into, n) : -1; });
    if (!riff.isWave()) return std::nullopt;
    std::optional<WavFacts> facts;
    while (const std::optional<riff::Chunk> chunk = riff.next()) {
        // A data chunk that comes before the format is passed over, since its bytes mean nothing
        // without it.
        if (!facts && chunk->is("fmt ")) {
            const std::optional<riff::Format> format = riff.format(*chunk);
            if (!format || format->channels < 1) return std::nullopt;
            facts = WavFacts{*format, std::nullopt};
            if (!withData) return facts;
        } else if (facts && chunk->is("data")) {
            facts->dataBytes = chunk->held;
            return facts;
        }
    }
    return withData ? std::nullopt : facts;
}

} // namespace

std::optional<int> readWavChannels(const QString& path) {
    const std::optional<WavFacts> facts = readWavFacts(path, false);
    if (!facts) return std::nullopt;
    return facts->format.channels;
}

std::optional<WavLength> readWavLength(const QString& path) {
    const std::optional<WavFacts> facts = readWavFacts(path, true);
    if (!facts || !facts->dataBytes || facts->format.rateHz == 0 || facts->format.bitsPerSample < 1)
        return std::nullopt;
    // Bits are rounded up to whole bytes: 24-bit stereo gives 2 * 3 = 6. Channels and bits are at
    // least 1 here, so the divisor is never zero, and the division drops a partial last frame.
    const std::int64_t frameBytes = std::int64_t(facts->format.channels) * ((facts->format.bitsPerSample + 7) / 8);
    return WavLength{*facts->dataBytes / frameBytes, facts->format.rateHz};
}

} // namespace zuvo::app
