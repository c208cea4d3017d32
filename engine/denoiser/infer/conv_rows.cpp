/*
 * Supplies three steps of a direct convolution over buffers the caller owns: input rows are copied
 * out with zero padding and split by stride phase, weighted sums are taken over contiguous runs,
 * and results held phase by phase are interleaved into rows. Splitting by phase is what lets a tap
 * of a strided convolution read neighbouring values with plain vector loads. Each public function
 * picks its AVX2/FMA or portable form on the call, by use_avx2() and, where only some strides have
 * a vector form, by the stride. Nothing is kept between calls.
 */
#include "denoiser/infer/conv_rows.h"

#include <algorithm>

#include "denoiser/infer/conv_simd.h"
#include "denoiser/infer/kernels.h"

namespace zuvo::infer {
namespace {

// One row, every phase; a null x is a row of zeros.
void spread_cols(const float* x, std::int64_t iw, std::int64_t left, std::int64_t stride, std::int64_t pitch,
                 float* out) {
    for (std::int64_t p = 0; p < stride; ++p)
        for (std::int64_t j = 0; j < pitch; ++j) {
            // With stride 2 and left 1, phase 0 takes columns −1, 1, 3, … and phase 1 takes 0, 2,
            // 4, …; column −1 gives zero. The loop runs to pitch, beyond the columns asked for, so
            // the slack that a vector sum may read is filled too.
            const std::int64_t col = j * stride + p - left;
            out[p * pitch + j] = x && col >= 0 && col < iw ? x[col] : 0.0f;
        }
}

void sum_taps_portable(std::int64_t rows, std::int64_t n, std::int64_t taps, const float* w,
                       const std::int64_t* offset, const float* src, std::int64_t src_step, float bias, float* y) {
    // Output rows are packed n apart, while source rows may lie farther apart. Multiply and add
    // may round separately here, so the last bits can differ from the fused AVX2 form.
    for (std::int64_t i = 0; i < rows; ++i, src += src_step, y += n)
        for (std::int64_t j = 0; j < n; ++j) {
            float acc = bias;
            for (std::int64_t t = 0; t < taps; ++t) acc += w[t] * src[offset[t] + j];
            y[j] = acc;
        }
}

void put_phases_portable(std::int64_t rows, const float* phases, std::int64_t stride, std::int64_t len,
                         std::int64_t n, float* y) {
    // All rows of phase 0 come first, then all rows of phase 1, hence p·rows + i. With stride 2
    // and n = 5, phase 0 fills columns 0, 2, 4 and phase 1 fills 1, 3.
    for (std::int64_t i = 0; i < rows; ++i, y += n)
        for (std::int64_t p = 0; p < stride; ++p)
            for (std::int64_t q = 0; q < len && q * stride + p < n; ++q)
                y[q * stride + p] = phases[(p * rows + i) * len + q];
}

#ifdef INFER_X86

using namespace simd;

// Stride 1: whole vectors of the padded row. Stride 2: 16 values split into
// even and odd columns by in-lane shuffles, then the 64-bit halves in order.
__attribute__((target("avx2,fma"))) void spread_row_avx2(const float* x, std::int64_t iw, std::int64_t left,
                                                         std::int64_t stride, std::int64_t pitch, float* out) {
    // spread_pitch() gives a multiple of 8 (len 10 gives 24), so whole vectors fill each phase
    // exactly and no tail is needed.
    for (std::int64_t j = 0; j < pitch; j += 8) {
        if (stride == 1) {
            _mm256_storeu_ps(out + j, load_padded(x, iw, j - left));
            continue;
        }
        const __m256 a = load_padded(x, iw, 2 * j - left), b = load_padded(x, iw, 2 * j + 8 - left);
        // The shuffle works within 128-bit lanes and leaves a0 a2 b0 b2 a4 a6 b4 b6; in_order<2>()
        // swaps the two middle 64-bit halves to give a0 a2 a4 a6 b0 b2 b4 b6.
        const __m256 even = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 odd = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        _mm256_storeu_ps(out + j, in_order<2>(even));
        _mm256_storeu_ps(out + pitch + j, in_order<2>(odd));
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
    // The bias goes in first, not last, to keep the summing order the header promises.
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
    // The blocks below take multiples of 8 columns, so n mod 8 are left: n = 61 goes as 32 + 16 +
    // 8 and a tail of 5.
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
        // A full store would run into the next row or, on the last row, past the end of y, so the
        // lanes go through a buffer.
        float last[8];
        _mm256_storeu_ps(last, acc);
        std::copy(last, last + (n - j), y + j);
    }
}

// Two phases interleaved: 8 values of each give 16 outputs.
__attribute__((target("avx2,fma"))) void put_pairs_avx2(std::int64_t rows, const float* phases, std::int64_t len,
                                                        std::int64_t n, float* y) {
    for (std::int64_t i = 0; i < rows; ++i, y += n) {
        const float* even = phases + i * len;
        const float* odd = phases + (rows + i) * len;
        std::int64_t q = 0;
        // q is bounded by n alone, so len must be at least ⌈n/2⌉; the portable form also stops at
        // len.
        for (; 2 * q + 16 <= n; q += 8) {
            store_interleaved(y + 2 * q, _mm256_loadu_ps(even + q), _mm256_loadu_ps(odd + q));
        }
        for (; 2 * q < n; ++q) {
            // With n = 21 the vector loop stops at q = 8 after 16 values; this one writes pairs
            // for q = 8 and 9, then y[20] alone, since an odd n ends on the even phase.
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
        // A null row has to go to spread_cols(), which tests for it. Strides above 2 go there too,
        // as spread_row_avx2() treats any stride but 1 as 2.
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

void put_phases(std::int64_t rows, const float* phases, std::int64_t stride, std::int64_t len, std::int64_t n,
                float* y) {
#ifdef INFER_X86
    if (stride == 2 && use_avx2()) return put_pairs_avx2(rows, phases, len, n, y);
#endif
    put_phases_portable(rows, phases, stride, len, n, y);
}

} // namespace zuvo::infer
