#pragma once
// Dense float kernels shared by the operators. Row-major matrices with
// explicit leading dimensions (elements between the starts of two rows).

#include <cstdint>

namespace zuvo::infer {

// C[m×n] (+)= A[m×k] · B[k×n].
void gemm(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda, const float* b,
          std::int64_t ldb, float* c, std::int64_t ldc, bool accumulate);

// y[n] += a · x[n].
void axpy(std::int64_t n, float a, const float* x, float* y);

} // namespace zuvo::infer
