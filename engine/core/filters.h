#pragma once
// The clean-up chain's two filters: the second-order Butterworth high-pass
// and the voice-space peaking filter, both biquads of the Audio EQ Cookbook
// designed and run in 64-bit floating point.

#include <complex>
#include <vector>

namespace zuvo::filters {

// Normalised by a0: y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

Biquad highpass(double cutoff_hz, double rate_hz);
Biquad peaking(double centre_hz, double q, double gain_db, double rate_hz);

// The filter's response at a frequency, from its coefficients.
std::complex<double> response(const Biquad& f, double freq_hz, double rate_hz);

// Filters one channel in place from a zero state (direct form I); the state
// is kept in 64-bit, every output is written back as a 32-bit float.
void run(const Biquad& f, std::vector<float>& channel);

} // namespace zuvo::filters
