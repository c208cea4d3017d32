#include "core/fft.h"

#include <kiss_fftr.h>

#include <climits>
#include <new>
#include <stdexcept>

namespace zuvo {

static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<float>),
              "KissFFT must be built for single-precision floats");

struct RealFft::Plans {
    kiss_fftr_cfg forward = nullptr;
    kiss_fftr_cfg inverse = nullptr;
    ~Plans() {
        kiss_fftr_free(forward);
        kiss_fftr_free(inverse);
    }
};

bool RealFft::valid_size(std::size_t size) {
    return size >= 2 && size % 2 == 0 && size <= static_cast<std::size_t>(INT_MAX);
}

RealFft::RealFft(std::size_t size) : size_(size), plans_(std::make_unique<Plans>()) {
    if (!valid_size(size))
        throw std::invalid_argument("real FFT size must be even and at least 2");
    const int n = static_cast<int>(size);
    plans_->forward = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    plans_->inverse = kiss_fftr_alloc(n, 1, nullptr, nullptr);
    if (plans_->forward == nullptr || plans_->inverse == nullptr)
        throw std::bad_alloc();
}

RealFft::~RealFft() = default;
RealFft::RealFft(RealFft&&) noexcept = default;
RealFft& RealFft::operator=(RealFft&&) noexcept = default;

void RealFft::forward(const float* time, std::complex<float>* freq) const {
    kiss_fftr(plans_->forward, time, reinterpret_cast<kiss_fft_cpx*>(freq));
}

void RealFft::inverse(const std::complex<float>* freq, float* time) const {
    kiss_fftri(plans_->inverse, reinterpret_cast<const kiss_fft_cpx*>(freq), time);
}

} // namespace zuvo
