// The dense kernels against plain double-precision loops, on sizes that
// exercise every tile edge.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "denoiser/infer/kernels.h"
#include "denoiser/infer/transpose.h"

namespace zuvo::infer {
namespace {

// Compares the matrix products, the activation functions and the 2-D transpose with direct loops
// or the standard library. The matrix buffers hold repeating values between -scale and scale, and
// their rows are longer than the data they carry, so mixing up a row length and a leading
// dimension shows. Products add to what the output already holds, so each test copies the starting
// output before the first kernel call: once for the expected sums and once for the packed form.
// The packed forms are built from dense copies without the gaps between rows.
std::vector<float> ramp(std::int64_t n, float scale) {
    std::vector<float> v(static_cast<size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) v[i] = scale * static_cast<float>((i * 37 % 23) - 11) / 11.0f;
    return v;
}

struct Size {
    // An m by n result whose elements each sum k products.
    std::int64_t m, n, k;
};
// Widths 1, 7, 12, 33 and 40 are not multiples of 16, so they stop after the dense product; the
// other sizes go on to the panel form.
const Size kSizes[] = {{1, 1, 1},  {3, 7, 5},     {4, 16, 3},  {5, 33, 17},
                       {8, 40, 64}, {2, 768, 256}, {64, 96, 64}, {3, 12, 16},
                       {6, 48, 9},  {3, 64, 5},    {1, 768, 256}, {1, 16, 8}};  // single rows: a recurrent step

TEST(Kernels, GemmAccumulatesTheProduct) {
    for (auto [m, n, k] : kSizes) {
        // Leading dimensions wider than the rows, as in grouped products.
        const std::int64_t lda = k + 3, ldb = n + 2, ldc = n + 5;
        // The output starts with nonzero values, so a kernel that overwrites instead of adding
        // fails.
        auto a = ramp(m * lda, 1.0f), b = ramp(k * ldb, 0.5f), c = ramp(m * ldc, 0.25f);
        auto want = c;
        for (std::int64_t i = 0; i < m; ++i)
            for (std::int64_t j = 0; j < n; ++j) {
                double s = want[i * ldc + j];
                for (std::int64_t p = 0; p < k; ++p) s += double(a[i * lda + p]) * b[p * ldb + j];
                want[i * ldc + j] = static_cast<float>(s);
            }
        // Taken before gemm changes c, so that the panel form starts from the same values as want
        // did.
        auto c_panels = c;
        gemm(m, n, k, a.data(), lda, b.data(), ldb, c.data(), ldc, true);
        // The tolerance grows with k because each of the k additions can round: about 6e-5 for k =
        // 5 and 2.6e-3 for k = 256.
        for (std::int64_t i = 0; i < m; ++i)
            for (std::int64_t j = 0; j < n; ++j)
                ASSERT_NEAR(c[i * ldc + j], want[i * ldc + j], 1e-5 * (1 + k)) << m << "x" << n << "x" << k;
        // B in panels: the same sums, and each row exactly as when it is alone.
        if (n % 16) continue;
        // pack_panels gets no leading dimension, so the two spare values at the end of each row of
        // b are dropped first.
        std::vector<float> dense(static_cast<size_t>(k * n));
        for (std::int64_t p = 0; p < k; ++p) std::copy_n(b.begin() + p * ldb, n, dense.begin() + p * n);
        const auto panels = pack_panels(dense.data(), k, n);
        // Copied before the call below, so the one-row products and the whole product add to
        // identical values and can be compared exactly.
        auto c_single = c_panels;
        gemm_panels(m, n, k, a.data(), lda, panels.data(), c_panels.data(), ldc);
        for (std::int64_t i = 0; i < m; ++i) {
            gemm_panels(1, n, k, a.data() + i * lda, lda, panels.data(), c_single.data() + i * ldc, ldc);
            for (std::int64_t j = 0; j < n; ++j) {
                ASSERT_NEAR(c_panels[i * ldc + j], want[i * ldc + j], 1e-5 * (1 + k)) << m << "x" << n << "x" << k;
                ASSERT_EQ(c_panels[i * ldc + j], c_single[i * ldc + j]) << m << "x" << n << "x" << k;
            }
        }
    }
}

// The second operand is read along its rows: y[i][j] gains the sum of x[i][p] * w[j][p]. So w has
// n rows of k values, where b above has k rows of n.
TEST(Kernels, GemmNtUsesTheRowsOfW) {
    for (auto [m, n, k] : kSizes) {
        const std::int64_t ldx = k + 1, ldw = k + 4, ldy = n + 3;
        auto x = ramp(m * ldx, 1.0f), w = ramp(n * ldw, 0.5f), y = ramp(m * ldy, 0.25f);
        auto want = y;
        for (std::int64_t i = 0; i < m; ++i)
            for (std::int64_t j = 0; j < n; ++j) {
                double s = want[i * ldy + j];
                for (std::int64_t p = 0; p < k; ++p) s += double(x[i * ldx + p]) * w[j * ldw + p];
                want[i * ldy + j] = static_cast<float>(s);
            }
        auto y_packed = y;
        gemm_nt(m, n, k, x.data(), ldx, w.data(), ldw, y.data(), ldy);
        for (std::int64_t i = 0; i < m; ++i)
            for (std::int64_t j = 0; j < n; ++j)
                ASSERT_NEAR(y[i * ldy + j], want[i * ldy + j], 1e-5 * (1 + k)) << m << "x" << n << "x" << k;
        // The packed form, over the rows after the first block of four.
        if (!packable(n, k) || n < 8) continue;
        std::vector<float> dense(static_cast<size_t>(n * k));
        for (std::int64_t j = 0; j < n; ++j) std::copy_n(w.begin() + j * ldw, k, dense.begin() + j * k);
        auto packed = pack_rows(dense.data(), n, k);
        // Skipping four rows of w means skipping four columns of y, so the output pointer moves by
        // 4 as well. For n = 16 the call covers 12 rows and fills columns 4 to 15, which is where
        // the comparison starts.
        gemm_nt_packed(m, n - 4, k, x.data(), ldx, packed.data(), 4, y_packed.data() + 4, ldy);
        for (std::int64_t i = 0; i < m; ++i)
            for (std::int64_t j = 4; j < n; ++j)
                ASSERT_NEAR(y_packed[i * ldy + j], want[i * ldy + j], 1e-5 * (1 + k)) << m << "x" << n << "x" << k;
    }
}

TEST(Kernels, SigmoidAndTanhMatchTheLibrary) {
    std::vector<float> x;
    for (int i = -2000; i <= 2000; ++i) x.push_back(static_cast<float>(i) * 0.01f);
    // Beyond the even sweep from -20 to 20 come values close to zero and values so large that the
    // results settle at their limits.
    for (float v : {1e-6f, -3e-4f, 0.0039f, 0.0041f, 90.0f, -90.0f, 1e30f, -1e30f}) x.push_back(v);
    auto s = x, t = x;
    sigmoid_inplace(s.data(), static_cast<std::int64_t>(s.size()));
    tanh_inplace(t.data(), static_cast<std::int64_t>(t.size()));
    for (size_t i = 0; i < x.size(); ++i) {
        // The reference holds at the extremes too: for -1e30 the exponential overflows to infinity
        // and the quotient is 0; for 1e30 it vanishes and the quotient is 1.
        EXPECT_NEAR(s[i], 1.0 / (1.0 + std::exp(-double(x[i]))), 3e-7) << x[i];
        EXPECT_NEAR(t[i], std::tanh(double(x[i])), 3e-7) << x[i];
    }
}

TEST(Kernels, TransposeMovesEveryElement) {
    // Whole tiles, partial tiles on either side, and matrices thinner than a tile.
    const std::pair<std::int64_t, std::int64_t> sizes[] = {{1, 1},  {8, 8},  {64, 768}, {10, 1536},
                                                           {3, 17}, {19, 5}, {13, 21}};
    for (auto [rows, cols] : sizes) {
        // No input is negative, so the -1 marks an element that was never written.
        std::vector<float> in(static_cast<size_t>(rows * cols)), out(in.size(), -1.0f);
        // Each element holds its own index, so a misplaced one is noticed. The largest count, 64 *
        // 768 = 49152, is still exact in a float.
        for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i);
        transpose_2d(in.data(), rows, cols, out.data());
        // A row of the output has as many elements as the input has rows: for 3x17, row 2 column 5
        // moves from index 39 to index 17.
        for (std::int64_t r = 0; r < rows; ++r)
            for (std::int64_t c = 0; c < cols; ++c)
                ASSERT_EQ(out[c * rows + r], in[r * cols + c]) << rows << "x" << cols << " at " << r << "," << c;
    }
}

} // namespace
} // namespace zuvo::infer
