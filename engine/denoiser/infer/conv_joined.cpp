/*
 * Computes the weighted sums of a convolution over many output rows as one long run, reading the
 * input without a padded copy. The index carries on across row ends, so a tap beyond its row's
 * edge lands on a neighbouring row's value; the scalar code skips such taps, and the AVX2 code
 * clears those lanes with masks built once per call. sum_joined() gives one output per position,
 * sum_doubling() two, one per phase. The sums don't check the shape again, so sum_joined_fits() or
 * doubling_fits() must have accepted it, and lo and hi must bound the readable part of x, counted
 * from x.
 */
#include "denoiser/infer/conv_joined.h"

#include <algorithm>
#include <vector>

#include "denoiser/infer/conv_simd.h"
#include "denoiser/infer/kernels.h"

namespace zuvo::infer {
namespace {

// Widest row of sum_joined() and sum_doubling(), and the most taps of the
// latter: their column masks live on the stack.
constexpr std::int64_t kMaxJoinedWidth = 256;
constexpr std::int64_t kMaxDoublingTaps = 8;

void sum_joined_portable(std::int64_t n, std::int64_t stride, const JoinedRows& j, const float* w, const float* x,
                         float bias, float* y) {
    for (std::int64_t p = 0; p < n; ++p) {
        // Column of the first tap within p's own row, negative over the left pad. With width 8,
        // stride 1 and pad 1, p = 8 gives k0 = -1; with a row offset of 0 that tap would read
        // x[7], the last value of the row before, so the test below drops it.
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

// Output 2p + r sums only the taps of phase r, from first[r] up to first[r + 1]; a phase without
// taps yields the bare bias.
void sum_doubling_portable(std::int64_t n, const DoublingRows& j, const float* w, const float* x, float bias,
                           float* y) {
    for (std::int64_t p = 0; p < n; ++p)
        for (std::int64_t r = 0; r < 2; ++r) {
            float acc = bias;
            for (std::int64_t t = j.first[r]; t < j.first[r + 1]; ++t) {
                // The column is tested within the row, not the position in x: with width 8 and
                // shift 1, p = 8 gives k = -1 although x[7] exists, because that value belongs to
                // the row before.
                const std::int64_t k = p % j.width - j.shift[t];
                if (k >= 0 && k < j.width) acc += w[t] * x[p - j.shift[t]];
            }
            y[2 * p + r] = acc;
        }
}

#ifdef INFER_X86

using namespace simd;

// O output channels (weights `taps` apart, outputs n apart) × A blocks of 8
// outputs from p on (each block within one row), KW taps along the row per
// input row; each load of the input feeds all O channels. Masked: lanes whose
// input column falls outside the row are cleared (to +0) first, block a with
// the KW masks from mask[a] on.
template <int S, int KW, int O, int A, bool Masked, bool Checked>
__attribute__((target("avx2,fma"))) inline void joined_block_avx2(std::int64_t p, std::int64_t n,
                                                                  const JoinedRows& j, const __m256* const* mask,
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
                __m256 v = load_columns<S, Checked>(x, j.lo, j.hi, base + 8 * S * a + kx * j.dilation);
                // Clearing must come before the multiply: the lane may hold a value of another
                // row, and only as 0 does it leave the sum unchanged for a finite weight.
                if constexpr (Masked) v = _mm256_and_ps(v, mask[a][kx]);
                for (int o = 0; o < O; ++o) acc[o][a] = _mm256_fmadd_ps(wt[o], v, acc[o][a]);
            }
        }
    }
    for (int o = 0; o < O; ++o)
        for (int a = 0; a < A; ++a) _mm256_storeu_ps(y + o * n + p + 8 * a, in_order<S>(acc[o][a]));
}

template <int S, int KW, int O, int A, bool Masked>
__attribute__((target("avx2,fma"))) inline void joined_run_avx2(std::int64_t p, std::int64_t n, std::int64_t low,
                                                                std::int64_t high, const JoinedRows& j,
                                                                const __m256* const* mask, const float* w,
                                                                const float* x, const float* bias, float* y) {
    // Picks the unchecked loads when the run's whole read span lies in [lo, hi). With lo = 0,
    // stride 1 and low = -1, the run at p = 0 fails the test and takes the checked loads. Reading
    // a neighbouring row inside the range is fine, since the masks remove it.
    if (S * p + low >= j.lo && S * (p + 8 * A) + high <= j.hi)
        joined_block_avx2<S, KW, O, A, Masked, false>(p, n, j, mask, w, x, bias, y);
    else
        joined_block_avx2<S, KW, O, A, Masked, true>(p, n, j, mask, w, x, bias, y);
}

// Does the largest run of 4, 2 or 1 blocks that count allows and returns how many it did, so the
// caller must advance by the result and not by count: a count of 3 does 2 and leaves one for the
// next round.
template <int S, int KW, int O, bool Masked>
__attribute__((target("avx2,fma"))) inline std::int64_t joined_runs_avx2(std::int64_t count, std::int64_t p,
                                                                         std::int64_t n, std::int64_t low,
                                                                         std::int64_t high, const JoinedRows& j,
                                                                         const __m256* const* mask, const float* w,
                                                                         const float* x, const float* bias,
                                                                         float* y) {
    if (count >= 4) {
        joined_run_avx2<S, KW, O, 4, Masked>(p, n, low, high, j, mask, w, x, bias, y);
        return 4;
    }
    if (count >= 2) {
        joined_run_avx2<S, KW, O, 2, Masked>(p, n, low, high, j, mask, w, x, bias, y);
        return 2;
    }
    joined_run_avx2<S, KW, O, 1, Masked>(p, n, low, high, j, mask, w, x, bias, y);
    return 1;
}

// Blocks of 8 outputs in runs of up to four (two with more channels at
// once) that all need masks, those at a row's edges, or all none; a run may
// go on into the next row.
template <int S, int KW, int O>
__attribute__((target("avx2,fma"))) void sum_joined_avx2(std::int64_t n, const JoinedRows& j, const float* w,
                                                         const float* x, const float* bias, float* y) {
    // Four channels by two blocks keep 8 sums and 4 weights in registers, within AVX2's 16; four
    // blocks would need 16 for the sums alone. As count stays within kWide, the run of 4 is not
    // reached with four channels, and `run` needs no more entries.
    constexpr std::int64_t kWide = O == 1 ? 4 : 2;
    const std::int64_t per_row = j.width / 8;
    __m256 mask[kMaxJoinedWidth / 8 * KW];
    bool edge[kMaxJoinedWidth / 8];
    for (std::int64_t at = 0; at < per_row; ++at) {
        const std::int64_t k = S * 8 * at - j.pad;
        // A block needs masks if its first tap starts left of the row or its last tap's eighth
        // lane ends right of it. With width and iw 24, stride 1, pad 1 and dilation 1, k is -1, 7
        // and 15: block 1 reaches column 16 and is free, block 2 reaches column 24 and is an edge.
        edge[at] = k < 0 || k + (KW - 1) * j.dilation + 7 * S >= j.iw;
        for (int kx = 0; kx < KW; ++kx) mask[at * KW + kx] = inside<S>(k + kx * j.dilation, j.iw);
    }
    // Reads for outputs [p, p + 8·A) span [S·p + low, S·(p + 8·A) + high).
    std::int64_t low = 0, high = 0;
    for (std::int64_t r = 0; r < j.rows; ++r) {
        low = std::min(low, j.row_offset[r] - j.pad);
        high = std::max(high, j.row_offset[r] - j.pad + (KW - 1) * j.dilation + 8);
    }
    // No remainder is handled, so n must be a multiple of 8, as it is for whole rows of an
    // accepted width.
    const std::int64_t blocks = n / 8;
    for (std::int64_t q = 0, at = 0; q < blocks;) {
        // The run from block q (at `at` along its row) of blocks alike.
        const __m256* run[kWide] = {mask + at * KW};
        std::int64_t count = 1;
        // Extends the run while the blocks agree on needing masks, wrapping at the row's end. In
        // rows of three blocks marked edge, free, edge, the last block of one row joins the first
        // of the next as a masked run of two.
        for (std::int64_t next = at; count < kWide && q + count < blocks; ++count) {
            next = next + 1 == per_row ? 0 : next + 1;
            if (edge[next] != edge[at]) break;
            run[count] = mask + next * KW;
        }
        const std::int64_t done =
            edge[at] ? joined_runs_avx2<S, KW, O, true>(count, 8 * q, n, low, high, j, run, w, x, bias, y)
                     : joined_runs_avx2<S, KW, O, false>(count, 8 * q, n, low, high, j, run, w, x, bias, y);
        q += done;
        // A loop, because a run can span several short rows: with width 8, per_row is 1 and a run
        // of four passes four row ends.
        for (at += done; at >= per_row;) at -= per_row;
    }
}

template <int S>
__attribute__((target("avx2,fma"))) void sum_joined_outputs_avx2(std::int64_t n, const JoinedRows& j,
                                                                 std::int64_t outputs, const float* w,
                                                                 const float* x, const float* bias, float* y) {
    const std::int64_t taps = j.rows * 3;
    std::int64_t o = 0;
    // Channels go four at a time so that each input load is shared, and the rest singly: 6 outputs
    // take one pass of four and two of one. The fixed 3 is the tap count that sum_joined_fits()
    // demands.
    for (; o + 4 <= outputs; o += 4) sum_joined_avx2<S, 3, 4>(n, j, w + o * taps, x, bias + o, y + o * n);
    for (; o < outputs; ++o) sum_joined_avx2<S, 3, 1>(n, j, w + o * taps, x, bias + o, y + o * n);
}

// A blocks of 8 inputs from p on give 8 values of each phase per block,
// interleaved into 16 outputs; block a's lanes are masked with the masks
// from mask[a] on, one per tap.
template <int A, bool Checked>
__attribute__((target("avx2,fma"))) inline void doubling_block_avx2(std::int64_t p, const DoublingRows& j,
                                                                    const __m256* const* mask, const float* w,
                                                                    const float* x, __m256 bias, float* y) {
    __m256 even[A], odd[A];
    for (int a = 0; a < A; ++a) even[a] = odd[a] = bias;
    // t counts through the taps of both phases, so weights, shifts and masks share one index and
    // must all be sorted by phase.
    for (std::int64_t t = j.first[0]; t < j.first[1]; ++t) {
        const __m256 wt = _mm256_broadcast_ss(w + t);
        for (int a = 0; a < A; ++a) {
            const __m256 v = load8<Checked>(x, j.lo, j.hi, p + 8 * a - j.shift[t]);
            even[a] = _mm256_fmadd_ps(wt, _mm256_and_ps(v, mask[a][t]), even[a]);
        }
    }
    for (std::int64_t t = j.first[1]; t < j.first[2]; ++t) {
        const __m256 wt = _mm256_broadcast_ss(w + t);
        for (int a = 0; a < A; ++a) {
            const __m256 v = load8<Checked>(x, j.lo, j.hi, p + 8 * a - j.shift[t]);
            odd[a] = _mm256_fmadd_ps(wt, _mm256_and_ps(v, mask[a][t]), odd[a]);
        }
    }
    for (int a = 0; a < A; ++a) store_interleaved(y + 2 * (p + 8 * a), even[a], odd[a]);
}

template <int A>
__attribute__((target("avx2,fma"))) inline void doubling_run_avx2(std::int64_t p, std::int64_t low,
                                                                  std::int64_t high, const DoublingRows& j,
                                                                  const __m256* const* mask, const float* w,
                                                                  const float* x, __m256 bias, float* y) {
    // `high` already includes the 8 floats of one load, so only the A - 1 earlier blocks are added
    // here, unlike in joined_run_avx2().
    if (p + low >= j.lo && p + 8 * (A - 1) + high <= j.hi) doubling_block_avx2<A, false>(p, j, mask, w, x, bias, y);
    else doubling_block_avx2<A, true>(p, j, mask, w, x, bias, y);
}

// Runs of up to four blocks of 8 inputs, across rows.
__attribute__((target("avx2,fma"))) void sum_doubling_avx2(std::int64_t n, const DoublingRows& j, const float* w,
                                                           const float* x, float bias, float* y) {
    const __m256 b = _mm256_set1_ps(bias);
    const std::int64_t per_row = j.width / 8;
    // Sized for the widest row and the most taps, 32 blocks by 8 masks; doubling_fits() keeps the
    // index inside it.
    __m256 mask[kMaxJoinedWidth / 8 * kMaxDoublingTaps];
    std::int64_t low = 0, high = 8;  // reads for inputs [p, p + 8) span [p + low, p + high)
    for (std::int64_t t = 0; t < j.taps; ++t) {
        low = std::min(low, -j.shift[t]);
        high = std::max(high, 8 - j.shift[t]);
    }
    // With shift 1, block 0 covers columns -1 to 6, so its mask clears just the first lane.
    for (std::int64_t at = 0; at < per_row; ++at)
        for (std::int64_t t = 0; t < j.taps; ++t) mask[at * j.taps + t] = inside<1>(8 * at - j.shift[t], j.width);
    const std::int64_t blocks = n / 8;
    for (std::int64_t q = 0, at = 0; q < blocks;) {
        const __m256* run[4];
        // All four entries are filled even when fewer blocks are left; the wrap keeps each one on
        // a valid mask, and the run reads only the first `done`.
        for (std::int64_t a = 0, next = at; a < 4; ++a, next = next + 1 == per_row ? 0 : next + 1)
            run[a] = mask + next * j.taps;
        // Each block is masked, so runs need no split at row edges: 7 blocks go as 4, 2 and 1.
        const std::int64_t left = blocks - q, done = left >= 4 ? 4 : left >= 2 ? 2 : 1;
        if (done == 4) doubling_run_avx2<4>(8 * q, low, high, j, run, w, x, b, y);
        else if (done == 2) doubling_run_avx2<2>(8 * q, low, high, j, run, w, x, b, y);
        else doubling_run_avx2<1>(8 * q, low, high, j, run, w, x, b, y);
        q += done;
        for (at += done; at >= per_row;) at -= per_row;
    }
}

#endif

} // namespace

bool sum_joined_fits(std::int64_t stride, const JoinedRows& j) {
    // Whole blocks of 8 must fill a row, since each block has the masks of one place in the row,
    // and the width limit guards the stack arrays. iw == stride * width lets stride * p step from
    // one row into the next: with stride 2, width 16 and iw 32, p = 16 reads from 32 on, the
    // second row's start.
    return (stride == 1 || stride == 2) && j.kw == 3 && j.width % 8 == 0 && j.width <= kMaxJoinedWidth &&
           j.iw == stride * j.width;
}

void sum_joined(std::int64_t n, std::int64_t stride, const JoinedRows& j, std::int64_t outputs, const float* w,
                const float* x, const float* bias, float* y) {
    // Stands in for a null bias so that the kernels can index it freely; it is one buffer per
    // thread, so concurrent calls don't share it.
    thread_local std::vector<float> zeros;
    if (!bias) {
        zeros.assign(static_cast<size_t>(outputs), 0.0f);
        bias = zeros.data();
    }
#ifdef INFER_X86
    if (use_avx2()) {
        if (stride == 1) return sum_joined_outputs_avx2<1>(n, j, outputs, w, x, bias, y);
        // Any stride but 1 is taken as 2 here, which holds only after sum_joined_fits().
        return sum_joined_outputs_avx2<2>(n, j, outputs, w, x, bias, y);
    }
#endif
    for (std::int64_t o = 0; o < outputs; ++o)
        sum_joined_portable(n, stride, j, w + o * j.rows * j.kw, x, bias[o], y + o * n);
}

// Checks only what the mask array and the blocks of 8 need. That the stride is 2 and an output row
// is twice the input row is for the caller to test.
bool doubling_fits(const DoublingRows& j) {
    return j.width % 8 == 0 && j.width <= kMaxJoinedWidth && j.taps <= kMaxDoublingTaps;
}

// n counts inputs, and y receives 2 * n values.
void sum_doubling(std::int64_t n, const DoublingRows& j, const float* w, const float* x, float bias, float* y) {
#ifdef INFER_X86
    if (use_avx2()) return sum_doubling_avx2(n, j, w, x, bias, y);
#endif
    sum_doubling_portable(n, j, w, x, bias, y);
}

} // namespace zuvo::infer
