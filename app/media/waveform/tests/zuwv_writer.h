// Writes ZUWV waveform files for tests and benchmarks: the seven pyramid
// levels of the engine and, optionally, the raw samples. Samples come from
// a generator in blocks, so that files larger than memory can be made.
#pragma once

#include <QFile>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace zuvo::app::testing {

// Each level is four times the one before. The first pass below divides by a fixed 16 and the
// later ones take columns four at a time, so this list can't change alone.
inline constexpr std::array<std::uint32_t, 7> kZuwvLevels{16, 64, 256, 1024, 4096, 16384, 65536};

// Fills `out` with `count` samples of channel `ch` from frame `start`.
using SampleGen = std::function<void(int ch, std::int64_t start, float* out, std::int64_t count)>;

// Replaces any file at `path` and returns false once a write fails, leaving what was written so
// far. With `raw` set, `gen` is called twice for each block, so it has to give the same samples
// both times.
inline bool writeZuwv(const QString& path, std::int64_t origin, int channels, std::int64_t frames, bool raw,
                      const SampleGen& gen) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    auto put32 = [&](std::uint32_t v) { return file.write(reinterpret_cast<const char*>(&v), 4) == 4; };
    auto put64 = [&](std::uint64_t v) { return file.write(reinterpret_cast<const char*>(&v), 8) == 8; };
    auto putFloats = [&](const std::vector<float>& v) {
        const qint64 bytes = qint64(v.size() * sizeof(float));
        return file.write(reinterpret_cast<const char*>(v.data()), bytes) == bytes;
    };
    // The header takes 40 bytes and the seven level sizes 28, so the first column starts at byte
    // 68. Numbers go out in the machine's own byte order.
    bool ok = file.write("ZUWV", 4) == 4 && put32(1) && put32(std::uint32_t(channels)) &&
              put32(std::uint32_t(kZuwvLevels.size())) && put64(std::uint64_t(frames)) &&
              put64(std::uint64_t(origin)) && put32(raw ? 1 : 0) && put32(0);
    for (auto s : kZuwvLevels) ok = ok && put32(s);

    // The finest level from the samples, each coarser one from the one before.
    constexpr std::int64_t kBlock = 1 << 20;
    std::vector<std::vector<float>> mn(static_cast<std::size_t>(channels));
    std::vector<std::vector<float>> mx(static_cast<std::size_t>(channels));
    std::vector<float> buf(kBlock);
    // Rounded up: 100 frames make 7 columns, the last one holding frames 96 to 99.
    const std::int64_t cols0 = (frames + 15) / 16;
    for (int ch = 0; ch < channels && ok; ++ch) {
        mn[std::size_t(ch)].assign(std::size_t(cols0), std::numeric_limits<float>::infinity());
        mx[std::size_t(ch)].assign(std::size_t(cols0), -std::numeric_limits<float>::infinity());
        for (std::int64_t at = 0; at < frames; at += kBlock) {
            const std::int64_t n = std::min(kBlock, frames - at);
            gen(ch, at, buf.data(), n);
            for (std::int64_t i = 0; i < n; ++i) {
                const std::size_t c = std::size_t((at + i) / 16);
                // The running value comes first because std::min and std::max return their first
                // argument when the other is NaN: such samples leave the column unchanged.
                mn[std::size_t(ch)][c] = std::min(mn[std::size_t(ch)][c], buf[std::size_t(i)]);
                mx[std::size_t(ch)][c] = std::max(mx[std::size_t(ch)][c], buf[std::size_t(i)]);
            }
        }
    }
    for (std::size_t level = 0; level < kZuwvLevels.size() && ok; ++level) {
        if (level > 0) {
            const std::int64_t cols = (frames + kZuwvLevels[level] - 1) / kZuwvLevels[level];
            for (int ch = 0; ch < channels; ++ch) {
                auto& lo = mn[std::size_t(ch)];
                auto& hi = mx[std::size_t(ch)];
                // Column c is written after 4c to 4c + 3 are read, and never ahead of what is
                // still to be read, so lo and hi can be reduced in place, in ascending order. From
                // 7 columns, column 1 takes 4, 5 and 6.
                for (std::int64_t c = 0; c < cols; ++c) {
                    float l = std::numeric_limits<float>::infinity(), h = -l;
                    for (std::int64_t k = 4 * c; k < std::min<std::int64_t>(4 * c + 4, std::int64_t(lo.size())); ++k) {
                        l = std::min(l, lo[std::size_t(k)]);
                        h = std::max(h, hi[std::size_t(k)]);
                    }
                    lo[std::size_t(c)] = l;
                    hi[std::size_t(c)] = h;
                }
                // The next level bounds its reads by size(), so the leftover columns must go.
                lo.resize(std::size_t(cols));
                hi.resize(std::size_t(cols));
            }
        }
        // Has to happen before the next round overwrites this level: for each channel the minima,
        // then the maxima.
        for (int ch = 0; ch < channels && ok; ++ch)
            ok = putFloats(mn[std::size_t(ch)]) && putFloats(mx[std::size_t(ch)]);
    }
    if (raw) {
        for (int ch = 0; ch < channels && ok; ++ch) {
            for (std::int64_t at = 0; at < frames && ok; at += kBlock) {
                const std::int64_t n = std::min(kBlock, frames - at);
                gen(ch, at, buf.data(), n);
                ok = file.write(reinterpret_cast<const char*>(buf.data()), n * 4) == n * 4;
            }
        }
    }
    // QFile buffers its writes, so a full disk may show only at the flush.
    return ok && file.flush();
}

// A file of the given channels, held in memory.
inline bool writeZuwv(const QString& path, std::int64_t origin, const std::vector<std::vector<float>>& channels,
                      bool raw) {
    // The first channel sets the length; every other one must hold at least as many samples, as
    // the copy below checks nothing.
    const std::int64_t frames = channels.empty() ? 0 : std::int64_t(channels[0].size());
    return writeZuwv(path, origin, int(channels.size()), frames, raw,
                     [&](int ch, std::int64_t start, float* out, std::int64_t count) {
                         std::memcpy(out, channels[std::size_t(ch)].data() + start, std::size_t(count) * 4);
                     });
}

} // namespace zuvo::app::testing
