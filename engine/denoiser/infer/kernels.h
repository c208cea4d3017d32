#pragma once
// Dense float kernels shared by the operators. Row-major matrices with
// explicit leading dimensions (elements between the starts of two rows).
// Each kernel has an AVX2/FMA form, chosen at run time when the processor
// has it, and a portable form.

#include <cstdint>

namespace zuvo::infer {

// C[m×n] (+)= A[m×k] · B[k×n].
void gemm(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda, const float* b,
          std::int64_t ldb, float* c, std::int64_t ldc, bool accumulate);

// Y[m×n] += X[m×k] · Wᵀ, with W [n×k] row-major: the rows of W are the
// outputs, as in a recurrent layer's weights. Suited to small m.
void gemm_nt(std::int64_t m, std::int64_t n, std::int64_t k, const float* x, std::int64_t ldx, const float* w,
             std::int64_t ldw, float* y, std::int64_t ldy);

// In place: x ← 1 / (1 + e^(−x)), and x ← tanh(x).
void sigmoid_inplace(float* x, std::int64_t n);
void tanh_inplace(float* x, std::int64_t n);

} // namespace zuvo::infer
