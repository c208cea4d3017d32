#include "denoiser/infer/transpose.h"

#include <algorithm>

#include "denoiser/infer/kernels.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define INFER_X86 1
#endif

namespace zuvo::infer {
namespace {

// Tiles of this many rows and columns keep the rows read and the rows
// written in the cache together.
constexpr std::int64_t kTile = 8;

// Rows [r0, r1) × columns [c0, c1), one element at a time.
void transpose_part(const float* in, std::int64_t rows, std::int64_t cols, float* out, std::int64_t r0,
                    std::int64_t r1, std::int64_t c0, std::int64_t c1) {
    for (std::int64_t c = c0; c < c1; ++c)
        for (std::int64_t r = r0; r < r1; ++r) out[c * rows + r] = in[r * cols + c];
}

void transpose_portable(const float* in, std::int64_t rows, std::int64_t cols, float* out) {
    for (std::int64_t r = 0; r < rows; r += kTile)
        for (std::int64_t c = 0; c < cols; c += kTile)
            transpose_part(in, rows, cols, out, r, std::min(r + kTile, rows), c, std::min(c + kTile, cols));
}

#ifdef INFER_X86

// One 8×8 tile: eight rows in, eight columns out.
__attribute__((target("avx2"))) inline void tile8(const float* in, std::int64_t ldi, float* out,
                                                   std::int64_t ldo) {
    __m256 r[8], t[8];
    for (int i = 0; i < 8; ++i) r[i] = _mm256_loadu_ps(in + i * ldi);
    // Pairs of rows interleaved, then pairs of pairs, then the 128-bit halves.
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        r[i] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
        r[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
        r[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
        r[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int i = 0; i < 4; ++i) {
        _mm256_storeu_ps(out + i * ldo, _mm256_permute2f128_ps(r[i], r[i + 4], 0x20));
        _mm256_storeu_ps(out + (i + 4) * ldo, _mm256_permute2f128_ps(r[i], r[i + 4], 0x31));
    }
}

__attribute__((target("avx2"))) void transpose_avx2(const float* in, std::int64_t rows, std::int64_t cols,
                                                    float* out) {
    const std::int64_t full_rows = rows / kTile * kTile, full_cols = cols / kTile * kTile;
    for (std::int64_t r = 0; r < full_rows; r += kTile) {
        for (std::int64_t c = 0; c < full_cols; c += kTile) tile8(in + r * cols + c, cols, out + c * rows + r, rows);
        transpose_part(in, rows, cols, out, r, r + kTile, full_cols, cols);
    }
    transpose_part(in, rows, cols, out, full_rows, rows, 0, cols);
}

#endif

} // namespace

void transpose_2d(const float* in, std::int64_t rows, std::int64_t cols, float* out) {
#ifdef INFER_X86
    if (use_avx2()) return transpose_avx2(in, rows, cols, out);
#endif
    transpose_portable(in, rows, cols, out);
}

} // namespace zuvo::infer
