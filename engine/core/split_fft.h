#pragma once
// FFTs on split arrays (real parts and imaginary parts apart), written for
// the resampler's long runs of fixed-size transforms: Stockham stages of
// radix 4, 2, 3, 5, 7, 11 and 13 whose inner loops run over contiguous
// floats; a factor no radix takes is transformed on its own, by Rader's
// algorithm when it is a prime one above a direct size, otherwise by
// Bluestein's.
// Plans are made once per size and process and shared by every object of
// that size (they are immutable); an object keeps its own scratch space, so
// one object must not be used from two threads at once.

#include <cstddef>
#include <memory>
#include <vector>

namespace zuvo {

class SplitFft {
public:
    // Any size >= 1; throws std::invalid_argument for 0 or above 2^28.
    explicit SplitFft(std::size_t size);
    ~SplitFft();
    SplitFft(SplitFft&&) noexcept;
    SplitFft& operator=(SplitFft&&) noexcept;

    std::size_t size() const { return size_; }
    // Whether every prime factor of size is one of the direct radices.
    static bool is_direct(std::size_t size);
    // Relative work of one transform of this size (for choosing sizes).
    static double cost_estimate(std::size_t size);

    // In place, unnormalised: X[k] = sum_j x[j] exp(-2 pi i j k / n).
    void forward(float* re, float* im) const;
    // In place, unnormalised: x[j] = sum_k X[k] exp(+2 pi i j k / n).
    void inverse(float* re, float* im) const { forward(im, re); }

private:
    struct Plan;
    static std::shared_ptr<const Plan> shared_plan(std::size_t size);
    static std::shared_ptr<const Plan> make_plan(std::size_t size);

    std::size_t size_ = 0;
    std::shared_ptr<const Plan> plan_;
    void rader(float* re, float* im) const;
    void bluestein(float* re, float* im) const;

    std::unique_ptr<SplitFft> inner_;  // the nested transform of the plan's form
    mutable std::vector<float> work_re_, work_im_;
    mutable std::vector<float> rest_re_, rest_im_;  // one subsequence of a composite size
};

// Real FFT of one even size over a complex SplitFft of half the size.
class SplitRealFft {
public:
    // size even and >= 2; otherwise throws std::invalid_argument.
    explicit SplitRealFft(std::size_t size);

    std::size_t size() const { return size_; }
    std::size_t bins() const { return size_ / 2 + 1; }
    static double cost_estimate(std::size_t size);

    // time: size() samples in; re, im: bins() values out.
    void forward(const float* time, float* re, float* im) const { forward(time, size_, re, im); }
    // The same for `count` samples followed by zeros up to size().
    void forward(const float* time, std::size_t count, float* re, float* im) const;
    // re, im: bins() values in; time: size() samples out. Unnormalised:
    // forward then inverse multiplies by size(). The imaginary parts of bin
    // 0 and bin size()/2 are ignored.
    void inverse(const float* re, const float* im, float* time) const;

private:
    std::size_t size_ = 0;
    SplitFft half_;
    std::vector<float> twiddle_re_, twiddle_im_;  // exp(-2 pi i k / size), k < size/2
    mutable std::vector<float> zr_, zi_;
};

} // namespace zuvo
