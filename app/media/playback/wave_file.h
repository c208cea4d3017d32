#pragma once
// One ZUWV waveform file of the engine, mapped read-only: opening checks the
// header and works out where each block lies; column() answers the lowest
// and highest sample of one channel over a span of frames. Sample data are
// never copied or decoded when the file opens.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QFile>
#include <QString>

namespace zuvo::app {

struct WaveColumn {
    float lo = 0;
    float hi = 0;
    // Taken from the samples themselves or one-sample columns, not widened
    // by whole columns that reach beyond the span.
    bool exact = false;
    bool operator==(const WaveColumn&) const = default;
};

class WaveFile {
public:
    static constexpr qint64 kTableOffset = 40;
    // The most channels of any audio the engine reads; its waveform files
    // hold one or two.
    static constexpr std::uint64_t kMaxChannels = 64;

    // Nothing when the file cannot be mapped or fails a check: magic "ZUWV",
    // version 1, frames not negative, a level table inside the file without
    // zero-sample levels, 1 to kMaxChannels channels, and every block
    // present. Where a block lies is worked out when it is read, so opening
    // costs the same whatever the header claims.
    static std::shared_ptr<WaveFile> open(const QString& path);

    const QString& path() const { return path_; }
    int channels() const { return nch_; }
    std::int64_t frames() const { return n_; }
    std::int64_t origin() const { return origin_; }
    bool hasRaw() const { return hasRaw_; }
    // Samples per column of each level, in the file's order (finest first).
    const std::vector<int>& levels() const { return levels_; }

    // Minimum and maximum of channel `ch` over frames [from, to), clamped
    // to the file. Nothing for an empty span, a channel outside 0..<nch, or
    // a file with neither levels nor raw samples.
    std::optional<WaveColumn> column(int ch, std::int64_t from, std::int64_t to) const;

    // Asks the processor to start loading what column(ch, from, to) reads,
    // so that the reads of several columns overlap. Files with raw samples
    // only; does nothing otherwise.
    void prefetch(int ch, std::int64_t from, std::int64_t to) const;

    // The frames() raw samples of channel `ch`, in the mapping; null when
    // the file carries none or there is no such channel.
    const float* raw(int ch) const;

    // Free for the owner: the content key the file was opened for.
    QString key;

private:
    struct Block {
        qint64 mn = 0; // byte offset of the minima
        qint64 mx = 0; // byte offset of the maxima
    };
    struct Level {
        int samples = 0;    // per column
        qint64 base = 0;    // byte offset of channel 0's block
        qint64 columns = 0; // per channel
    };
    WaveFile() = default;
    Block block(int level, int ch) const;
    float at(qint64 offset, std::int64_t index) const;
    void foldRaw(int ch, std::int64_t a, std::int64_t b, float& lo, float& hi) const;
    void foldExact(int ch, std::int64_t a, std::int64_t b, int level, float& lo, float& hi) const;
    void foldPart(int ch, std::int64_t a, std::int64_t b, int level, float& lo, float& hi) const;
    void prefetchExact(int ch, std::int64_t a, std::int64_t b, int level) const;
    int exactStart(std::int64_t span) const;

    QFile file_;
    QString path_;
    const uchar* data_ = nullptr;
    int nch_ = 0;
    std::int64_t n_ = 0;
    std::int64_t origin_ = 0;
    bool hasRaw_ = false;
    std::vector<int> levels_;
    std::vector<Level> lvl_;
    qint64 rawBase_ = 0; // byte offset of channel 0's raw samples
};

} // namespace zuvo::app
