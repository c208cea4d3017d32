#include "denoiser/infer/kernels.h"

#include <algorithm>

namespace zuvo::infer {

// The kernels are built for the baseline and for AVX2 with FMA; the loader
// picks the best the processor has.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define INFER_CLONES __attribute__((target_clones("arch=haswell", "default")))
#else
#define INFER_CLONES
#endif

INFER_CLONES
void axpy(std::int64_t n, float a, const float* __restrict x, float* __restrict y) {
    for (std::int64_t j = 0; j < n; ++j) y[j] += a * x[j];
}

INFER_CLONES
void gemm(std::int64_t m, std::int64_t n, std::int64_t k, const float* __restrict a, std::int64_t lda,
          const float* __restrict b, std::int64_t ldb, float* __restrict c, std::int64_t ldc, bool accumulate) {
    // Four rows of C at a time share every load of a row of B.
    std::int64_t i = 0;
    for (; i + 4 <= m; i += 4) {
        float* c0 = c + i * ldc;
        float* c1 = c0 + ldc;
        float* c2 = c1 + ldc;
        float* c3 = c2 + ldc;
        if (!accumulate) {
            std::fill(c0, c0 + n, 0.0f);
            std::fill(c1, c1 + n, 0.0f);
            std::fill(c2, c2 + n, 0.0f);
            std::fill(c3, c3 + n, 0.0f);
        }
        const float* a0 = a + i * lda;
        for (std::int64_t p = 0; p < k; ++p) {
            const float* bp = b + p * ldb;
            const float x0 = a0[p], x1 = a0[lda + p], x2 = a0[2 * lda + p], x3 = a0[3 * lda + p];
            for (std::int64_t j = 0; j < n; ++j) {
                const float v = bp[j];
                c0[j] += x0 * v;
                c1[j] += x1 * v;
                c2[j] += x2 * v;
                c3[j] += x3 * v;
            }
        }
    }
    for (; i < m; ++i) {
        float* ci = c + i * ldc;
        if (!accumulate) std::fill(ci, ci + n, 0.0f);
        const float* ai = a + i * lda;
        for (std::int64_t p = 0; p < k; ++p) {
            const float* bp = b + p * ldb;
            const float x = ai[p];
            for (std::int64_t j = 0; j < n; ++j) ci[j] += x * bp[j];
        }
    }
}

} // namespace zuvo::infer
