#pragma once
// Dense float kernels shared by the operators. Row-major matrices with
// explicit leading dimensions (elements between the starts of two rows).
// Each kernel has an AVX2/FMA form, chosen at run time when the processor
// has it, and a portable form.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zuvo::infer {

// Whether the AVX2/FMA forms run: the processor has them and
// ZUVO_INFER_PORTABLE is not set.
bool use_avx2();

// C[m×n] (+)= A[m×k] · B[k×n].
void gemm(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda, const float* b,
          std::int64_t ldb, float* c, std::int64_t ldc, bool accumulate);

// Memory read right after a product (a recurrent layer's weights), brought
// into the second-level cache a little at a time while the product
// computes, instead of all at once when it is first read.
struct Prefetch {
    const void* start = nullptr;
    std::size_t bytes = 0;
};

// B [k×n] (n % 16 == 0) in panels of 16 columns for gemm_panels().
std::vector<float> pack_panels(const float* b, std::int64_t k, std::int64_t n);
// C[m×n] += A[m×k] · B, with B packed by pack_panels(); each element sums
// over k in order, whatever m. `ahead` comes into the cache meanwhile.
void gemm_panels(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda,
                 const float* panels, float* c, std::int64_t ldc, Prefetch ahead = {});

// Y[m×n] += X[m×k] · Wᵀ, with W [n×k] row-major: the rows of W are the
// outputs, as in a recurrent layer's weights. Suited to small m.
void gemm_nt(std::int64_t m, std::int64_t n, std::int64_t k, const float* x, std::int64_t ldx, const float* w,
             std::int64_t ldw, float* y, std::int64_t ldy);

// W [n×k] rearranged so that gemm_nt_packed() reads it strictly in order:
// blocks of 4 rows, each as k/8 groups of 4×8 values. Needs n % 4 == 0 and
// k % 8 == 0 (packable() says whether a shape qualifies).
bool packable(std::int64_t n, std::int64_t k);
std::vector<float> pack_rows(const float* w, std::int64_t n, std::int64_t k);
// As gemm_nt() with W packed; rows [r0, r0 + n) of the packed matrix, r0 % 4 == 0.
void gemm_nt_packed(std::int64_t m, std::int64_t n, std::int64_t k, const float* x, std::int64_t ldx,
                    const float* packed, std::int64_t r0, float* y, std::int64_t ldy);

// In place: x ← 1 / (1 + e^(−x)), and x ← tanh(x).
void sigmoid_inplace(float* x, std::int64_t n);
void tanh_inplace(float* x, std::int64_t n);

} // namespace zuvo::infer
