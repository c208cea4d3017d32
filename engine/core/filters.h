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

// A biquad running sample by sample from a zero state (direct form I); the
// state is kept in 64-bit, every output is a 32-bit float.
class BiquadState {
public:
    explicit BiquadState(const Biquad& f) : f_(f) {}
    float step(float in) {
        const double x = in;
        const double y = f_.b0 * x + f_.b1 * x1_ + f_.b2 * x2_ - f_.a1 * y1_ - f_.a2 * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return static_cast<float>(y);
    }

private:
    Biquad f_;
    double x1_ = 0.0, x2_ = 0.0, y1_ = 0.0, y2_ = 0.0;
};

// Filters one channel in place from a zero state with a BiquadState.
void run(const Biquad& f, std::vector<float>& channel);

} // namespace zuvo::filters
