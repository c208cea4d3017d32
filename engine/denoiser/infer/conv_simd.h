#pragma once
// Vector helpers of the direct convolutions' row kernels (AVX2 forms).

#include <algorithm>
#include <cstdint>

#include "denoiser/infer/x86.h"

namespace zuvo::infer::simd {

#ifdef INFER_X86

// All ones in the first `count` lanes.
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

// x[start + l] in lane l, zero outside [lo, hi).
__attribute__((target("avx2,fma"))) inline __m256 load_within(const float* x, std::int64_t lo, std::int64_t hi,
                                                               std::int64_t start) {
    if (start >= lo && start + 8 <= hi) return _mm256_loadu_ps(x + start);
    return load_padded(x + lo, hi - lo, start - lo);
}

// Lane l of a block of 8 outputs holds output order<S>(l): in order for
// stride 1; for stride 2 as an in-lane shuffle leaves the even columns,
// 0 1 4 5 2 3 6 7, put in order once per block when it is stored.
template <int S>
__attribute__((target("avx2,fma"))) inline __m256i output_order() {
    if constexpr (S == 2) return _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
}

// Lanes whose input column k + S·order<S>(l) lies inside [0, iw).
template <int S>
__attribute__((target("avx2,fma"))) inline __m256 inside(std::int64_t k, std::int64_t iw) {
    const __m256i cols = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(k)),
                                          _mm256_mullo_epi32(output_order<S>(), _mm256_set1_epi32(S)));
    const __m256i below = _mm256_cmpgt_epi32(_mm256_setzero_si256(), cols);
    const __m256i within = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(iw)), cols);
    return _mm256_castsi256_ps(_mm256_andnot_si256(below, within));
}

// x[start + l] in lane l; Checked: zero outside [lo, hi).
template <bool Checked>
__attribute__((target("avx2,fma"))) inline __m256 load8(const float* x, std::int64_t lo, std::int64_t hi,
                                                        std::int64_t start) {
    if constexpr (Checked) return load_within(x, lo, hi, start);
    return _mm256_loadu_ps(x + start);
}

// 8 values x[start + S·order<S>(l)]; Checked: reads outside [lo, hi) give
// zeros.
template <int S, bool Checked>
__attribute__((target("avx2,fma"))) inline __m256 load_columns(const float* x, std::int64_t lo, std::int64_t hi,
                                                               std::int64_t start) {
    if constexpr (S == 1) {
        return load8<Checked>(x, lo, hi, start);
    } else {
        const __m256 u = load8<Checked>(x, lo, hi, start), z = load8<Checked>(x, lo, hi, start + 8);
        return _mm256_shuffle_ps(u, z, _MM_SHUFFLE(2, 0, 2, 0));
    }
}

// A block in output order.
template <int S>
__attribute__((target("avx2,fma"))) inline __m256 in_order(__m256 v) {
    if constexpr (S == 2) return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(v), 0xd8));
    return v;
}

// y[2l] = even[l], y[2l + 1] = odd[l]: 16 values.
__attribute__((target("avx2,fma"))) inline void store_interleaved(float* y, __m256 even, __m256 odd) {
    const __m256 lo = _mm256_unpacklo_ps(even, odd), hi = _mm256_unpackhi_ps(even, odd);
    _mm256_storeu_ps(y, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(y + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

#endif

} // namespace zuvo::infer::simd
