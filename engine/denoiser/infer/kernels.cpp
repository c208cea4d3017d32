#include "denoiser/infer/kernels.h"

#include <algorithm>
#include <cstdlib>

#include "denoiser/infer/x86.h"

namespace zuvo::infer {
namespace {

// ------------------------------------------------------------ portable forms

void gemm_portable(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda, const float* b,
                   std::int64_t ldb, float* c, std::int64_t ldc) {
    for (std::int64_t i = 0; i < m; ++i) {
        float* ci = c + i * ldc;
        for (std::int64_t p = 0; p < k; ++p) {
            const float x = a[i * lda + p];
            const float* bp = b + p * ldb;
            for (std::int64_t j = 0; j < n; ++j) ci[j] += x * bp[j];
        }
    }
}

void gemm_nt_portable(std::int64_t m, std::int64_t n, std::int64_t k, const float* x, std::int64_t ldx,
                      const float* w, std::int64_t ldw, float* y, std::int64_t ldy) {
    for (std::int64_t i = 0; i < m; ++i)
        for (std::int64_t j = 0; j < n; ++j) {
            float acc = 0.0f;
            for (std::int64_t p = 0; p < k; ++p) acc += x[i * ldx + p] * w[j * ldw + p];
            y[i * ldy + j] += acc;
        }
}

void gemm_nt_packed_portable(std::int64_t m, std::int64_t n, std::int64_t k, const float* x, std::int64_t ldx,
                             const float* packed, float* y, std::int64_t ldy) {
    for (std::int64_t j = 0; j < n; j += 4) {
        const float* block = packed + j * k;
        for (std::int64_t i = 0; i < m; ++i) {
            const float* xi = x + i * ldx;
            float t[4] = {0, 0, 0, 0};
            for (std::int64_t p = 0; p < k; p += 8)
                for (int r = 0; r < 4; ++r)
                    for (int l = 0; l < 8; ++l) t[r] += block[p * 4 + r * 8 + l] * xi[p + l];
            for (int r = 0; r < 4; ++r) y[i * ldy + j + r] += t[r];
        }
    }
}

void gemm_panels_portable(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda,
                          const float* panels, float* c, std::int64_t ldc) {
    for (std::int64_t i = 0; i < m; ++i)
        for (std::int64_t j = 0; j < n; ++j) {
            const float* bp = panels + (j / 16) * 16 * k + j % 16;
            float acc = 0.0f;
            for (std::int64_t p = 0; p < k; ++p) acc += a[i * lda + p] * bp[p * 16];
            c[i * ldc + j] += acc;
        }
}

#ifdef INFER_X86

// ------------------------------------------------------------- AVX2 + FMA

__attribute__((target("avx2,fma"))) inline float hsum(__m256 v) {
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
}

__attribute__((target("avx2,fma"))) inline void add_to(float* c, __m256 v) {
    _mm256_storeu_ps(c, _mm256_add_ps(_mm256_loadu_ps(c), v));
}

// Nothing to do between the steps of a tile's sum.
struct NoFeed {
    void operator()() const {}
};

// C[4 × 16] += A[4 × k] · B[k × 16] (rows of B `ldb` apart), the sums in
// registers over the whole of p; `feed` runs before each step.
template <typename Feed>
__attribute__((target("avx2,fma"))) inline void tile_4x16(std::int64_t k, const float* a, std::int64_t lda,
                                                          const float* b, std::int64_t ldb, float* c,
                                                          std::int64_t ldc, Feed&& feed) {
    __m256 c00 = _mm256_setzero_ps(), c01 = c00, c10 = c00, c11 = c00, c20 = c00, c21 = c00, c30 = c00, c31 = c00;
    for (std::int64_t p = 0; p < k; ++p, b += ldb) {
        feed();
        const __m256 b0 = _mm256_loadu_ps(b), b1 = _mm256_loadu_ps(b + 8);
        __m256 x = _mm256_broadcast_ss(a + p);
        c00 = _mm256_fmadd_ps(x, b0, c00);
        c01 = _mm256_fmadd_ps(x, b1, c01);
        x = _mm256_broadcast_ss(a + lda + p);
        c10 = _mm256_fmadd_ps(x, b0, c10);
        c11 = _mm256_fmadd_ps(x, b1, c11);
        x = _mm256_broadcast_ss(a + 2 * lda + p);
        c20 = _mm256_fmadd_ps(x, b0, c20);
        c21 = _mm256_fmadd_ps(x, b1, c21);
        x = _mm256_broadcast_ss(a + 3 * lda + p);
        c30 = _mm256_fmadd_ps(x, b0, c30);
        c31 = _mm256_fmadd_ps(x, b1, c31);
    }
    add_to(c, c00);
    add_to(c + 8, c01);
    add_to(c + ldc, c10);
    add_to(c + ldc + 8, c11);
    add_to(c + 2 * ldc, c20);
    add_to(c + 2 * ldc + 8, c21);
    add_to(c + 3 * ldc, c30);
    add_to(c + 3 * ldc + 8, c31);
}

// C[1 × 16] += A[1 × k] · B[k × 16], summed as one row of tile_4x16().
__attribute__((target("avx2,fma"))) inline void tile_1x16(std::int64_t k, const float* a, const float* b,
                                                          std::int64_t ldb, float* c) {
    __m256 c0 = _mm256_setzero_ps(), c1 = c0;
    for (std::int64_t p = 0; p < k; ++p, b += ldb) {
        const __m256 x = _mm256_broadcast_ss(a + p);
        c0 = _mm256_fmadd_ps(x, _mm256_loadu_ps(b), c0);
        c1 = _mm256_fmadd_ps(x, _mm256_loadu_ps(b + 8), c1);
    }
    add_to(c, c0);
    add_to(c + 8, c1);
}

// C in tiles of 4 rows × 16 columns, the sums kept in registers over the
// whole of p; the edges go through narrower tiles. Columns are the outer
// loop, so a strip of B stays in the first-level cache while every row of A
// passes, and B is read from memory once however many rows A has. Every
// tile sums over p in the same order, so a row's result does not depend on
// how many rows share the call (a batch of channels equals single runs).
__attribute__((target("avx2,fma"))) void gemm_avx2(std::int64_t m, std::int64_t n, std::int64_t k, const float* a,
                                                   std::int64_t lda, const float* b, std::int64_t ldb, float* c,
                                                   std::int64_t ldc) {
    std::int64_t j = 0;
    for (; j + 16 <= n; j += 16) {
        std::int64_t i = 0;
        for (; i + 4 <= m; i += 4) tile_4x16(k, a + i * lda, lda, b + j, ldb, c + i * ldc + j, ldc, NoFeed{});
        for (; i < m; ++i) tile_1x16(k, a + i * lda, b + j, ldb, c + i * ldc + j);
    }
    for (; j + 8 <= n; j += 8) {
        const float* bj = b + j;
        std::int64_t i = 0;
        for (; i + 4 <= m; i += 4) {
            const float* a0 = a + i * lda;
            __m256 c0 = _mm256_setzero_ps(), c1 = c0, c2 = c0, c3 = c0;
            for (std::int64_t p = 0; p < k; ++p) {
                const __m256 b0 = _mm256_loadu_ps(bj + p * ldb);
                c0 = _mm256_fmadd_ps(_mm256_broadcast_ss(a0 + p), b0, c0);
                c1 = _mm256_fmadd_ps(_mm256_broadcast_ss(a0 + lda + p), b0, c1);
                c2 = _mm256_fmadd_ps(_mm256_broadcast_ss(a0 + 2 * lda + p), b0, c2);
                c3 = _mm256_fmadd_ps(_mm256_broadcast_ss(a0 + 3 * lda + p), b0, c3);
            }
            float* cr = c + i * ldc + j;
            add_to(cr, c0);
            add_to(cr + ldc, c1);
            add_to(cr + 2 * ldc, c2);
            add_to(cr + 3 * ldc, c3);
        }
        for (; i < m; ++i) {
            const float* ai = a + i * lda;
            __m256 c0 = _mm256_setzero_ps();
            for (std::int64_t p = 0; p < k; ++p)
                c0 = _mm256_fmadd_ps(_mm256_broadcast_ss(ai + p), _mm256_loadu_ps(bj + p * ldb), c0);
            add_to(c + i * ldc + j, c0);
        }
    }
    if (j < n) gemm_portable(m, n - j, k, a, lda, b + j, ldb, c + j, ldc);
}

// Memory asked for a cache line at a time, one line every `every` calls of
// step(): a stream read later, spread over the work done before it.
struct LineFeed {
    const char* at;
    const char* end;
    std::int64_t every, count = 0;

    LineFeed(const void* start, std::size_t bytes, std::int64_t calls)
        : at(static_cast<const char*>(start)), end(at + (start ? bytes : 0)) {
        const auto lines = static_cast<std::int64_t>((bytes + 63) / 64);
        every = lines ? std::max<std::int64_t>(1, calls / lines) : calls + 1;
    }
    __attribute__((target("avx2,fma"))) void step() {
        if (++count < every) return;
        count = 0;
        if (at < end) _mm_prefetch(at, _MM_HINT_T1);
        at += 64;
    }
};

struct BothFeeds {
    LineFeed& first;
    LineFeed& second;
    __attribute__((target("avx2,fma"))) void operator()() {
        first.step();
        second.step();
    }
};

// B in panels of 16 columns, each panel's k rows stored one after another,
// so that a tile's loads run strictly in order; a panel stays in the
// first-level cache while the tiles of four rows of A pass, and the next
// panel comes into the second-level cache meanwhile, as does `ahead` over
// the whole product. Each element sums over p in order in one lane,
// whichever path computes it.
__attribute__((target("avx2,fma"))) void gemm_panels_avx2(std::int64_t m, std::int64_t n, std::int64_t k,
                                                          const float* a, std::int64_t lda, const float* panels,
                                                          float* c, std::int64_t ldc, Prefetch ahead = {}) {
    LineFeed later(ahead.start, ahead.bytes, (m / 4) * (n / 16) * k);
    for (std::int64_t j = 0; j < n; j += 16) {
        const float* bj = panels + j * k;
        LineFeed next(j + 16 < n ? bj + 16 * k : nullptr, 16 * k * sizeof(float), (m / 4) * k);
        for (std::int64_t i = 0; i + 4 <= m; i += 4)
            tile_4x16(k, a + i * lda, lda, bj, 16, c + i * ldc + j, ldc, BothFeeds{later, next});
    }
    // Rows left over (all of them in a single-frame run): two rows by two
    // panels, then a last row by four panels, so that each broadcast of A
    // feeds four or eight products.
    std::int64_t i = m - m % 4;
    for (; i + 2 <= m; i += 2) {
        const float* a0 = a + i * lda;
        const float* a1 = a0 + lda;
        std::int64_t j = 0;
        for (; j + 32 <= n; j += 32) {
            const float* b0 = panels + j * k;
            const float* b1 = b0 + 16 * k;
            __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, t0 = s0, t1 = s0, t2 = s0, t3 = s0;
            for (std::int64_t p = 0; p < k; ++p) {
                const std::int64_t o = p * 16;
                const __m256 w0 = _mm256_loadu_ps(b0 + o), w1 = _mm256_loadu_ps(b0 + o + 8);
                const __m256 w2 = _mm256_loadu_ps(b1 + o), w3 = _mm256_loadu_ps(b1 + o + 8);
                __m256 x = _mm256_broadcast_ss(a0 + p);
                s0 = _mm256_fmadd_ps(x, w0, s0);
                s1 = _mm256_fmadd_ps(x, w1, s1);
                s2 = _mm256_fmadd_ps(x, w2, s2);
                s3 = _mm256_fmadd_ps(x, w3, s3);
                x = _mm256_broadcast_ss(a1 + p);
                t0 = _mm256_fmadd_ps(x, w0, t0);
                t1 = _mm256_fmadd_ps(x, w1, t1);
                t2 = _mm256_fmadd_ps(x, w2, t2);
                t3 = _mm256_fmadd_ps(x, w3, t3);
            }
            float* cr = c + i * ldc + j;
            add_to(cr, s0);
            add_to(cr + 8, s1);
            add_to(cr + 16, s2);
            add_to(cr + 24, s3);
            add_to(cr + ldc, t0);
            add_to(cr + ldc + 8, t1);
            add_to(cr + ldc + 16, t2);
            add_to(cr + ldc + 24, t3);
        }
        if (j < n) gemm_panels_avx2(1, n - j, k, a0, lda, panels + j * k, c + i * ldc + j, ldc);
        if (j < n) gemm_panels_avx2(1, n - j, k, a1, lda, panels + j * k, c + (i + 1) * ldc + j, ldc);
    }
    for (; i < m; ++i) {
        const float* ai = a + i * lda;
        std::int64_t j = 0;
        for (; j + 64 <= n; j += 64) {
            const float* b0 = panels + j * k;
            const float* b1 = b0 + 16 * k;
            const float* b2 = b1 + 16 * k;
            const float* b3 = b2 + 16 * k;
            __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
            for (std::int64_t p = 0; p < k; ++p) {
                const __m256 x = _mm256_broadcast_ss(ai + p);
                const std::int64_t o = p * 16;
                s0 = _mm256_fmadd_ps(x, _mm256_loadu_ps(b0 + o), s0);
                s1 = _mm256_fmadd_ps(x, _mm256_loadu_ps(b0 + o + 8), s1);
                s2 = _mm256_fmadd_ps(x, _mm256_loadu_ps(b1 + o), s2);
                s3 = _mm256_fmadd_ps(x, _mm256_loadu_ps(b1 + o + 8), s3);
                s4 = _mm256_fmadd_ps(x, _mm256_loadu_ps(b2 + o), s4);
                s5 = _mm256_fmadd_ps(x, _mm256_loadu_ps(b2 + o + 8), s5);
                s6 = _mm256_fmadd_ps(x, _mm256_loadu_ps(b3 + o), s6);
                s7 = _mm256_fmadd_ps(x, _mm256_loadu_ps(b3 + o + 8), s7);
            }
            float* cr = c + i * ldc + j;
            add_to(cr, s0);
            add_to(cr + 8, s1);
            add_to(cr + 16, s2);
            add_to(cr + 24, s3);
            add_to(cr + 32, s4);
            add_to(cr + 40, s5);
            add_to(cr + 48, s6);
            add_to(cr + 56, s7);
        }
        for (; j < n; j += 16) tile_1x16(k, ai, panels + j * k, 16, c + i * ldc + j);
    }
}

// Four rows of W at a time against every row of X: the four rows stay in
// the first-level cache while the rows of X pass, so W is read once whatever
// the batch; the sums stay in registers.
__attribute__((target("avx2,fma"))) void gemm_nt_avx2(std::int64_t m, std::int64_t n, std::int64_t k, const float* x,
                                                      std::int64_t ldx, const float* w, std::int64_t ldw, float* y,
                                                      std::int64_t ldy) {
    const std::int64_t k8 = k & ~std::int64_t{7};
    std::int64_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const float* w0 = w + j * ldw;
        for (std::int64_t i = 0; i < m; ++i) {
            const float* xi = x + i * ldx;
            __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
            for (std::int64_t p = 0; p < k8; p += 8) {
                const __m256 xv = _mm256_loadu_ps(xi + p);
                s0 = _mm256_fmadd_ps(_mm256_loadu_ps(w0 + p), xv, s0);
                s1 = _mm256_fmadd_ps(_mm256_loadu_ps(w0 + ldw + p), xv, s1);
                s2 = _mm256_fmadd_ps(_mm256_loadu_ps(w0 + 2 * ldw + p), xv, s2);
                s3 = _mm256_fmadd_ps(_mm256_loadu_ps(w0 + 3 * ldw + p), xv, s3);
            }
            float t[4] = {hsum(s0), hsum(s1), hsum(s2), hsum(s3)};
            for (std::int64_t p = k8; p < k; ++p)
                for (int r = 0; r < 4; ++r) t[r] += xi[p] * w0[r * ldw + p];
            float* yi = y + i * ldy + j;
            for (int r = 0; r < 4; ++r) yi[r] += t[r];
        }
    }
    // The last rows of W one at a time (a matrix-vector product has only one).
    for (; j < n; ++j) {
        const float* wj = w + j * ldw;
        for (std::int64_t i = 0; i < m; ++i) {
            const float* xi = x + i * ldx;
            __m256 s = _mm256_setzero_ps();
            for (std::int64_t p = 0; p < k8; p += 8)
                s = _mm256_fmadd_ps(_mm256_loadu_ps(wj + p), _mm256_loadu_ps(xi + p), s);
            float t = hsum(s);
            for (std::int64_t p = k8; p < k; ++p) t += xi[p] * wj[p];
            y[i * ldy + j] += t;
        }
    }
}

// The packed form: one sequential sweep through W, which the hardware
// prefetcher follows best.
__attribute__((target("avx2,fma"))) void gemm_nt_packed_avx2(std::int64_t m, std::int64_t n, std::int64_t k,
                                                             const float* x, std::int64_t ldx, const float* packed,
                                                             float* y, std::int64_t ldy) {
    std::int64_t j = 0;
    // A single row (a recurrent step): two blocks of W per pass, so that each
    // load of X feeds eight products.
    if (m == 1)
        for (; j + 8 <= n; j += 8) {
            const float* w = packed + j * k;
            const float* v = w + 4 * k;
            __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, t0 = s0, t1 = s0, t2 = s0, t3 = s0;
            for (std::int64_t p = 0; p < k; p += 8, w += 32, v += 32) {
                const __m256 xv = _mm256_loadu_ps(x + p);
                s0 = _mm256_fmadd_ps(_mm256_loadu_ps(w), xv, s0);
                s1 = _mm256_fmadd_ps(_mm256_loadu_ps(w + 8), xv, s1);
                s2 = _mm256_fmadd_ps(_mm256_loadu_ps(w + 16), xv, s2);
                s3 = _mm256_fmadd_ps(_mm256_loadu_ps(w + 24), xv, s3);
                t0 = _mm256_fmadd_ps(_mm256_loadu_ps(v), xv, t0);
                t1 = _mm256_fmadd_ps(_mm256_loadu_ps(v + 8), xv, t1);
                t2 = _mm256_fmadd_ps(_mm256_loadu_ps(v + 16), xv, t2);
                t3 = _mm256_fmadd_ps(_mm256_loadu_ps(v + 24), xv, t3);
            }
            y[j] += hsum(s0);
            y[j + 1] += hsum(s1);
            y[j + 2] += hsum(s2);
            y[j + 3] += hsum(s3);
            y[j + 4] += hsum(t0);
            y[j + 5] += hsum(t1);
            y[j + 6] += hsum(t2);
            y[j + 7] += hsum(t3);
        }
    // Two rows (a recurrent step of two channels): each block of W is read
    // once for both, and the sums are those of single rows.
    if (m == 2)
        for (; j < n; j += 4) {
            const float* w = packed + j * k;
            const float* x0 = x;
            const float* x1 = x + ldx;
            __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, t0 = s0, t1 = s0, t2 = s0, t3 = s0;
            for (std::int64_t p = 0; p < k; p += 8, w += 32) {
                const __m256 xa = _mm256_loadu_ps(x0 + p), xb = _mm256_loadu_ps(x1 + p);
                const __m256 w0 = _mm256_loadu_ps(w), w1 = _mm256_loadu_ps(w + 8);
                s0 = _mm256_fmadd_ps(w0, xa, s0);
                t0 = _mm256_fmadd_ps(w0, xb, t0);
                s1 = _mm256_fmadd_ps(w1, xa, s1);
                t1 = _mm256_fmadd_ps(w1, xb, t1);
                const __m256 w2 = _mm256_loadu_ps(w + 16), w3 = _mm256_loadu_ps(w + 24);
                s2 = _mm256_fmadd_ps(w2, xa, s2);
                t2 = _mm256_fmadd_ps(w2, xb, t2);
                s3 = _mm256_fmadd_ps(w3, xa, s3);
                t3 = _mm256_fmadd_ps(w3, xb, t3);
            }
            float* y0 = y + j;
            float* y1 = y + ldy + j;
            y0[0] += hsum(s0);
            y0[1] += hsum(s1);
            y0[2] += hsum(s2);
            y0[3] += hsum(s3);
            y1[0] += hsum(t0);
            y1[1] += hsum(t1);
            y1[2] += hsum(t2);
            y1[3] += hsum(t3);
        }
    for (; j < n; j += 4) {
        const float* block = packed + j * k;
        for (std::int64_t i = 0; i < m; ++i) {
            const float* xi = x + i * ldx;
            const float* w = block;
            __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
            for (std::int64_t p = 0; p < k; p += 8, w += 32) {
                const __m256 xv = _mm256_loadu_ps(xi + p);
                s0 = _mm256_fmadd_ps(_mm256_loadu_ps(w), xv, s0);
                s1 = _mm256_fmadd_ps(_mm256_loadu_ps(w + 8), xv, s1);
                s2 = _mm256_fmadd_ps(_mm256_loadu_ps(w + 16), xv, s2);
                s3 = _mm256_fmadd_ps(_mm256_loadu_ps(w + 24), xv, s3);
            }
            float* yi = y + i * ldy + j;
            yi[0] += hsum(s0);
            yi[1] += hsum(s1);
            yi[2] += hsum(s2);
            yi[3] += hsum(s3);
        }
    }
}

#endif

} // namespace

// ZUVO_INFER_PORTABLE=1 keeps to the portable forms (their tests use it).
bool use_avx2() {
#ifdef INFER_X86
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                            std::getenv("ZUVO_INFER_PORTABLE") == nullptr;
    return yes;
#else
    return false;
#endif
}

void gemm(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda, const float* b,
          std::int64_t ldb, float* c, std::int64_t ldc, bool accumulate) {
    if (!accumulate)
        for (std::int64_t i = 0; i < m; ++i) std::fill(c + i * ldc, c + i * ldc + n, 0.0f);
#ifdef INFER_X86
    if (use_avx2()) return gemm_avx2(m, n, k, a, lda, b, ldb, c, ldc);
#endif
    gemm_portable(m, n, k, a, lda, b, ldb, c, ldc);
}

void gemm_nt(std::int64_t m, std::int64_t n, std::int64_t k, const float* x, std::int64_t ldx, const float* w,
             std::int64_t ldw, float* y, std::int64_t ldy) {
#ifdef INFER_X86
    if (use_avx2()) return gemm_nt_avx2(m, n, k, x, ldx, w, ldw, y, ldy);
#endif
    gemm_nt_portable(m, n, k, x, ldx, w, ldw, y, ldy);
}

std::vector<float> pack_panels(const float* b, std::int64_t k, std::int64_t n) {
    std::vector<float> p(static_cast<size_t>(k * n));
    for (std::int64_t r = 0; r < k; ++r)
        for (std::int64_t j = 0; j < n; ++j) p[(j / 16) * 16 * k + r * 16 + j % 16] = b[r * n + j];
    return p;
}

void gemm_panels(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda,
                 const float* panels, float* c, std::int64_t ldc, Prefetch ahead) {
#ifdef INFER_X86
    if (use_avx2()) return gemm_panels_avx2(m, n, k, a, lda, panels, c, ldc, ahead);
#endif
    gemm_panels_portable(m, n, k, a, lda, panels, c, ldc);
}

bool packable(std::int64_t n, std::int64_t k) { return n % 4 == 0 && k % 8 == 0 && n > 0 && k > 0; }

std::vector<float> pack_rows(const float* w, std::int64_t n, std::int64_t k) {
    std::vector<float> p(static_cast<size_t>(n * k));
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t c = 0; c < k; ++c) {
            const std::int64_t block = j / 4, r = j % 4, group = c / 8, l = c % 8;
            p[block * 4 * k + group * 32 + r * 8 + l] = w[j * k + c];
        }
    return p;
}

void gemm_nt_packed(std::int64_t m, std::int64_t n, std::int64_t k, const float* x, std::int64_t ldx,
                    const float* packed, std::int64_t r0, float* y, std::int64_t ldy) {
    const float* start = packed + r0 * k;
#ifdef INFER_X86
    if (use_avx2()) return gemm_nt_packed_avx2(m, n, k, x, ldx, start, y, ldy);
#endif
    gemm_nt_packed_portable(m, n, k, x, ldx, start, y, ldy);
}

} // namespace zuvo::infer
