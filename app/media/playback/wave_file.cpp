#include "media/playback/wave_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zuvo::app {

namespace {

std::uint64_t le(const uchar* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// a + b × c without leaving the signed 64-bit range.
bool advance(qint64& a, qint64 b, qint64 c) {
    qint64 product = 0;
    return !__builtin_mul_overflow(b, c, &product) && !__builtin_add_overflow(a, product, &a);
}

} // namespace

std::shared_ptr<WaveFile> WaveFile::open(const QString& path) {
    std::shared_ptr<WaveFile> w(new WaveFile);
    w->path_ = path;
    w->file_.setFileName(path);
    if (!w->file_.open(QIODevice::ReadOnly)) return nullptr;
    const qint64 size = w->file_.size();
    if (size < kTableOffset) return nullptr;
    w->data_ = w->file_.map(0, size);
    const uchar* p = w->data_;
    if (!p || std::memcmp(p, "ZUWV", 4) != 0 || le(p + 4, 4) != 1) return nullptr;
    const std::uint64_t channels = le(p + 8, 4);
    const std::uint64_t levelCount = le(p + 12, 4);
    const auto frames = static_cast<std::int64_t>(le(p + 16, 8));
    if (frames < 0) return nullptr;
    if (kTableOffset + 4 * qint64(levelCount) > size) return nullptr;
    for (std::uint64_t l = 0; l < levelCount; ++l) {
        const std::uint64_t s = le(p + kTableOffset + 4 * l, 4);
        if (s == 0) return nullptr;
        w->levels_.push_back(int(std::min<std::uint64_t>(s, std::numeric_limits<int>::max())));
    }
    if (channels == 0) return nullptr;
    qint64 offset = kTableOffset + 4 * qint64(levelCount);
    for (int s : w->levels_) {
        const qint64 columns = frames / s + (frames % s ? 1 : 0);
        std::vector<Block> blocks;
        for (std::uint64_t c = 0; c < channels; ++c) {
            Block b{offset, offset};
            if (!advance(b.mx, 4, columns) || !advance(offset, 8, columns)) return nullptr;
            blocks.push_back(b);
            if (offset > size) return nullptr; // also bounds the loop on absurd channel counts
        }
        w->lvlOff_.push_back(std::move(blocks));
    }
    w->hasRaw_ = (le(p + 32, 4) & 1) != 0;
    if (w->hasRaw_)
        for (std::uint64_t c = 0; c < channels; ++c) {
            w->rawOff_.push_back(offset);
            if (!advance(offset, 4, frames) || offset > size) return nullptr;
        }
    if (offset > size) return nullptr;
    w->nch_ = int(channels);
    w->n_ = frames;
    w->origin_ = static_cast<std::int64_t>(le(p + 24, 8));
    return w;
}

float WaveFile::at(qint64 offset, std::int64_t index) const {
    float v;
    std::memcpy(&v, data_ + offset + 4 * index, 4);
    return v;
}

void WaveFile::foldRaw(int ch, std::int64_t a, std::int64_t b, float& lo, float& hi) const {
    const qint64 off = rawOff_[ch];
    for (std::int64_t i = a; i < b; ++i) {
        const float v = at(off, i);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
}

std::optional<WaveColumn> WaveFile::column(int ch, std::int64_t from, std::int64_t to) const {
    if (ch < 0 || ch >= nch_) return std::nullopt;
    const std::int64_t a = std::max<std::int64_t>(from, 0);
    const std::int64_t b = std::min(to, n_);
    if (a >= b) return std::nullopt;
    const std::int64_t span = b - a;
    int level = -1;
    for (int l = int(levels_.size()) - 1; l >= 0; --l)
        if (span >= 32 * std::int64_t(levels_[l])) {
            level = l;
            break;
        }
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    const auto foldColumns = [&](int l, std::int64_t c0, std::int64_t c1) {
        const Block& blk = lvlOff_[l][ch];
        for (std::int64_t c = c0; c < c1; ++c) {
            lo = std::min(lo, at(blk.mn, c));
            hi = std::max(hi, at(blk.mx, c));
        }
    };
    if (hasRaw_) {
        if (level < 0) {
            foldRaw(ch, a, b, lo, hi);
        } else {
            const std::int64_t s = levels_[level];
            const std::int64_t c0 = (a + s - 1) / s, c1 = b / s;
            if (c0 < c1) {
                foldColumns(level, c0, c1);
                foldRaw(ch, a, c0 * s, lo, hi);
                foldRaw(ch, c1 * s, b, lo, hi);
            } else {
                foldRaw(ch, a, b, lo, hi);
            }
        }
        return WaveColumn{lo, hi, true};
    }
    if (levels_.empty()) return std::nullopt;
    if (level < 0) level = 0;
    const std::int64_t s = levels_[level];
    foldColumns(level, a / s, (b + s - 1) / s);
    return WaveColumn{lo, hi, s == 1};
}

} // namespace zuvo::app
