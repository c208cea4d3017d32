/*
 * Computes coefficients for second-order high-pass and peaking filters, evaluates a filter's
 * complex response at a frequency, and filters a channel in place. Coefficients are divided by a0,
 * so response() can take the leading denominator term as 1.
 */
#include "core/filters.h"

#include <cmath>
#include <numbers>

namespace zuvo::filters {

Biquad highpass(double cutoff_hz, double rate_hz) {
    const double w0 = 2.0 * std::numbers::pi * cutoff_hz / rate_hz;
    const double cw = std::cos(w0);
    // This is sin(w0) / (2Q) with Q = 1/sqrt(2), the Butterworth case: 3 dB down at the cutoff.
    const double alpha = std::sin(w0) / std::numbers::sqrt2;
    const double a0 = 1.0 + alpha;
    Biquad f;
    f.b0 = (1.0 + cw) / 2.0 / a0;
    f.b1 = -(1.0 + cw) / a0;
    f.b2 = f.b0;
    f.a1 = -2.0 * cw / a0;
    f.a2 = (1.0 - alpha) / a0;
    return f;
}

Biquad peaking(double centre_hz, double q, double gain_db, double rate_hz) {
    // The gain at the centre is a squared, hence 40 and not 20: +6 dB gives a = 1.413 and a gain
    // of 1.995. At 0 dB numerator and denominator are equal and the signal passes unchanged. q
    // must not be 0.
    const double a = std::pow(10.0, gain_db / 40.0);
    const double w0 = 2.0 * std::numbers::pi * centre_hz / rate_hz;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha / a;
    Biquad f;
    f.b0 = (1.0 + alpha * a) / a0;
    f.b1 = -2.0 * std::cos(w0) / a0;
    f.b2 = (1.0 - alpha * a) / a0;
    f.a1 = f.b1;
    f.a2 = (1.0 - alpha / a) / a0;
    return f;
}

std::complex<double> response(const Biquad& f, double freq_hz, double rate_hz) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * freq_hz / rate_hz);
    const std::complex<double> z2 = z1 * z1;
    return (f.b0 + f.b1 * z1 + f.b2 * z2) / (1.0 + f.a1 * z1 + f.a2 * z2);
}

void run(const Biquad& f, std::vector<float>& channel) {
    // The state is local, so nothing carries over between calls; pass a channel whole.
    BiquadState state(f);
    for (float& sample : channel) sample = state.step(sample);
}

} // namespace zuvo::filters
