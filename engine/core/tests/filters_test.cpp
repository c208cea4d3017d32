/*
 * Checks the biquad designs against analog prototypes worked out independently here. Each filter
 * is judged twice: by running a sine through it and measuring the level that comes out, and by
 * evaluating its response directly. Both must agree with the closed formula at the warped
 * frequency. The last test pins the recurrence itself through its first two outputs.
 */
#include "core/filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace zuvo::filters {
namespace {

constexpr double kRate = 48000.0;
using cd = std::complex<double>;

// The bilinear transform maps digital frequency f to the analog prototype's
// normalised frequency tan(pi f / fs) / tan(pi f0 / fs).
double warped(double f, double f0) {
    // The ratio is 1 at f = f0, so the cut-off or centre lands exactly on the prototype's own,
    // whatever the sample rate.
    return std::tan(std::numbers::pi * f / kRate) / std::tan(std::numbers::pi * f0 / kRate);
}

// Second-order Butterworth high-pass: |H|^2 = W^4 / (1 + W^4).
double highpass_db(double f, double fc) {
    const double w4 = std::pow(warped(f, fc), 4.0);
    // At the cut-off W = 1 gives 1/2, or -3.01 dB. An octave below, W is about 0.5, which gives
    // 0.0625 / 1.0625, or -12.3 dB.
    return 10.0 * std::log10(w4 / (1.0 + w4));
}

// Peaking prototype H(s) = (s^2 + s A/Q + 1) / (s^2 + s/(A Q) + 1).
double peaking_db(double f, double f0, double q, double gain_db) {
    // The divisor is 40 because the centre gain is A squared: at s = j the terms s * s + 1 vanish
    // and (A/Q) / (1/(A Q)) remains. For 6 dB, A is about 1.413 and A squared about 1.995.
    const double a = std::pow(10.0, gain_db / 40.0);
    const cd s(0.0, warped(f, f0));
    return 20.0 * std::log10(std::abs((s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0)));
}

// Runs a sine through the filter and measures its gain over the last
// second, a whole number of cycles for every frequency used here.
double measured_db(const Biquad& f, double freq) {
    // The first two of the three seconds let the start-up transient die away before the
    // measurement.
    const std::size_t n = 3 * 48000, tail = 48000;
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / kRate));
    run(f, x);
    double re = 0.0, im = 0.0;
    for (std::size_t i = n - tail; i < n; ++i) {
        const double phase = 2.0 * std::numbers::pi * freq * static_cast<double>(i) / kRate;
        // Correlating with both sine and cosine makes the result independent of the filter's phase
        // shift. Over whole cycles each square averages 1/2, hence the factor 2 in the amplitude.
        re += x[i] * std::sin(phase);
        im += x[i] * std::cos(phase);
    }
    const double amplitude = 2.0 * std::hypot(re, im) / static_cast<double>(tail);
    return 20.0 * std::log10(amplitude / 0.5);
}

TEST(Highpass, EightyHertzFollowsTheButterworthResponse) {
    const Biquad hp = highpass(80.0, kRate);
    struct Case { double freq, expect_db; const char* why; };
    const Case cases[] = {
        {80, -3.0103, "-3 dB at the cut-off"},
        {40, -12.3, "about 12 dB per octave below"},
        {20, -24.1, "two octaves below"},
        {1000, 0.0, "flat in the voice band"},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(highpass_db(c.freq, 80.0), c.expect_db, 0.1) << c.why;
        EXPECT_NEAR(measured_db(hp, c.freq), highpass_db(c.freq, 80.0), 0.01) << c.why;
        // The direct evaluation involves no float samples or transient, so its tolerance is far
        // tighter than that of the measured gain.
        EXPECT_NEAR(20.0 * std::log10(std::abs(response(hp, c.freq, kRate))), highpass_db(c.freq, 80.0), 1e-9)
            << c.why;
    }
    std::vector<float> dc(48000, 1.0f);
    run(hp, dc);
    EXPECT_NEAR(dc.back(), 0.0f, 1e-6f) << "DC is removed";
}

TEST(Peaking, VoiceSpaceFollowsThePeakingPrototype) {
    struct Case { double f0, q, gain_db; };
    const Case filters[] = {{2500, 0.7, -3}, {2500, 0.7, 6}, {1000, 2.0, -9}};
    for (const Case& c : filters) {
        const Biquad p = peaking(c.f0, c.q, c.gain_db, kRate);
        EXPECT_NEAR(peaking_db(c.f0, c.f0, c.q, c.gain_db), c.gain_db, 1e-9) << "full gain at the centre";
        for (double freq : {50.0, 500.0, c.f0, 4000.0, 12000.0}) {
            EXPECT_NEAR(measured_db(p, freq), peaking_db(freq, c.f0, c.q, c.gain_db), 0.01)
                << c.f0 << " Hz, Q " << c.q << ", " << c.gain_db << " dB at " << freq << " Hz";
            EXPECT_NEAR(20.0 * std::log10(std::abs(response(p, freq, kRate))),
                        peaking_db(freq, c.f0, c.q, c.gain_db), 1e-9);
        }
    }
}

TEST(Biquad, StartsFromRestAndKeepsTheLength) {
    std::vector<float> x{1.0f, 0.0f, 0.0f};
    const Biquad hp = highpass(80.0, kRate);
    run(hp, x);
    EXPECT_FLOAT_EQ(x[0], static_cast<float>(hp.b0)) << "first output is b0 times the first input";
    // For the input 1, 0 the second output is b1 * 1 - a1 * b0, which fixes the sign of the
    // feedback: a1 is subtracted.
    EXPECT_FLOAT_EQ(x[1], static_cast<float>(hp.b1 - hp.a1 * hp.b0));
    std::vector<float> empty;
    run(hp, empty);
    EXPECT_TRUE(empty.empty());
}

} // namespace
} // namespace zuvo::filters
