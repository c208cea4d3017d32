#pragma once
// Real FFT of one fixed, even size over KissFFT (single precision).
// The plan is made once at construction; transforms reuse it. Sizes with a
// large prime factor go through Bluestein's algorithm on power-of-two
// transforms. One object must not be used from two threads at once (the plan
// holds scratch space).

#include <complex>
#include <cstddef>
#include <memory>

namespace zuvo {

class RealFft {
public:
    // size must be even, at least 2 and below 2^29 (see valid_size); otherwise throws
    // std::invalid_argument. Allocation failure throws std::bad_alloc.
    explicit RealFft(std::size_t size);
    ~RealFft();
    RealFft(RealFft&&) noexcept;
    RealFft& operator=(RealFft&&) noexcept;
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    static bool valid_size(std::size_t size);
    // Relative work of one transform of this size (for choosing sizes).
    static double cost_estimate(std::size_t size);

    std::size_t size() const { return size_; }
    std::size_t bins() const { return size_ / 2 + 1; }

    // time: size() samples in; freq: bins() values out, bin 0 to size()/2.
    void forward(const float* time, std::complex<float>* freq) const;
    // freq: bins() values in; time: size() samples out. Unnormalised:
    // forward followed by inverse multiplies the signal by size().
    // The imaginary parts of bin 0 and bin size()/2 are ignored.
    void inverse(const std::complex<float>* freq, float* time) const;

private:
    struct Plans;
    std::size_t size_ = 0;
    std::unique_ptr<Plans> plans_;
};

} // namespace zuvo
