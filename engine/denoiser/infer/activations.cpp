// The activation functions the graphs apply in place, vectorised where the
// processor allows; each value gets the same arithmetic wherever it stands.

#include <algorithm>
#include <cmath>

#include "denoiser/infer/kernels.h"

#include "denoiser/infer/x86.h"

namespace zuvo::infer {
namespace {

#ifdef INFER_X86

// e^x for |x| ≤ 88 to about 2 ulp: x = n·ln2 + r, a polynomial for e^r.
__attribute__((target("avx2,fma"))) inline __m256 exp_avx2(__m256 x) {
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-87.0f)), _mm256_set1_ps(88.0f));
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), x);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 p = _mm256_set1_ps(1.9875691500e-4f);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894e-2f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459e-1f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201e-1f));
    p = _mm256_fmadd_ps(p, _mm256_mul_ps(r, r), _mm256_add_ps(r, _mm256_set1_ps(1.0f)));
    const __m256i e = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(p, _mm256_castsi256_ps(e));
}

__attribute__((target("avx2,fma"))) void sigmoid8(float* p) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 e = exp_avx2(_mm256_sub_ps(_mm256_setzero_ps(), _mm256_loadu_ps(p)));
    _mm256_storeu_ps(p, _mm256_div_ps(one, _mm256_add_ps(one, e)));
}

// tanh(x) = sign(x) · (1 − e^(−2|x|)) / (1 + e^(−2|x|)).
__attribute__((target("avx2,fma"))) void tanh8(float* p) {
    const __m256 one = _mm256_set1_ps(1.0f), sign = _mm256_set1_ps(-0.0f);
    const __m256 v = _mm256_loadu_ps(p);
    const __m256 a = _mm256_andnot_ps(sign, v);
    const __m256 e = exp_avx2(_mm256_mul_ps(a, _mm256_set1_ps(-2.0f)));
    __m256 t = _mm256_div_ps(_mm256_sub_ps(one, e), _mm256_add_ps(one, e));
    // Near 0 the quotient loses digits; tanh(x) ≈ x − x³/3 there.
    const __m256 small = _mm256_cmp_ps(a, _mm256_set1_ps(0.004f), _CMP_LT_OQ);
    const __m256 series = _mm256_fnmadd_ps(_mm256_mul_ps(_mm256_mul_ps(a, a), a), _mm256_set1_ps(1.0f / 3.0f), a);
    t = _mm256_blendv_ps(t, series, small);
    _mm256_storeu_ps(p, _mm256_or_ps(t, _mm256_and_ps(sign, v)));
}

// Runs `f` on every 8 values; the last few go through a padded copy, so each
// value gets the same arithmetic wherever it stands in the array.
void for_blocks_of_8(float* x, std::int64_t n, void (*f)(float*)) {
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8) f(x + i);
    if (i == n) return;
    float tail[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::copy(x + i, x + n, tail);
    f(tail);
    std::copy(tail, tail + (n - i), x + i);
}

#endif

} // namespace

void sigmoid_inplace(float* x, std::int64_t n) {
#ifdef INFER_X86
    if (use_avx2()) return for_blocks_of_8(x, n, sigmoid8);
#endif
    for (std::int64_t i = 0; i < n; ++i) x[i] = 1.0f / (1.0f + std::exp(-x[i]));
}

void tanh_inplace(float* x, std::int64_t n) {
#ifdef INFER_X86
    if (use_avx2()) return for_blocks_of_8(x, n, tanh8);
#endif
    for (std::int64_t i = 0; i < n; ++i) x[i] = std::tanh(x[i]);
}

} // namespace zuvo::infer
