/*
 * Compares the complex and real transforms with a slow double-precision DFT on seeded noise, over
 * sizes chosen to reach different algorithms. Neither inverse is scaled, so the real round trip is
 * divided by n before it is compared. The remaining tests cover short input, refused sizes, the
 * two bins whose imaginary parts do not count, and several threads transforming at one size.
 * Results are held to a tolerance against the DFT, but to exact equality where two runs of the
 * same transform must agree.
 */
#include "core/split_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zuvo {
namespace {

std::vector<float> split_noise(std::size_t n, unsigned seed) {
    // The generator starts from the given seed, so a failing size fails again with the same
    // samples.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x) v = dist(gen);
    return x;
}

// Direct DFT in double precision of the first `bins` bins; sign -1 forward,
// +1 inverse. Each term's rotation is taken from a table of the n roots.
std::vector<std::complex<double>> reference_dft(const std::vector<float>& re, const std::vector<float>& im, int sign,
                                                std::size_t bins = 0) {
    const std::size_t n = re.size();
    std::vector<std::complex<double>> roots(n);
    for (std::size_t m = 0; m < n; ++m)
        roots[m] = std::polar(1.0, sign * 2.0 * std::numbers::pi * double(m) / double(n));
    // Zero bins stands for the full n; the real transform's test asks for n / 2 + 1 only, which
    // also saves half the work of this quadratic loop.
    std::vector<std::complex<double>> out(bins == 0 ? n : bins);
    for (std::size_t k = 0; k < out.size(); ++k) {
        std::complex<double> sum = 0.0;
        // The roots repeat after n, so the exponent is reduced to the table's range: with n = 5, k
        // = 3 and t = 4 the root used is 12 % 5 = 2.
        for (std::size_t t = 0; t < n; ++t) sum += std::complex<double>(re[t], im[t]) * roots[(k * t) % n];
        out[k] = sum;
    }
    return out;
}

// Float FFT error grows slowly with size; sqrt(n) is the scale of the bins.
double tolerance(std::size_t n) { return 2e-6 * std::sqrt(double(n)) * std::log2(double(n) + 2.0); }

// Every direct radix alone and mixed (4, 2, 3, 5, 7, 11, 13), the sizes of
// the 44.1 kHz and pull-down ratios, primes no radix takes alone (by Rader's
// algorithm: 17, 37, 4201; by Bluestein's: 2753, 5507) and within composite
// sizes (68 = 4 x 17, 543 = 3 x 181, 1998 = 54 x 37, 5506 = 2 x 2753).
class SplitFftSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SplitFftSizes, ForwardAndInverseMatchDirectDft) {
    const std::size_t n = GetParam();
    SplitFft fft(n);
    const std::vector<float> re = split_noise(n, 1 + unsigned(n)), im = split_noise(n, 2 + unsigned(n));
    for (int sign : {-1, +1}) {
        // The transforms work in place, so each direction starts from a fresh copy and re and im
        // stay intact for the reference.
        std::vector<float> r = re, i = im;
        if (sign < 0)
            fft.forward(r.data(), i.data());
        else
            fft.inverse(r.data(), i.data());
        const auto expected = reference_dft(re, im, sign);
        for (std::size_t k = 0; k < n; ++k) {
            ASSERT_NEAR(r[k], expected[k].real(), tolerance(n)) << "n " << n << " sign " << sign << " bin " << k;
            ASSERT_NEAR(i[k], expected[k].imag(), tolerance(n)) << "n " << n << " sign " << sign << " bin " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SplitFftSizes,
                         ::testing::Values(1, 2, 3, 4, 5, 7, 8, 11, 13, 16, 17, 37, 60, 68, 543, 1176, 1280, 1001,
                                           1998, 2753, 3003, 4201, 5506, 5507));

// Even lengths only. Several are twice a size in the list above, such as 2352 = 2 x 1176, 8402 = 2
// x 4201 and 11014 = 2 x 5507.
class SplitRealFftSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SplitRealFftSizes, ForwardMatchesDirectDftAndInverseRestores) {
    const std::size_t n = GetParam();
    SplitRealFft fft(n);
    ASSERT_EQ(fft.bins(), n / 2 + 1);
    const std::vector<float> x = split_noise(n, unsigned(n));
    std::vector<float> re(fft.bins()), im(fft.bins());
    fft.forward(x.data(), re.data(), im.data());
    const auto expected = reference_dft(x, std::vector<float>(n, 0.0f), -1, fft.bins());
    for (std::size_t k = 0; k < fft.bins(); ++k) {
        ASSERT_NEAR(re[k], expected[k].real(), tolerance(n)) << "bin " << k;
        ASSERT_NEAR(im[k], expected[k].imag(), tolerance(n)) << "bin " << k;
    }
    std::vector<float> back(n);
    fft.inverse(re.data(), im.data(), back.data());
    // Forward then inverse multiplies the signal by n, hence the division.
    for (std::size_t t = 0; t < n; ++t) ASSERT_NEAR(back[t] / float(n), x[t], 2e-6) << "sample " << t;

    // A short input is taken as zero-padded, an odd count included.
    for (std::size_t count : {n - 1, n / 2, std::size_t{1}}) {
        std::vector<float> padded(n, 0.0f);
        std::copy(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(count), padded.begin());
        std::vector<float> want_re(fft.bins()), want_im(fft.bins()), got_re(fft.bins()), got_im(fft.bins());
        fft.forward(padded.data(), want_re.data(), want_im.data());
        fft.forward(x.data(), count, got_re.data(), got_im.data());
        EXPECT_EQ(got_re, want_re) << count;
        EXPECT_EQ(got_im, want_im) << count;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SplitRealFftSizes,
                         ::testing::Values(2, 4, 6, 10, 26, 256, 2352, 2560, 2002, 8402, 11014));

TEST(SplitRealFft, InverseIgnoresImaginaryPartsOfDcAndNyquist) {
    SplitRealFft fft(8);
    std::vector<float> re(fft.bins(), 0.0f), im(fft.bins(), 0.0f);
    // Only the DC bin carries a real part, so the unscaled inverse gives 8 at each of the 8
    // samples. Bins 0 and 4 are DC and Nyquist, which are purely real for a real signal, and the 5
    // and -3 put there must leave no trace.
    re[0] = 8.0f;
    im[0] = 5.0f;
    im[4] = -3.0f;
    std::vector<float> out(8);
    fft.inverse(re.data(), im.data(), out.data());
    for (float v : out) EXPECT_FLOAT_EQ(v, 8.0f);
}

TEST(SplitFft, RejectsSizesItCannotTake) {
    EXPECT_THROW(SplitFft{0}, std::invalid_argument);
    // Zero and odd lengths are refused by the real transform, 1 included, though the complex one
    // takes 1.
    for (std::size_t n : {0u, 1u, 3u, 255u}) EXPECT_THROW(SplitRealFft{n}, std::invalid_argument) << n;
}

// Objects of one size share their plan; each keeps its own scratch, so
// transforms on several threads at once give the single-thread result.
TEST(SplitFft, ObjectsOfOneSizeTransformIndependentlyOnSeveralThreads) {
    constexpr std::size_t n = 2 * 5507;
    const std::vector<float> x = split_noise(n, 9);
    std::vector<float> want_re(n / 2 + 1), want_im(n / 2 + 1);
    SplitRealFft(n).forward(x.data(), want_re.data(), want_im.data());

    std::vector<std::vector<float>> got(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t)
        threads.emplace_back([&, t] {
            SplitRealFft fft(n);
            std::vector<float> re(fft.bins()), im(fft.bins());
            // The repeats reuse one object and its buffers; the result of the last is what gets
            // compared.
            for (int rep = 0; rep < 20; ++rep) fft.forward(x.data(), re.data(), im.data());
            got[t] = re;
            got[t].insert(got[t].end(), im.begin(), im.end());
        });
    // The threads write separate elements of got, and joining them makes those safe to read below.
    for (auto& th : threads) th.join();
    std::vector<float> want = want_re;
    want.insert(want.end(), want_im.begin(), want_im.end());
    for (const auto& g : got) EXPECT_EQ(g, want);
}

} // namespace
} // namespace zuvo
