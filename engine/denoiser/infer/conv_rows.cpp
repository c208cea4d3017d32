#include "denoiser/infer/conv_rows.h"

#include <algorithm>
#include <vector>

#include "denoiser/infer/kernels.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define INFER_X86 1
#endif

namespace zuvo::infer {
namespace {

// Widest row of sum_joined() and sum_doubling(), and the most taps of the
// latter: their column masks live on the stack.
constexpr std::int64_t kMaxJoinedWidth = 256;
constexpr std::int64_t kMaxDoublingTaps = 8;

// One row, every phase; a null x is a row of zeros.
void spread_cols(const float* x, std::int64_t iw, std::int64_t left, std::int64_t stride, std::int64_t pitch,
                 float* out) {
    for (std::int64_t p = 0; p < stride; ++p)
        for (std::int64_t j = 0; j < pitch; ++j) {
            const std::int64_t col = j * stride + p - left;
            out[p * pitch + j] = x && col >= 0 && col < iw ? x[col] : 0.0f;
        }
}

void sum_taps_portable(std::int64_t rows, std::int64_t n, std::int64_t taps, const float* w,
                       const std::int64_t* offset, const float* src, std::int64_t src_step, float bias, float* y) {
    for (std::int64_t i = 0; i < rows; ++i, src += src_step, y += n)
        for (std::int64_t j = 0; j < n; ++j) {
            float acc = bias;
            for (std::int64_t t = 0; t < taps; ++t) acc += w[t] * src[offset[t] + j];
            y[j] = acc;
        }
}

void sum_joined_portable(std::int64_t n, std::int64_t stride, const JoinedRows& j, const float* w, const float* x,
                         float bias, float* y) {
    for (std::int64_t p = 0; p < n; ++p) {
        const std::int64_t k0 = stride * (p % j.width) - j.pad;
        float acc = bias;
        for (std::int64_t r = 0; r < j.rows; ++r)
            for (std::int64_t kx = 0; kx < j.kw; ++kx) {
                const std::int64_t k = k0 + kx * j.dilation;
                if (k >= 0 && k < j.iw)
                    acc += w[r * j.kw + kx] * x[stride * p + j.row_offset[r] - j.pad + kx * j.dilation];
            }
        y[p] = acc;
    }
}

void sum_doubling_portable(std::int64_t n, const DoublingRows& j, const float* w, const float* x, float bias,
                           float* y) {
    for (std::int64_t p = 0; p < n; ++p)
        for (std::int64_t r = 0; r < 2; ++r) {
            float acc = bias;
            for (std::int64_t t = j.first[r]; t < j.first[r + 1]; ++t) {
                const std::int64_t k = p % j.width - j.shift[t];
                if (k >= 0 && k < j.width) acc += w[t] * x[p - j.shift[t]];
            }
            y[2 * p + r] = acc;
        }
}

void put_phases_portable(std::int64_t rows, const float* phases, std::int64_t stride, std::int64_t len,
                         std::int64_t n, float* y) {
    for (std::int64_t i = 0; i < rows; ++i, y += n)
        for (std::int64_t p = 0; p < stride; ++p)
            for (std::int64_t q = 0; q < len && q * stride + p < n; ++q)
                y[q * stride + p] = phases[(p * rows + i) * len + q];
}

#ifdef INFER_X86

__attribute__((target("avx2,fma"))) inline __m256i first_lanes(std::int64_t count) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// x[start + l] in lane l, zero outside [0, iw). Masked loads read only the
// columns that exist; a block across the left edge is shifted into place.
__attribute__((target("avx2,fma"))) inline __m256 load_padded(const float* x, std::int64_t iw, std::int64_t start) {
    if (start >= 0 && start + 8 <= iw) return _mm256_loadu_ps(x + start);
    if (start + 8 <= 0 || start >= iw) return _mm256_setzero_ps();
    if (start >= 0) return _mm256_maskload_ps(x + start, first_lanes(iw - start));
    const __m256 v = _mm256_maskload_ps(x, first_lanes(std::min(8 + start, iw)));
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i from = _mm256_add_epi32(lane, _mm256_set1_epi32(static_cast<int>(start)));
    const __m256i keep = _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(static_cast<int>(-start - 1)));
    return _mm256_and_ps(_mm256_permutevar8x32_ps(v, from), _mm256_castsi256_ps(keep));
}

// Stride 1: whole vectors of the padded row. Stride 2: 16 values split into
// even and odd columns by in-lane shuffles, then the 64-bit halves in order.
__attribute__((target("avx2,fma"))) void spread_row_avx2(const float* x, std::int64_t iw, std::int64_t left,
                                                         std::int64_t stride, std::int64_t pitch, float* out) {
    for (std::int64_t j = 0; j < pitch; j += 8) {
        if (stride == 1) {
            _mm256_storeu_ps(out + j, load_padded(x, iw, j - left));
            continue;
        }
        const __m256 a = load_padded(x, iw, 2 * j - left), b = load_padded(x, iw, 2 * j + 8 - left);
        const __m256 even = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 odd = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        _mm256_storeu_ps(out + j, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(even), 0xd8)));
        _mm256_storeu_ps(out + pitch + j, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(odd), 0xd8)));
    }
}

// Blocks of 8·A columns, the sums kept in registers over all taps. Every
// column, in a full block or in the masked tail, gets the same chain of
// fused multiply-adds.
template <int A>
__attribute__((target("avx2,fma"))) inline void sum_block_avx2(std::int64_t taps, const float* w,
                                                               const std::int64_t* offset, const float* src,
                                                               __m256 bias, float* y) {
    __m256 acc[A];
    for (int a = 0; a < A; ++a) acc[a] = bias;
    for (std::int64_t t = 0; t < taps; ++t) {
        const __m256 wt = _mm256_broadcast_ss(w + t);
        const float* s = src + offset[t];
        for (int a = 0; a < A; ++a) acc[a] = _mm256_fmadd_ps(wt, _mm256_loadu_ps(s + 8 * a), acc[a]);
    }
    for (int a = 0; a < A; ++a) _mm256_storeu_ps(y + 8 * a, acc[a]);
}

__attribute__((target("avx2,fma"))) void sum_taps_avx2(std::int64_t rows, std::int64_t n, std::int64_t taps,
                                                       const float* w, const std::int64_t* offset, const float* src,
                                                       std::int64_t src_step, float bias, float* y) {
    const __m256 b = _mm256_set1_ps(bias);
    const __m256i tail = first_lanes(n & 7);
    for (std::int64_t i = 0; i < rows; ++i, src += src_step, y += n) {
        std::int64_t j = 0;
        for (; j + 32 <= n; j += 32) sum_block_avx2<4>(taps, w, offset, src + j, b, y + j);
        if (j + 16 <= n) {
            sum_block_avx2<2>(taps, w, offset, src + j, b, y + j);
            j += 16;
        }
        if (j + 8 <= n) {
            sum_block_avx2<1>(taps, w, offset, src + j, b, y + j);
            j += 8;
        }
        if (j == n) continue;
        // The last few columns: only they are read and written.
        __m256 acc = b;
        for (std::int64_t t = 0; t < taps; ++t)
            acc = _mm256_fmadd_ps(_mm256_broadcast_ss(w + t), _mm256_maskload_ps(src + offset[t] + j, tail), acc);
        float last[8];
        _mm256_storeu_ps(last, acc);
        std::copy(last, last + (n - j), y + j);
    }
}

__attribute__((target("avx2,fma"))) inline __m256 load_within(const float* x, std::int64_t lo, std::int64_t hi,
                                                               std::int64_t start) {
    if (start >= lo && start + 8 <= hi) return _mm256_loadu_ps(x + start);
    return load_padded(x + lo, hi - lo, start - lo);
}

// Lanes whose input column k + stride·l lies inside [0, iw).
__attribute__((target("avx2,fma"))) inline __m256 inside(std::int64_t k, std::int64_t stride, std::int64_t iw) {
    const __m256i cols = _mm256_add_epi32(
        _mm256_set1_epi32(static_cast<int>(k)),
        _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(static_cast<int>(stride))));
    const __m256i below = _mm256_cmpgt_epi32(_mm256_setzero_si256(), cols);
    const __m256i within = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(iw)), cols);
    return _mm256_castsi256_ps(_mm256_andnot_si256(below, within));
}

template <bool Checked>
__attribute__((target("avx2,fma"))) inline __m256 load8(const float* x, std::int64_t lo, std::int64_t hi,
                                                        std::int64_t start) {
    if constexpr (Checked) return load_within(x, lo, hi, start);
    return _mm256_loadu_ps(x + start);
}

// 8 values x[start + S·l]; Checked: reads outside [lo, hi) give zeros.
template <int S, bool Checked>
__attribute__((target("avx2,fma"))) inline __m256 load_strided(const float* x, std::int64_t lo, std::int64_t hi,
                                                               std::int64_t start) {
    if constexpr (S == 1) {
        return load8<Checked>(x, lo, hi, start);
    } else {
        const __m256 u = load8<Checked>(x, lo, hi, start), z = load8<Checked>(x, lo, hi, start + 8);
        return _mm256_castpd_ps(
            _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(u, z, _MM_SHUFFLE(2, 0, 2, 0))), 0xd8));
    }
}

// O output channels (weights `taps` apart, outputs n apart) × A blocks of 8
// outputs along one row from p on, KW taps along the row per input row;
// each load of the input feeds all O channels. Masked: lanes whose input
// column falls outside the row are cleared (to +0) first, with the masks of
// the blocks from `mask` on.
template <int S, int KW, int O, int A, bool Masked, bool Checked>
__attribute__((target("avx2,fma"))) inline void joined_block_avx2(std::int64_t p, std::int64_t n,
                                                                  const JoinedRows& j, const __m256* mask,
                                                                  const float* w, const float* x,
                                                                  const float* bias, float* y) {
    const std::int64_t taps = j.rows * KW;
    __m256 acc[O][A];
    for (int o = 0; o < O; ++o)
        for (int a = 0; a < A; ++a) acc[o][a] = _mm256_set1_ps(bias[o]);
    for (std::int64_t r = 0; r < j.rows; ++r) {
        const std::int64_t base = S * p + j.row_offset[r] - j.pad;
        for (int kx = 0; kx < KW; ++kx) {
            __m256 wt[O];
            for (int o = 0; o < O; ++o) wt[o] = _mm256_broadcast_ss(w + o * taps + r * KW + kx);
            for (int a = 0; a < A; ++a) {
                __m256 v = load_strided<S, Checked>(x, j.lo, j.hi, base + 8 * S * a + kx * j.dilation);
                if constexpr (Masked) v = _mm256_and_ps(v, mask[a * KW + kx]);
                for (int o = 0; o < O; ++o) acc[o][a] = _mm256_fmadd_ps(wt[o], v, acc[o][a]);
            }
        }
    }
    for (int o = 0; o < O; ++o)
        for (int a = 0; a < A; ++a) _mm256_storeu_ps(y + o * n + p + 8 * a, acc[o][a]);
}

template <int S, int KW, int O, int A, bool Masked>
__attribute__((target("avx2,fma"))) inline void joined_run_avx2(std::int64_t p, std::int64_t n, std::int64_t low,
                                                                std::int64_t high, const JoinedRows& j,
                                                                const __m256* mask, const float* w, const float* x,
                                                                const float* bias, float* y) {
    if (S * p + low >= j.lo && S * (p + 8 * A) + high <= j.hi)
        joined_block_avx2<S, KW, O, A, Masked, false>(p, n, j, mask, w, x, bias, y);
    else
        joined_block_avx2<S, KW, O, A, Masked, true>(p, n, j, mask, w, x, bias, y);
}

// Row by row: blocks at the row's edges with masks, those between without,
// several at a time where they can (fewer with more channels at once).
template <int S, int KW, int O>
__attribute__((target("avx2,fma"))) void sum_joined_avx2(std::int64_t n, const JoinedRows& j, const float* w,
                                                         const float* x, const float* bias, float* y) {
    constexpr int kWide = O == 1 ? 4 : 2;
    const std::int64_t per_row = j.width / 8;
    __m256 mask[kMaxJoinedWidth / 8 * KW];
    bool edge[kMaxJoinedWidth / 8];
    for (std::int64_t at = 0; at < per_row; ++at) {
        const std::int64_t k = S * 8 * at - j.pad;
        edge[at] = k < 0 || k + (KW - 1) * j.dilation + 7 * S >= j.iw;
        for (int kx = 0; kx < KW; ++kx) mask[at * KW + kx] = inside(k + kx * j.dilation, S, j.iw);
    }
    // Reads for outputs [p, p + 8·A) span [S·p + low, S·(p + 8·A) + high).
    std::int64_t low = 0, high = 0;
    for (std::int64_t r = 0; r < j.rows; ++r) {
        low = std::min(low, j.row_offset[r] - j.pad);
        high = std::max(high, j.row_offset[r] - j.pad + (KW - 1) * j.dilation + 8);
    }
    for (std::int64_t row = 0; row < n; row += j.width)
        for (std::int64_t at = 0; at < per_row;) {
            const std::int64_t p = row + 8 * at;
            auto plain = [&](std::int64_t count) {
                for (std::int64_t i = 1; i < count; ++i)
                    if (at + i >= per_row || edge[at + i]) return false;
                return true;
            };
            if (edge[at]) {
                joined_run_avx2<S, KW, O, 1, true>(p, n, low, high, j, mask + at * KW, w, x, bias, y);
                ++at;
            } else if (plain(kWide)) {
                joined_run_avx2<S, KW, O, kWide, false>(p, n, low, high, j, mask, w, x, bias, y);
                at += kWide;
            } else if (kWide > 2 && plain(2)) {
                joined_run_avx2<S, KW, O, 2, false>(p, n, low, high, j, mask, w, x, bias, y);
                at += 2;
            } else {
                joined_run_avx2<S, KW, O, 1, false>(p, n, low, high, j, mask, w, x, bias, y);
                ++at;
            }
        }
}

template <int S>
__attribute__((target("avx2,fma"))) void sum_joined_outputs_avx2(std::int64_t n, const JoinedRows& j,
                                                                 std::int64_t outputs, const float* w,
                                                                 const float* x, const float* bias, float* y) {
    const std::int64_t taps = j.rows * 3;
    std::int64_t o = 0;
    for (; o + 4 <= outputs; o += 4) sum_joined_avx2<S, 3, 4>(n, j, w + o * taps, x, bias + o, y + o * n);
    for (; o < outputs; ++o) sum_joined_avx2<S, 3, 1>(n, j, w + o * taps, x, bias + o, y + o * n);
}

// 8 inputs give 8 values of each phase, interleaved into 16 outputs.
template <bool Masked, bool Checked>
__attribute__((target("avx2,fma"))) inline void doubling_block_avx2(std::int64_t p, const DoublingRows& j,
                                                                    const __m256* mask, const float* w,
                                                                    const float* x, __m256 bias, float* y) {
    auto phase = [&](int r) __attribute__((target("avx2,fma"))) {
        __m256 acc = bias;
        for (std::int64_t t = j.first[r]; t < j.first[r + 1]; ++t) {
            __m256 v = load8<Checked>(x, j.lo, j.hi, p - j.shift[t]);
            if constexpr (Masked) v = _mm256_and_ps(v, mask[t]);
            acc = _mm256_fmadd_ps(_mm256_broadcast_ss(w + t), v, acc);
        }
        return acc;
    };
    const __m256 even = phase(0), odd = phase(1);
    const __m256 lo = _mm256_unpacklo_ps(even, odd), hi = _mm256_unpackhi_ps(even, odd);
    _mm256_storeu_ps(y + 2 * p, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(y + 2 * p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

__attribute__((target("avx2,fma"))) void sum_doubling_avx2(std::int64_t n, const DoublingRows& j, const float* w,
                                                           const float* x, float bias, float* y) {
    const __m256 b = _mm256_set1_ps(bias);
    const std::int64_t per_row = j.width / 8;
    __m256 mask[kMaxJoinedWidth / 8 * kMaxDoublingTaps];
    bool edge[kMaxJoinedWidth / 8];
    std::int64_t low = 0, high = 8;  // reads for inputs [p, p + 8) span [p + low, p + high)
    for (std::int64_t t = 0; t < j.taps; ++t) {
        low = std::min(low, -j.shift[t]);
        high = std::max(high, 8 - j.shift[t]);
    }
    for (std::int64_t at = 0; at < per_row; ++at) {
        edge[at] = 8 * at + low < 0 || 8 * at + high > j.width;
        for (std::int64_t t = 0; t < j.taps; ++t) mask[at * j.taps + t] = inside(8 * at - j.shift[t], 1, j.width);
    }
    for (std::int64_t row = 0; row < n; row += j.width)
        for (std::int64_t at = 0; at < per_row; ++at) {
            const std::int64_t p = row + 8 * at;
            const bool checked = p + low < j.lo || p + high > j.hi;
            if (checked) doubling_block_avx2<true, true>(p, j, mask + at * j.taps, w, x, b, y);
            else if (edge[at]) doubling_block_avx2<true, false>(p, j, mask + at * j.taps, w, x, b, y);
            else doubling_block_avx2<false, false>(p, j, mask, w, x, b, y);
        }
}

// Two phases interleaved: 8 values of each give 16 outputs.
__attribute__((target("avx2,fma"))) void put_pairs_avx2(std::int64_t rows, const float* phases, std::int64_t len,
                                                        std::int64_t n, float* y) {
    for (std::int64_t i = 0; i < rows; ++i, y += n) {
        const float* even = phases + i * len;
        const float* odd = phases + (rows + i) * len;
        std::int64_t q = 0;
        for (; 2 * q + 16 <= n; q += 8) {
            const __m256 e = _mm256_loadu_ps(even + q), o = _mm256_loadu_ps(odd + q);
            const __m256 lo = _mm256_unpacklo_ps(e, o), hi = _mm256_unpackhi_ps(e, o);
            _mm256_storeu_ps(y + 2 * q, _mm256_permute2f128_ps(lo, hi, 0x20));
            _mm256_storeu_ps(y + 2 * q + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
        }
        for (; 2 * q < n; ++q) {
            y[2 * q] = even[q];
            if (2 * q + 1 < n) y[2 * q + 1] = odd[q];
        }
    }
}

#endif

} // namespace

void spread_rows(const float* x, std::int64_t ih, std::int64_t iw, std::int64_t top, std::int64_t left,
                 std::int64_t rows, std::int64_t stride, std::int64_t len, float* out) {
    const std::int64_t pitch = spread_pitch(len);
    for (std::int64_t r = 0; r < rows; ++r, out += stride * pitch) {
        const std::int64_t iy = r - top;
        const float* row = iy >= 0 && iy < ih ? x + iy * iw : nullptr;
#ifdef INFER_X86
        if (row && stride <= 2 && use_avx2()) {
            spread_row_avx2(row, iw, left, stride, pitch, out);
            continue;
        }
#endif
        spread_cols(row, iw, left, stride, pitch, out);
    }
}

void sum_taps(std::int64_t rows, std::int64_t n, std::int64_t taps, const float* w, const std::int64_t* offset,
              const float* src, std::int64_t src_step, float bias, float* y) {
#ifdef INFER_X86
    if (use_avx2()) return sum_taps_avx2(rows, n, taps, w, offset, src, src_step, bias, y);
#endif
    sum_taps_portable(rows, n, taps, w, offset, src, src_step, bias, y);
}

bool sum_joined_fits(std::int64_t stride, const JoinedRows& j) {
    return (stride == 1 || stride == 2) && j.kw == 3 && j.width % 8 == 0 && j.width <= kMaxJoinedWidth &&
           j.iw == stride * j.width;
}

void sum_joined(std::int64_t n, std::int64_t stride, const JoinedRows& j, std::int64_t outputs, const float* w,
                const float* x, const float* bias, float* y) {
    thread_local std::vector<float> zeros;
    if (!bias) {
        zeros.assign(static_cast<size_t>(outputs), 0.0f);
        bias = zeros.data();
    }
#ifdef INFER_X86
    if (use_avx2()) {
        if (stride == 1) return sum_joined_outputs_avx2<1>(n, j, outputs, w, x, bias, y);
        return sum_joined_outputs_avx2<2>(n, j, outputs, w, x, bias, y);
    }
#endif
    for (std::int64_t o = 0; o < outputs; ++o)
        sum_joined_portable(n, stride, j, w + o * j.rows * j.kw, x, bias[o], y + o * n);
}

bool doubling_fits(const DoublingRows& j) {
    return j.width % 8 == 0 && j.width <= kMaxJoinedWidth && j.taps <= kMaxDoublingTaps;
}

void sum_doubling(std::int64_t n, const DoublingRows& j, const float* w, const float* x, float bias, float* y) {
#ifdef INFER_X86
    if (use_avx2()) return sum_doubling_avx2(n, j, w, x, bias, y);
#endif
    sum_doubling_portable(n, j, w, x, bias, y);
}

void put_phases(std::int64_t rows, const float* phases, std::int64_t stride, std::int64_t len, std::int64_t n,
                float* y) {
#ifdef INFER_X86
    if (stride == 2 && use_avx2()) return put_pairs_avx2(rows, phases, len, n, y);
#endif
    put_phases_portable(rows, phases, stride, len, n, y);
}

} // namespace zuvo::infer
