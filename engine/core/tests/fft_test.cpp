/*
 * Checks the real FFT against a slow direct DFT. For each size, noise goes through the forward
 * transform, its bins are compared with the reference, and the same bins go back through the
 * inverse to recover the input. The other tests cover what the inverse ignores, the sizes refused
 * and a moved plan. The inverse is unscaled, so a round trip multiplies by n.
 */
#include "core/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace zuvo {
namespace {

std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x) v = dist(gen);
    return x;
}

// Direct DFT in double precision, bins 0 to n/2.
std::vector<std::complex<double>> reference_dft(const std::vector<float>& x) {
    const std::size_t n = x.size();
    // The input is real, so the bins above n/2 are conjugates of those below and are left out: n =
    // 10 gives 6 bins.
    std::vector<std::complex<double>> out(n / 2 + 1);
    for (std::size_t k = 0; k < out.size(); ++k) {
        std::complex<double> sum = 0.0;
        for (std::size_t t = 0; t < n; ++t) {
            // Whole turns do not change the factor, so k * t is reduced modulo n to keep the phase
            // small and exact. For n = 4, k = 2, t = 3: 6 % 4 = 2, the phase is -pi and the factor
            // is -1.
            const double phase = -2.0 * std::numbers::pi * double((k * t) % n) / double(n);
            sum += double(x[t]) * std::polar(1.0, phase);
        }
        out[k] = sum;
    }
    return out;
}

// Sizes with the radices the resampler and the denoiser meet: powers of
// two, 3, 5, 7 (44.1 kHz ratios) and 11, 13 (pull-down rates); and sizes
// with a large prime factor, which go through Bluestein's algorithm.
class RealFftSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RealFftSizes, ForwardMatchesDirectDftAndInverseRestores) {
    const std::size_t n = GetParam();
    RealFft fft(n);
    ASSERT_EQ(fft.bins(), n / 2 + 1);
    // Seeding with the size gives each size the same samples on every run.
    const std::vector<float> x = noise(n, static_cast<unsigned>(n));

    std::vector<std::complex<float>> spectrum(fft.bins());
    fft.forward(x.data(), spectrum.data());
    const auto expected = reference_dft(x);
    // Float FFT error grows slowly with size; sqrt(n) is the scale of the bins.
    const double tolerance = 1e-5 * std::sqrt(double(n)) * std::log2(double(n) + 1.0);
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_NEAR(spectrum[k].real(), expected[k].real(), tolerance) << "bin " << k;
        EXPECT_NEAR(spectrum[k].imag(), expected[k].imag(), tolerance) << "bin " << k;
    }

    std::vector<float> back(n);
    fft.inverse(spectrum.data(), back.data());
    for (std::size_t t = 0; t < n; ++t)
        EXPECT_NEAR(back[t] / float(n), x[t], 2e-6) << "sample " << t;
}

INSTANTIATE_TEST_SUITE_P(Sizes, RealFftSizes,
                         ::testing::Values(2, 4, 6, 10, 256, 882, 960, 1470, 2002, 134, 402, 2062));

TEST(RealFft, InverseIgnoresImaginaryPartsOfDcAndNyquist) {
    RealFft fft(8);
    std::vector<std::complex<float>> spectrum(fft.bins(), {0.0f, 0.0f});
    // The unscaled inverse turns a DC bin of 8 into 8 in every sample; the 5 here and the -3 at
    // Nyquist must leave no trace.
    spectrum[0] = {8.0f, 5.0f};
    spectrum[4] = {0.0f, -3.0f};
    std::vector<float> out(8);
    fft.inverse(spectrum.data(), out.data());
    for (float v : out) EXPECT_FLOAT_EQ(v, 8.0f);
}

TEST(RealFft, RejectsOddAndTinySizes) {
    for (std::size_t n : {0u, 1u, 3u, 255u}) {
        EXPECT_FALSE(RealFft::valid_size(n)) << n;
        EXPECT_THROW(RealFft{n}, std::invalid_argument) << n;
    }
}

TEST(RealFft, MovedPlanStillWorks) {
    RealFft a(16);
    RealFft b = std::move(a);
    std::vector<float> x(16, 1.0f);
    std::vector<std::complex<float>> spectrum(b.bins());
    b.forward(x.data(), spectrum.data());
    EXPECT_FLOAT_EQ(spectrum[0].real(), 16.0f);
    // Sixteen equal samples cancel in every bin but DC.
    EXPECT_NEAR(std::abs(spectrum[3]), 0.0f, 1e-6f);
}

} // namespace
} // namespace zuvo
