#include "media/playback/wave_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "base/posix_file.h"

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

// Opens a regular file only: a pipe without a writer would block the
// opening thread, and a device has no size to map.
bool openRegular(QFile& file, const QString& path) {
    const int fd = openRetrying(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace

std::shared_ptr<WaveFile> WaveFile::open(const QString& path) {
    std::shared_ptr<WaveFile> w(new WaveFile);
    w->path_ = path;
    if (!openRegular(w->file_, path)) return nullptr;
    const qint64 size = w->file_.size();
    if (size < kTableOffset) return nullptr;
    w->data_ = w->file_.map(0, size);
    const uchar* p = w->data_;
    if (!p || std::memcmp(p, "ZUWV", 4) != 0 || le(p + 4, 4) != 1) return nullptr;
    const std::uint64_t channels = le(p + 8, 4);
    const std::uint64_t levelCount = le(p + 12, 4);
    const auto frames = static_cast<std::int64_t>(le(p + 16, 8));
    if (frames < 0 || channels == 0 || channels > kMaxChannels) return nullptr;
    // Every count is checked against the file's size before anything is
    // sized by it: the table, then each level's blocks for all channels.
    if (kTableOffset + 4 * qint64(levelCount) > size) return nullptr;
    qint64 offset = kTableOffset + 4 * qint64(levelCount);
    for (std::uint64_t l = 0; l < levelCount; ++l) {
        const std::uint64_t s = le(p + kTableOffset + 4 * l, 4);
        if (s == 0) return nullptr;
        const int samples = int(std::min<std::uint64_t>(s, std::numeric_limits<int>::max()));
        const qint64 columns = frames / samples + (frames % samples ? 1 : 0);
        const Level level{samples, offset, columns};
        if (!advance(offset, 8 * qint64(channels), columns) || offset > size) return nullptr;
        w->levels_.push_back(level.samples);
        w->lvl_.push_back(level);
    }
    w->hasRaw_ = (le(p + 32, 4) & 1) != 0;
    w->rawBase_ = offset;
    if (w->hasRaw_ && (!advance(offset, 4 * qint64(channels), frames) || offset > size)) return nullptr;
    w->nch_ = int(channels);
    w->n_ = frames;
    w->origin_ = static_cast<std::int64_t>(le(p + 24, 8));
    return w;
}

WaveFile::Block WaveFile::block(int level, int ch) const {
    const Level& l = lvl_[std::size_t(level)];
    const qint64 mn = l.base + 8 * l.columns * ch;
    return {mn, mn + 4 * l.columns};
}

float WaveFile::at(qint64 offset, std::int64_t index) const {
    float v;
    std::memcpy(&v, data_ + offset + 4 * index, 4);
    return v;
}

const float* WaveFile::raw(int ch) const {
    if (!hasRaw_ || ch < 0 || ch >= nch_) return nullptr;
    return reinterpret_cast<const float*>(data_ + rawBase_ + 4 * n_ * ch);
}

namespace {

// Min and max of a run of floats, NaN never winning; eight independent
// lanes so that long runs do not wait on one comparison chain. The running
// values stay in registers: `lo` and `hi` are read once and written once.
void foldRun(const float* v, std::int64_t n, float& lo, float& hi) {
    float l0 = lo, h0 = hi;
    std::int64_t i = 0;
    if (n >= 32) {
        float l[8], h[8];
        for (int k = 0; k < 8; ++k) {
            l[k] = l0;
            h[k] = h0;
        }
        for (; i + 8 <= n; i += 8)
            for (int k = 0; k < 8; ++k) {
                l[k] = v[i + k] < l[k] ? v[i + k] : l[k];
                h[k] = v[i + k] > h[k] ? v[i + k] : h[k];
            }
        for (int k = 0; k < 8; ++k) {
            l0 = l[k] < l0 ? l[k] : l0;
            h0 = h[k] > h0 ? h[k] : h0;
        }
    }
    for (; i < n; ++i) {
        l0 = v[i] < l0 ? v[i] : l0;
        h0 = v[i] > h0 ? v[i] : h0;
    }
    lo = l0;
    hi = h0;
}

} // namespace

void WaveFile::foldRaw(int ch, std::int64_t a, std::int64_t b, float& lo, float& hi) const {
    if (a < b) foldRun(raw(ch) + a, b - a, lo, hi);
}

// The exact min and max over [a, b): whole columns of `level`, the uneven
// ends from the finer levels and, below the finest, from the raw samples.
// The same values as the raw samples alone, read from far fewer of them.
void WaveFile::foldExact(int ch, std::int64_t a, std::int64_t b, int level, float& lo, float& hi) const {
    if (a >= b) return;
    if (level < 0) {
        foldRaw(ch, a, b, lo, hi);
        return;
    }
    const std::int64_t s = levels_[level];
    const std::int64_t c0 = (a + s - 1) / s, c1 = b / s;
    if (c0 < c1) {
        // The whole columns first: the narrower lo..hi gets, the more often
        // an end is seen not to matter.
        const Block blk = block(level, ch);
        const auto* mn = reinterpret_cast<const float*>(data_ + blk.mn);
        const auto* mx = reinterpret_cast<const float*>(data_ + blk.mx);
        float ignored = -std::numeric_limits<float>::infinity();
        foldRun(mn + c0, c1 - c0, lo, ignored);
        ignored = std::numeric_limits<float>::infinity();
        foldRun(mx + c0, c1 - c0, ignored, hi);
        foldPart(ch, a, c0 * s, level, lo, hi);
        foldPart(ch, c1 * s, b, level, lo, hi);
        return;
    }
    // No whole column: [a, b) meets one column of `level` or two.
    const std::int64_t cut = (b - 1) / s * s;
    if (cut > a) {
        foldPart(ch, a, cut, level, lo, hi);
        foldPart(ch, cut, b, level, lo, hi);
    } else {
        foldPart(ch, a, b, level, lo, hi);
    }
}

// [a, b) lies inside one column of `level`, whose min and max bound it: the
// finer reads are made only when they could widen lo..hi.
void WaveFile::foldPart(int ch, std::int64_t a, std::int64_t b, int level, float& lo, float& hi) const {
    if (a >= b) return;
    const std::int64_t c = a / levels_[level];
    const Block blk = block(level, ch);
    if (at(blk.mn, c) >= lo && at(blk.mx, c) <= hi) return;
    foldExact(ch, a, b, level - 1, lo, hi);
}

int WaveFile::exactStart(std::int64_t span) const {
    for (int l = int(levels_.size()) - 1; l >= 0; --l)
        if (span >= 2 * std::int64_t(levels_[l])) return l;
    return -1;
}

namespace {

void prefetchRun(const float* v, std::int64_t n) {
    if (n <= 0) return;
    __builtin_prefetch(v);
    __builtin_prefetch(v + n - 1);
}

} // namespace

// What foldExact may read for [a, b): the whole columns of the level it
// starts from and, at both ends, the column of each finer level and the
// raw samples that the end falls in; one touch per line.
void WaveFile::prefetchExact(int ch, std::int64_t a, std::int64_t b, int level) const {
    if (level < 0) {
        prefetchRun(raw(ch) + a, b - a);
        return;
    }
    const auto column = [&](int l, std::int64_t c) {
        const Block blk = block(l, ch);
        __builtin_prefetch(reinterpret_cast<const float*>(data_ + blk.mn) + c);
        __builtin_prefetch(reinterpret_cast<const float*>(data_ + blk.mx) + c);
    };
    const std::int64_t s = levels_[level];
    const Block blk = block(level, ch);
    prefetchRun(reinterpret_cast<const float*>(data_ + blk.mn) + a / s, (b + s - 1) / s - a / s);
    prefetchRun(reinterpret_cast<const float*>(data_ + blk.mx) + a / s, (b + s - 1) / s - a / s);
    for (const std::int64_t end : {a, b}) {
        for (int l = level - 1; l >= 0; --l) column(l, std::min(end, n_ - 1) / levels_[l]);
        const std::int64_t first = std::max<std::int64_t>(end - levels_[0], 0);
        prefetchRun(raw(ch) + first, std::min(end + levels_[0], n_) - first);
    }
}

void WaveFile::prefetch(int ch, std::int64_t from, std::int64_t to) const {
    if (!hasRaw_ || ch < 0 || ch >= nch_) return;
    const std::int64_t a = std::max<std::int64_t>(from, 0);
    const std::int64_t b = std::min(to, n_);
    if (a < b) prefetchExact(ch, a, b, exactStart(b - a));
}

std::optional<WaveColumn> WaveFile::column(int ch, std::int64_t from, std::int64_t to) const {
    if (ch < 0 || ch >= nch_) return std::nullopt;
    const std::int64_t a = std::max<std::int64_t>(from, 0);
    const std::int64_t b = std::min(to, n_);
    if (a >= b) return std::nullopt;
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    if (hasRaw_) {
        // Exact whichever levels serve it: start from the coarsest one with
        // a whole column inside the span, so that the ends cost little.
        foldExact(ch, a, b, exactStart(b - a), lo, hi);
        return WaveColumn{lo, hi, true};
    }
    if (levels_.empty()) return std::nullopt;
    // The coarsest level with at least 32 columns inside the span, else the
    // finest; every column that touches the span counts whole.
    int level = 0;
    for (int l = int(levels_.size()) - 1; l > 0; --l)
        if (b - a >= 32 * std::int64_t(levels_[l])) {
            level = l;
            break;
        }
    const std::int64_t s = levels_[level];
    const Block blk = block(level, ch);
    for (std::int64_t c = a / s; c < (b + s - 1) / s; ++c) {
        lo = std::min(lo, at(blk.mn, c));
        hi = std::max(hi, at(blk.mx, c));
    }
    return WaveColumn{lo, hi, s == 1};
}

} // namespace zuvo::app
