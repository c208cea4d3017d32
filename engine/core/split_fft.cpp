#include "core/split_fft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace zuvo {
namespace {

constexpr std::size_t kMaxSize = std::size_t{1} << 28;
constexpr std::array<std::size_t, 7> kRadices{4, 2, 3, 5, 7, 11, 13};

// Relative work per point of one stage of each radix.
double stage_weight(std::size_t radix) {
    switch (radix) {
    case 2: return 5.0;
    case 4: return 8.5;
    case 3: return 9.0;
    case 5: return 13.0;
    case 7: return 18.0;
    case 11: return 32.0;
    default: return 40.0;
    }
}

// The radices of a direct transform, largest powers of 4 first; empty when
// a prime factor has no radix.
std::vector<std::size_t> factorise(std::size_t n, std::size_t largest_radix = 13) {
    std::vector<std::size_t> radices;
    for (std::size_t p : kRadices) {
        if (p > largest_radix) continue;
        while (n % p == 0) {
            radices.push_back(p);
            n /= p;
        }
    }
    if (n != 1) return {};
    return radices;
}

std::size_t bluestein_size(std::size_t n) {
    std::size_t m = 2 * n - 1;
    while (factorise(m, 7).empty()) ++m;
    return m;
}

struct OddConstants {
    // cos and sin of 2 pi t k / p for t, k in 1 .. (p - 1) / 2.
    std::array<std::array<float, 7>, 7> c{}, s{};
};

OddConstants odd_constants(std::size_t p) {
    OddConstants k;
    for (std::size_t t = 1; 2 * t < p; ++t)
        for (std::size_t j = 1; 2 * j < p; ++j) {
            const double a = 2.0 * std::numbers::pi * double(t * j % p) / double(p);
            k.c[t][j] = float(std::cos(a));
            k.s[t][j] = float(std::sin(a));
        }
    return k;
}

struct Stage {
    std::size_t radix = 0, m = 0, s = 0;
    std::vector<float> tw_re, tw_im;  // (radix - 1) rows of m: exp(-2 pi i t j / (radix m))
    OddConstants odd;
};

// One butterfly on P values a, results in b (forward direction).
template <std::size_t P>
inline void butterfly(const float (&ar)[P], const float (&ai)[P], float (&br)[P], float (&bi)[P],
                      const OddConstants& k) {
    if constexpr (P == 2) {
        br[0] = ar[0] + ar[1];
        bi[0] = ai[0] + ai[1];
        br[1] = ar[0] - ar[1];
        bi[1] = ai[0] - ai[1];
    } else if constexpr (P == 4) {
        const float t0r = ar[0] + ar[2], t0i = ai[0] + ai[2];
        const float t1r = ar[0] - ar[2], t1i = ai[0] - ai[2];
        const float t2r = ar[1] + ar[3], t2i = ai[1] + ai[3];
        const float t3r = ar[1] - ar[3], t3i = ai[1] - ai[3];
        br[0] = t0r + t2r;
        bi[0] = t0i + t2i;
        br[2] = t0r - t2r;
        bi[2] = t0i - t2i;
        br[1] = t1r + t3i;
        bi[1] = t1i - t3r;
        br[3] = t1r - t3i;
        bi[3] = t1i + t3r;
    } else {
        constexpr std::size_t H = (P - 1) / 2;
        float sr[H + 1], si[H + 1], dr[H + 1], di[H + 1];
        float sum_r = ar[0], sum_i = ai[0];
#pragma GCC unroll 16
        for (std::size_t j = 1; j <= H; ++j) {
            sr[j] = ar[j] + ar[P - j];
            si[j] = ai[j] + ai[P - j];
            dr[j] = ar[j] - ar[P - j];
            di[j] = ai[j] - ai[P - j];
            sum_r += sr[j];
            sum_i += si[j];
        }
        br[0] = sum_r;
        bi[0] = sum_i;
#pragma GCC unroll 16
        for (std::size_t t = 1; t <= H; ++t) {
            float er = ar[0], ei = ai[0], fr = 0.0f, fi = 0.0f;
    #pragma GCC unroll 16
            for (std::size_t j = 1; j <= H; ++j) {
                er += k.c[t][j] * sr[j];
                ei += k.c[t][j] * si[j];
                fr += k.s[t][j] * di[j];
                fi += k.s[t][j] * dr[j];
            }
            br[t] = er + fr;
            bi[t] = ei - fi;
            br[P - t] = er - fr;
            bi[P - t] = ei + fi;
        }
    }
}

// One Stockham stage: for sub-transform length n = P m and stride s,
// y[q + s (P j + t)] = w^(t j) sum_r x[q + s (j + r m)] e^(-2 pi i r t / P).
template <std::size_t P>
void run_stage(const Stage& st, const float* __restrict xr, const float* __restrict xi, float* __restrict yr,
               float* __restrict yi) {
    const std::size_t m = st.m, s = st.s;
    const float* twr = st.tw_re.data();
    const float* twi = st.tw_im.data();
    const OddConstants& k = st.odd;
    if (s == 1) {
        // The first stage: one butterfly per j, contiguous along j.
#pragma GCC ivdep
        for (std::size_t j = 0; j < m; ++j) {
            float ar[P], ai[P], br[P], bi[P];
#pragma GCC unroll 16
            for (std::size_t r = 0; r < P; ++r) {
                ar[r] = xr[j + r * m];
                ai[r] = xi[j + r * m];
            }
            butterfly<P>(ar, ai, br, bi, k);
            yr[P * j] = br[0];
            yi[P * j] = bi[0];
#pragma GCC unroll 16
            for (std::size_t t = 1; t < P; ++t) {
                const float wr = twr[(t - 1) * m + j], wi = twi[(t - 1) * m + j];
                yr[P * j + t] = br[t] * wr - bi[t] * wi;
                yi[P * j + t] = br[t] * wi + bi[t] * wr;
            }
        }
        return;
    }
    for (std::size_t j = 0; j < m; ++j) {
        float wr[P], wi[P];
#pragma GCC unroll 16
        for (std::size_t t = 1; t < P; ++t) {
            wr[t] = twr[(t - 1) * m + j];
            wi[t] = twi[(t - 1) * m + j];
        }
        const std::size_t in = s * j, in_step = s * m, out = s * P * j;
#pragma GCC ivdep
        for (std::size_t q = 0; q < s; ++q) {
            float ar[P], ai[P], br[P], bi[P];
#pragma GCC unroll 16
            for (std::size_t r = 0; r < P; ++r) {
                ar[r] = xr[in + r * in_step + q];
                ai[r] = xi[in + r * in_step + q];
            }
            butterfly<P>(ar, ai, br, bi, k);
            yr[out + q] = br[0];
            yi[out + q] = bi[0];
#pragma GCC unroll 16
            for (std::size_t t = 1; t < P; ++t) {
                yr[out + s * t + q] = br[t] * wr[t] - bi[t] * wi[t];
                yi[out + s * t + q] = br[t] * wi[t] + bi[t] * wr[t];
            }
        }
    }
}

void run_stage(const Stage& st, const float* xr, const float* xi, float* yr, float* yi) {
    switch (st.radix) {
    case 2: return run_stage<2>(st, xr, xi, yr, yi);
    case 3: return run_stage<3>(st, xr, xi, yr, yi);
    case 4: return run_stage<4>(st, xr, xi, yr, yi);
    case 5: return run_stage<5>(st, xr, xi, yr, yi);
    case 7: return run_stage<7>(st, xr, xi, yr, yi);
    case 11: return run_stage<11>(st, xr, xi, yr, yi);
    default: return run_stage<13>(st, xr, xi, yr, yi);
    }
}

} // namespace

struct SplitFft::Plan {
    std::vector<Stage> stages;
    // Bluestein's form: a chirp convolution on a direct transform.
    std::size_t inner_size = 0;
    std::vector<float> chirp_re, chirp_im;    // exp(-i pi k^2 / n)
    std::vector<float> filter_re, filter_im;  // spectrum of the conjugate chirp, / inner size
};

bool SplitFft::is_direct(std::size_t size) { return size >= 1 && (size == 1 || !factorise(size).empty()); }

double SplitFft::cost_estimate(std::size_t size) {
    const auto radices = factorise(size);
    if (size > 1 && radices.empty()) {
        const std::size_t m = bluestein_size(size);
        return 2.0 * cost_estimate(m) + 12.0 * double(m) + 12.0 * double(size);
    }
    double per_point = 0.0;
    for (std::size_t p : radices) per_point += stage_weight(p);
    return double(size) * per_point;
}

std::shared_ptr<const SplitFft::Plan> SplitFft::shared_plan(std::size_t size) {
    static std::mutex lock;
    static std::map<std::size_t, std::shared_ptr<const Plan>> plans;
    {
        std::lock_guard guard(lock);
        if (const auto it = plans.find(size); it != plans.end()) return it->second;
    }
    // Made outside the lock (a Bluestein plan asks for its inner size); when
    // two threads make one size, the first stored wins.
    auto made = make_plan(size);
    std::lock_guard guard(lock);
    return plans.emplace(size, std::move(made)).first->second;
}

std::shared_ptr<const SplitFft::Plan> SplitFft::make_plan(std::size_t size) {
    auto plan = std::make_shared<Plan>();
    Plan& p = *plan;
    const auto radices = factorise(size);
    if (size > 1 && radices.empty()) {
        const std::size_t m = bluestein_size(size);
        p.inner_size = m;
        p.chirp_re.resize(size);
        p.chirp_im.resize(size);
        for (std::size_t k = 0; k < size; ++k) {
            // k^2 mod 2n keeps the phase exact for large k.
            const auto k2 = static_cast<unsigned long long>(k) * k % (2 * size);
            const double phase = -std::numbers::pi * double(k2) / double(size);
            p.chirp_re[k] = float(std::cos(phase));
            p.chirp_im[k] = float(std::sin(phase));
        }
        p.filter_re.assign(m, 0.0f);
        p.filter_im.assign(m, 0.0f);
        for (std::size_t k = 0; k < size; ++k) {
            p.filter_re[k] = p.chirp_re[k];
            p.filter_im[k] = -p.chirp_im[k];
            if (k > 0) {
                p.filter_re[m - k] = p.chirp_re[k];
                p.filter_im[m - k] = -p.chirp_im[k];
            }
        }
        SplitFft(m).forward(p.filter_re.data(), p.filter_im.data());
        const float scale = 1.0f / float(m);
        for (std::size_t k = 0; k < m; ++k) {
            p.filter_re[k] *= scale;
            p.filter_im[k] *= scale;
        }
        return plan;
    }
    std::size_t n = size, s = 1;
    for (std::size_t radix : radices) {
        Stage st;
        st.radix = radix;
        st.m = n / radix;
        st.s = s;
        st.tw_re.resize((radix - 1) * st.m);
        st.tw_im.resize((radix - 1) * st.m);
        for (std::size_t t = 1; t < radix; ++t)
            for (std::size_t j = 0; j < st.m; ++j) {
                const double a = -2.0 * std::numbers::pi * double(t * j) / double(n);
                st.tw_re[(t - 1) * st.m + j] = float(std::cos(a));
                st.tw_im[(t - 1) * st.m + j] = float(std::sin(a));
            }
        st.odd = odd_constants(radix);
        p.stages.push_back(std::move(st));
        n /= radix;
        s *= radix;
    }
    return plan;
}

SplitFft::SplitFft(std::size_t size) : size_(size) {
    if (size == 0 || size > kMaxSize) throw std::invalid_argument("FFT size must be between 1 and 2^28");
    plan_ = shared_plan(size);
    if (plan_->inner_size != 0) inner_ = std::make_unique<SplitFft>(plan_->inner_size);
    work_re_.resize(plan_->inner_size != 0 ? plan_->inner_size : size);
    work_im_.resize(work_re_.size());
}

SplitFft::~SplitFft() = default;
SplitFft::SplitFft(SplitFft&&) noexcept = default;
SplitFft& SplitFft::operator=(SplitFft&&) noexcept = default;

void SplitFft::forward(float* re, float* im) const {
    const Plan& p = *plan_;
    if (inner_) {
        const std::size_t n = size_, m = p.inner_size;
        float* wr = work_re_.data();
        float* wi = work_im_.data();
        for (std::size_t k = 0; k < n; ++k) {
            const float cr = p.chirp_re[k], ci = p.chirp_im[k];
            wr[k] = re[k] * cr - im[k] * ci;
            wi[k] = re[k] * ci + im[k] * cr;
        }
        std::fill(wr + n, wr + m, 0.0f);
        std::fill(wi + n, wi + m, 0.0f);
        inner_->forward(wr, wi);
        for (std::size_t k = 0; k < m; ++k) {
            const float fr = p.filter_re[k], fi = p.filter_im[k];
            const float xr = wr[k], xi = wi[k];
            wr[k] = xr * fr - xi * fi;
            wi[k] = xr * fi + xi * fr;
        }
        inner_->inverse(wr, wi);
        for (std::size_t k = 0; k < n; ++k) {
            const float cr = p.chirp_re[k], ci = p.chirp_im[k];
            re[k] = wr[k] * cr - wi[k] * ci;
            im[k] = wr[k] * ci + wi[k] * cr;
        }
        return;
    }
    float* xr = re;
    float* xi = im;
    float* yr = work_re_.data();
    float* yi = work_im_.data();
    for (const Stage& st : p.stages) {
        run_stage(st, xr, xi, yr, yi);
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    if (xr != re) {
        std::copy(xr, xr + size_, re);
        std::copy(xi, xi + size_, im);
    }
}

SplitRealFft::SplitRealFft(std::size_t size)
    : size_(size), half_(size >= 2 && size % 2 == 0 ? size / 2 : throw std::invalid_argument("real FFT size must be even")) {
    const std::size_t h = size / 2;
    twiddle_re_.resize(h + 1);
    twiddle_im_.resize(h + 1);
    for (std::size_t k = 0; k <= h; ++k) {
        const double a = -2.0 * std::numbers::pi * double(k) / double(size);
        twiddle_re_[k] = float(std::cos(a));
        twiddle_im_[k] = float(std::sin(a));
    }
    zr_.resize(h);
    zi_.resize(h);
}

double SplitRealFft::cost_estimate(std::size_t size) {
    return SplitFft::cost_estimate(size / 2) + 5.0 * double(size);
}

void SplitRealFft::forward(const float* time, std::size_t count, float* re, float* im) const {
    const std::size_t h = size_ / 2;
    float* zr = zr_.data();
    float* zi = zi_.data();
    count = std::min(count, size_);
    const std::size_t pairs = count / 2;
    for (std::size_t k = 0; k < pairs; ++k) {
        zr[k] = time[2 * k];
        zi[k] = time[2 * k + 1];
    }
    std::fill(zr + pairs, zr + h, 0.0f);
    std::fill(zi + pairs, zi + h, 0.0f);
    if (count % 2 != 0) zr[pairs] = time[count - 1];
    half_.forward(zr, zi);
    re[0] = zr[0] + zi[0];
    im[0] = 0.0f;
    re[h] = zr[0] - zi[0];
    im[h] = 0.0f;
    for (std::size_t k = 1; k < h; ++k) {
        const float ar = zr[k], ai = zi[k], cr = zr[h - k], ci = -zi[h - k];
        const float er = 0.5f * (ar + cr), ei = 0.5f * (ai + ci);
        // (Z[k] - conj Z[h-k]) / 2i
        const float orr = 0.5f * (ai - ci), oi = -0.5f * (ar - cr);
        const float wr = twiddle_re_[k], wi = twiddle_im_[k];
        re[k] = er + (orr * wr - oi * wi);
        im[k] = ei + (orr * wi + oi * wr);
    }
}

void SplitRealFft::inverse(const float* re, const float* im, float* time) const {
    const std::size_t h = size_ / 2;
    float* zr = zr_.data();
    float* zi = zi_.data();
    // Bin 0 pairs with bin h; their imaginary parts are ignored.
    zr[0] = re[0] + re[h];
    zi[0] = re[0] - re[h];
    for (std::size_t k = 1; k < h; ++k) {
        const float ar = re[k], ai = im[k], cr = re[h - k], ci = -im[h - k];
        const float sr = ar + cr, si = ai + ci;
        const float dr = ar - cr, di = ai - ci;
        // i exp(+2 pi i k / size) (X[k] - conj X[h-k])
        const float wr = twiddle_re_[k], wi = -twiddle_im_[k];
        const float pr = dr * wr - di * wi, pi = dr * wi + di * wr;
        zr[k] = sr - pi;
        zi[k] = si + pr;
    }
    half_.inverse(zr, zi);
    for (std::size_t k = 0; k < h; ++k) {
        time[2 * k] = zr[k];
        time[2 * k + 1] = zi[k];
    }
}

} // namespace zuvo
