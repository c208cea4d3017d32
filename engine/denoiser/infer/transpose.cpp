#include "denoiser/infer/transpose.h"

#include <algorithm>

#include "denoiser/infer/kernels.h"

#include "denoiser/infer/x86.h"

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

// Two rows' halves in one register: row i's four floats from `in` in the
// low lane, row i + 4's in the high lane.
__attribute__((target("avx2"), always_inline)) inline __m256 halves(const float* in, std::int64_t ldi, int i) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(in + i * ldi)), _mm_loadu_ps(in + (i + 4) * ldi),
                                1);
}

// Four registers of halves transposed lane by lane: four whole output rows.
__attribute__((target("avx2"), always_inline)) inline void columns4(__m256 a, __m256 b, __m256 c, __m256 d,
                                                                     float* out, std::int64_t ldo) {
    const __m256 ab_lo = _mm256_unpacklo_ps(a, b), ab_hi = _mm256_unpackhi_ps(a, b);
    const __m256 cd_lo = _mm256_unpacklo_ps(c, d), cd_hi = _mm256_unpackhi_ps(c, d);
    _mm256_storeu_ps(out, _mm256_shuffle_ps(ab_lo, cd_lo, _MM_SHUFFLE(1, 0, 1, 0)));
    _mm256_storeu_ps(out + ldo, _mm256_shuffle_ps(ab_lo, cd_lo, _MM_SHUFFLE(3, 2, 3, 2)));
    _mm256_storeu_ps(out + 2 * ldo, _mm256_shuffle_ps(ab_hi, cd_hi, _MM_SHUFFLE(1, 0, 1, 0)));
    _mm256_storeu_ps(out + 3 * ldo, _mm256_shuffle_ps(ab_hi, cd_hi, _MM_SHUFFLE(3, 2, 3, 2)));
}

// One 8×8 tile: eight rows in, eight columns out. The halves of the rows
// are paired as they are loaded, so that no shuffle crosses the lanes.
__attribute__((target("avx2"), always_inline)) inline void tile8(const float* in, std::int64_t ldi, float* out,
                                                                  std::int64_t ldo) {
    columns4(halves(in, ldi, 0), halves(in, ldi, 1), halves(in, ldi, 2), halves(in, ldi, 3), out, ldo);
    columns4(halves(in + 4, ldi, 0), halves(in + 4, ldi, 1), halves(in + 4, ldi, 2), halves(in + 4, ldi, 3),
             out + 4 * ldo, ldo);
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
