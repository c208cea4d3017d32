/*
 * Answers minimum and maximum queries over spans of samples straight from the mapped bytes of a
 * waveform file. make() reads the header once and records byte offsets; later reads go through
 * at(), which adds an offset to the mapping that file_ keeps alive. column() then takes one of two
 * routes: with raw samples, fold() combines whole columns with leftovers down to single samples;
 * without them, the span is widened to whole columns of one level.
 */
#include "views/timeline/file_wave.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "media/wave_file.h"

namespace zuvo::app {

namespace {

// Builds the value from the last byte down, so the result does not depend on the host's byte
// order: bytes 0x2C 0x01 give 1 * 256 + 44 = 300.
std::uint64_t le(const uchar* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int64_t>::max() / 2;

}  // namespace

std::shared_ptr<const FileWave> FileWave::make(std::shared_ptr<WaveFile> file) {
    if (!file || !file->bytes() || file->size() < 40) return nullptr;
    const uchar* p = file->bytes();
    const std::int64_t size = file->size();
    auto wave = std::shared_ptr<FileWave>(new FileWave);
    wave->channels_ = int(le(p + 8, 4));
    const std::uint64_t levelCount = le(p + 12, 4);
    wave->frames_ = std::int64_t(le(p + 16, 8));
    wave->origin_ = std::int64_t(le(p + 24, 8));
    const bool hasRaw = le(p + 32, 4) & 1;
    if (wave->channels_ < 1 || wave->channels_ > 4096 || wave->frames_ < 0) return nullptr;
    // The loop below reads this table of 4-byte entries, so it has to lie inside the file first.
    if (40 + 4 * std::int64_t(levelCount) > size) return nullptr;
    std::int64_t off = 40 + 4 * std::int64_t(levelCount);
    for (std::uint64_t l = 0; l < levelCount; ++l) {
        Level level;
        level.perColumn = std::int64_t(le(p + 40 + 4 * l, 4));
        if (level.perColumn < 1) return nullptr;
        // Rounds up so that a partial last column counts: 1000 frames at 256 per column make 4
        // columns, the last covering 232 frames. Each channel then takes 16 bytes of minima
        // followed by 16 of maxima.
        level.columns = (wave->frames_ + level.perColumn - 1) / level.perColumn;
        for (int ch = 0; ch < wave->channels_; ++ch) {
            level.mn.push_back(off);
            level.mx.push_back(off + 4 * level.columns);
            off += 8 * level.columns;
            if (off > kMaxOffset) return nullptr;
        }
        wave->levels_.push_back(std::move(level));
    }
    if (hasRaw) {
        for (int ch = 0; ch < wave->channels_; ++ch) {
            wave->rawOff_.push_back(off);
            off += 4 * wave->frames_;
            if (off > kMaxOffset) return nullptr;
        }
    }
    if (off > size) return nullptr;
    // column() relies on this: without raw samples it reads the first level unconditionally.
    if (wave->levels_.empty() && wave->rawOff_.empty()) return nullptr;
    wave->file_ = std::move(file);
    return wave;
}

const float* FileWave::at(std::int64_t offset) const {
    return reinterpret_cast<const float*>(file_->bytes() + offset);
}

const float* FileWave::raw(int ch) const {
    if (ch < 0 || ch >= int(rawOff_.size())) return nullptr;
    return at(rawOff_[std::size_t(ch)]);
}

namespace {

// Min and max of a run of floats; NaN never wins. Eight lanes keep the
// comparisons independent of each other.
void foldRun(const float* v, std::int64_t n, float& lo, float& hi) {
    float l[8], h[8];
    for (int k = 0; k < 8; ++k) {
        // Lanes start from the caller's extremes, so successive calls accumulate and an empty run
        // changes nothing.
        l[k] = lo;
        h[k] = hi;
    }
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k) {
            l[k] = v[i + k] < l[k] ? v[i + k] : l[k];
            h[k] = v[i + k] > h[k] ? v[i + k] : h[k];
        }
    for (; i < n; ++i) {
        l[0] = v[i] < l[0] ? v[i] : l[0];
        h[0] = v[i] > h[0] ? v[i] : h[0];
    }
    for (int k = 0; k < 8; ++k) {
        lo = l[k] < lo ? l[k] : lo;
        hi = h[k] > hi ? h[k] : hi;
    }
}

}  // namespace

// Min and max over [a, b) from the levels up to `level` and the raw samples.
void FileWave::fold(int ch, std::int64_t a, std::int64_t b, int level, float& lo, float& hi) const {
    while (a < b) {
        if (level < 0) {
            foldRun(raw(ch) + a, b - a, lo, hi);
            return;
        }
        const Level& l = levels_[std::size_t(level)];
        const std::int64_t s = l.perColumn;
        // First whole column, rounded up, and the end of the last, rounded down. For [100, 1000)
        // at 256 these are 1 and 3: columns 1 and 2 cover [256, 768), the recursion takes [100,
        // 256) from finer levels, and the loop goes on with [768, 1000).
        const std::int64_t c0 = (a + s - 1) / s;
        const std::int64_t c1 = b / s;
        if (c0 < c1) {
            foldRun(at(l.mn[std::size_t(ch)]) + c0, c1 - c0, lo, hi);
            float unused = -std::numeric_limits<float>::infinity();
            foldRun(at(l.mx[std::size_t(ch)]) + c0, c1 - c0, unused, hi);
            fold(ch, a, c0 * s, level - 1, lo, hi);
            a = c1 * s;
        }
        --level;
    }
}

std::optional<WaveColumn> FileWave::column(int ch, std::int64_t from, std::int64_t to) const {
    if (ch < 0 || ch >= channels_) return std::nullopt;
    const std::int64_t a = std::max<std::int64_t>(from, 0);
    const std::int64_t b = std::min(to, frames_);
    if (a >= b) return std::nullopt;
    int chosen = -1;
    for (int l = int(levels_.size()) - 1; l >= 0; --l) {
        // Used only without raw samples. Widening to whole columns adds less than two columns, so
        // with 32 in the span the excess stays under a sixteenth. If no level qualifies, the first
        // one serves.
        if (b - a >= 32 * levels_[std::size_t(l)].perColumn) {
            chosen = l;
            break;
        }
    }
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    if (!rawOff_.empty()) {
        // The answer is exact whichever levels serve it: start from the
        // coarsest one that has a whole column inside the span.
        int start = -1;
        // Two column widths always contain one aligned column: 512 samples from 100 at 256 per
        // column include [256, 512).
        for (int l = int(levels_.size()) - 1; l >= 0 && start < 0; --l)
            if (b - a >= 2 * levels_[std::size_t(l)].perColumn) start = l;
        fold(ch, a, b, start, lo, hi);
        return WaveColumn{lo, hi, true};
    }
    const Level& l = levels_[std::size_t(std::max(chosen, 0))];
    const std::int64_t s = l.perColumn;
    const float* mn = at(l.mn[std::size_t(ch)]);
    const float* mx = at(l.mx[std::size_t(ch)]);
    for (std::int64_t c = a / s; c < (b + s - 1) / s; ++c) {
        // The running value has to be the first argument: std::min and std::max return it when the
        // comparison with a NaN fails.
        lo = std::min(lo, mn[c]);
        hi = std::max(hi, mx[c]);
    }
    return WaveColumn{lo, hi, s == 1};
}

}  // namespace zuvo::app
