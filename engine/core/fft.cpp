/*
 * Computes real transforms of one even size along a path chosen at construction from the size's
 * largest prime factor: KissFFT's real plans, or a chirp convolution over power-of-two complex
 * transforms. The chirp path widens the real signal to a full-length complex buffer and uses the
 * same forward DFT for both directions. cost_estimate applies the same threshold, so its figures
 * follow the path a size would really take.
 */
#include "core/fft.h"

#include <kiss_fft.h>
#include <kiss_fftr.h>

#include <climits>
#include <cmath>
#include <new>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace zuvo {

// The buffers are passed to KissFFT by reinterpret_cast, so both complex types must have the same
// layout; a double-precision build stops here.
static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<float>),
              "KissFFT must be built for single-precision floats");

namespace {

using cpx = std::complex<float>;

// Above this prime factor KissFFT's generic butterfly (work p per point)
// costs more than Bluestein's chirp convolution.
constexpr std::size_t kLargestDirectRadix = 61;

// Trial division in rising order, so what is left above 1 is itself the largest prime: 134 gives
// 2, then leaves 67. For 0 and 1 the result is 1.
std::size_t largest_prime_factor(std::size_t n) {
    std::size_t largest = 1;
    for (std::size_t p = 2; p * p <= n; ++p) {
        while (n % p == 0) {
            largest = p;
            n /= p;
        }
    }
    return n > 1 ? std::max(largest, n) : largest;
}

kiss_fft_cpx* kiss(cpx* p) { return reinterpret_cast<kiss_fft_cpx*>(p); }

// A complex DFT of any length n as a circular convolution of power-of-two
// length m >= 2n - 1 with the chirp exp(-i pi k^2 / n).
class Bluestein {
public:
    explicit Bluestein(std::size_t n) : n_(n) {
        // The chirp is needed at offsets -(n-1) to n-1, hence 2n - 1 slots; fewer would wrap into
        // the outputs kept. For n = 134 that is 267, so m = 512.
        m_ = 1;
        while (m_ < 2 * n - 1) m_ *= 2;
        forward_ = kiss_fft_alloc(static_cast<int>(m_), 0, nullptr, nullptr);
        inverse_ = kiss_fft_alloc(static_cast<int>(m_), 1, nullptr, nullptr);
        if (forward_ == nullptr || inverse_ == nullptr) {
            // The destructor does not run when the constructor throws, so a plan that was made is
            // freed here.
            release();
            throw std::bad_alloc();
        }
        chirp_.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            // k^2 mod 2n keeps the phase exact for large k.
            const auto k2 = static_cast<unsigned long long>(k) * k % (2 * n);
            const double phase = -std::numbers::pi * double(k2) / double(n);
            chirp_[k] = cpx(float(std::cos(phase)), float(std::sin(phase)));
        }
        std::vector<cpx> b(m_, cpx(0.0f, 0.0f));
        for (std::size_t k = 0; k < n; ++k) {
            b[k] = std::conj(chirp_[k]);
            // The chirp is even in k, and offset -k sits at m - k in a circular convolution. With
            // n = 134 and m = 512, offsets -1 to -133 fill 511 down to 379, clear of 0 to 133.
            if (k > 0) b[m_ - k] = std::conj(chirp_[k]);
        }
        filter_.resize(m_);
        kiss_fft(forward_, kiss(b.data()), kiss(filter_.data()));
        // KissFFT scales neither direction, so a forward and inverse pair multiplies by m; the
        // division is folded into the filter once.
        const float scale = 1.0f / float(m_);
        for (cpx& v : filter_) v *= scale;
        work_.resize(m_);
        spectrum_.resize(m_);
    }
    ~Bluestein() { release(); }
    Bluestein(const Bluestein&) = delete;
    Bluestein& operator=(const Bluestein&) = delete;

    // out[k] = sum_j in[j] exp(-2 pi i j k / n); in and out may not overlap.
    void dft(const cpx* in, cpx* out) {
        // Since 2jk = j^2 + k^2 - (k-j)^2, the DFT is a chirp multiplication, a convolution with
        // the conjugate chirp, and a second chirp multiplication.
        for (std::size_t k = 0; k < n_; ++k) work_[k] = in[k] * chirp_[k];
        // work_ still holds the last call's result, so the padding must be cleared each time.
        std::fill(work_.begin() + n_, work_.end(), cpx(0.0f, 0.0f));
        kiss_fft(forward_, kiss(work_.data()), kiss(spectrum_.data()));
        for (std::size_t k = 0; k < m_; ++k) spectrum_[k] *= filter_[k];
        kiss_fft(inverse_, kiss(spectrum_.data()), kiss(work_.data()));
        for (std::size_t k = 0; k < n_; ++k) out[k] = work_[k] * chirp_[k];
    }

    std::size_t size() const { return n_; }

private:
    void release() {
        kiss_fft_free(forward_);
        kiss_fft_free(inverse_);
        forward_ = inverse_ = nullptr;
    }

    std::size_t n_ = 0, m_ = 0;
    kiss_fft_cfg forward_ = nullptr, inverse_ = nullptr;
    std::vector<cpx> chirp_, filter_, work_, spectrum_;
};

} // namespace

// Holds either the two KissFFT plans or the Bluestein object with its buffers. RealFft's
// constructor may throw halfway: the plans_ member is already built by then, so this destructor
// frees what was allocated.
struct RealFft::Plans {
    kiss_fftr_cfg forward = nullptr;
    kiss_fftr_cfg inverse = nullptr;
    std::unique_ptr<Bluestein> bluestein;  // instead of the two plans above
    std::vector<cpx> in, out;              // Bluestein's full-length buffers
    ~Plans() {
        kiss_fftr_free(forward);
        kiss_fftr_free(inverse);
    }
};

bool RealFft::valid_size(std::size_t size) {
    // The bound also keeps Bluestein's length within int: a size below 2^29 needs at most m =
    // 2^30.
    return size >= 2 && size % 2 == 0 && size <= static_cast<std::size_t>(INT_MAX / 4);
}

double RealFft::cost_estimate(std::size_t size) {
    // The recursion goes one level deep, as a power of two has no prime factor above 2. Size 134
    // uses m = 512, which costs 512 * 18 = 9216, so the result is 36864.
    if (largest_prime_factor(size) > kLargestDirectRadix) {
        std::size_t m = 1;
        while (m < 2 * size - 1) m *= 2;
        // Two complex transforms of m points, each about twice a real one.
        return 2.0 * 2.0 * cost_estimate(m);
    }
    // Sums the prime factors with repeats, counting those above 5 double: 60 = 2*2*3*5 gives 12
    // and a cost of 720, while 14 = 2*7 gives 2 + 14 = 16 and a cost of 224.
    double radices = 0.0;
    std::size_t rest = size;
    for (std::size_t p = 2; p * p <= rest; ++p) {
        while (rest % p == 0) {
            radices += p <= 5 ? double(p) : 2.0 * double(p);
            rest /= p;
        }
    }
    if (rest > 1) radices += rest <= 5 ? double(rest) : 2.0 * double(rest);
    return double(size) * radices;
}

RealFft::RealFft(std::size_t size) : size_(size), plans_(std::make_unique<Plans>()) {
    if (!valid_size(size))
        throw std::invalid_argument("real FFT size must be even, at least 2 and below 2^29");
    if (largest_prime_factor(size) > kLargestDirectRadix) {
        plans_->bluestein = std::make_unique<Bluestein>(size);
        plans_->in.resize(size);
        plans_->out.resize(size);
        return;
    }
    const int n = static_cast<int>(size);
    plans_->forward = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    plans_->inverse = kiss_fftr_alloc(n, 1, nullptr, nullptr);
    if (plans_->forward == nullptr || plans_->inverse == nullptr)
        throw std::bad_alloc();
}

// Defaulted here because unique_ptr needs the complete Plans type to destroy it.
RealFft::~RealFft() = default;
RealFft::RealFft(RealFft&&) noexcept = default;
RealFft& RealFft::operator=(RealFft&&) noexcept = default;

void RealFft::forward(const float* time, std::complex<float>* freq) const {
    if (Plans& p = *plans_; p.bluestein) {
        for (std::size_t k = 0; k < size_; ++k) p.in[k] = cpx(time[k], 0.0f);
        p.bluestein->dft(p.in.data(), p.out.data());
        // The bins above size/2 mirror the lower ones as conjugates for real input, so they are
        // dropped.
        std::copy(p.out.begin(), p.out.begin() + static_cast<std::ptrdiff_t>(bins()), freq);
        return;
    }
    kiss_fftr(plans_->forward, time, reinterpret_cast<kiss_fft_cpx*>(freq));
}

void RealFft::inverse(const std::complex<float>* freq, float* time) const {
    if (Plans& p = *plans_; p.bluestein) {
        // The unnormalised inverse is conj(DFT(conj(X))) over the full,
        // Hermitian spectrum; conj(X) is built directly.
        const std::size_t half = size_ / 2;
        // Bins 0 and size/2 are their own mirror images and so must be real; the loop below fills
        // the other bins in pairs.
        p.in[0] = cpx(freq[0].real(), 0.0f);
        p.in[half] = cpx(freq[half].real(), 0.0f);
        for (std::size_t k = 1; k < half; ++k) {
            p.in[k] = std::conj(freq[k]);
            p.in[size_ - k] = freq[k];
        }
        p.bluestein->dft(p.in.data(), p.out.data());
        // The outer conjugation changes only the imaginary part, which is dropped, so it is
        // skipped.
        for (std::size_t k = 0; k < size_; ++k) time[k] = p.out[k].real();
        return;
    }
    kiss_fftri(plans_->inverse, reinterpret_cast<const kiss_fft_cpx*>(freq), time);
}

} // namespace zuvo
