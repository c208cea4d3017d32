/*
 * Computes complex Fourier transforms in place on separate real and imaginary float arrays, and
 * real transforms of even length through a complex one of half the length. A constructor fetches
 * an immutable plan for its size from a process-wide cache; the size's factors decide which
 * algorithm the plan holds, and forward() follows it, calling a nested transform where one is
 * needed. Plans are shared between objects, but the work buffers belong to each object and const
 * methods write them, so two threads must not use one object at once. Inverses are not normalised:
 * forward followed by inverse multiplies the data by the length.
 */
#include "core/split_fft.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace zuvo {
namespace {

constexpr std::size_t kMaxSize = std::size_t{1} << 28;
// Rader's transforms at least this long sum their inputs in double.
constexpr std::size_t kLongRader = 256;
// 4 comes before 2 so that at most one factor of 2 is left over: 32 becomes 4, 4, 2. A radix added
// here also needs a case in run_stage and a weight in stage_weight, whose defaults take it for 13.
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
    // Size 1 gives an empty list as well, which is why is_direct() tests for it separately.
    if (n != 1) return {};
    return radices;
}

// The radices of the largest direct factor of n, and the rest.
std::pair<std::vector<std::size_t>, std::size_t> split_factors(std::size_t n) {
    // n must be at least 1. 34 gives radix 2 and the rest 17; 16 gives 4, 4 and the rest 1. The
    // rest shares no factor with the radices, so splitting it again finds none.
    std::vector<std::size_t> radices;
    for (std::size_t p : kRadices)
        while (n % p == 0) {
            radices.push_back(p);
            n /= p;
        }
    return {radices, n};
}

bool is_prime(std::size_t n) {
    if (n < 2) return false;
    for (std::size_t d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

// Squares and multiplies along the exponent's bits: 3^5 mod 7 takes 3, skips 3^2 = 2, then
// multiplies by 3^4 = 4 to give 12 mod 7 = 5. Moduli up to 2^28 keep the products below 2^56,
// within 64 bits.
std::uint64_t power_mod(std::uint64_t base, std::uint64_t exponent, std::uint64_t modulus) {
    std::uint64_t result = 1;
    base %= modulus;
    for (; exponent != 0; exponent >>= 1) {
        if (exponent & 1) result = result * base % modulus;
        base = base * base % modulus;
    }
    return result;
}

// A generator of the multiplicative group modulo the prime p.
std::uint64_t primitive_root(std::uint64_t p) {
    // g generates the group when g^((p - 1) / f) differs from 1 for each prime factor f of p - 1,
    // so the distinct factors are enough. For p = 17 the one factor is 2: 2^8 is 1, which rules 2
    // out, and 3^8 is 16, so the result is 3.
    std::vector<std::uint64_t> factors;
    std::uint64_t rest = p - 1;
    for (std::uint64_t f = 2; f * f <= rest; ++f)
        if (rest % f == 0) {
            factors.push_back(f);
            while (rest % f == 0) rest /= f;
        }
    if (rest > 1) factors.push_back(rest);
    for (std::uint64_t g = 2;; ++g) {
        bool generates = true;
        for (std::uint64_t f : factors) generates = generates && power_mod(g, (p - 1) / f, p) != 1;
        if (generates) return g;
    }
}

// Rader's algorithm suits a prime whose predecessor is a direct size.
bool rader_suits(std::size_t n) { return n > 2 && is_prime(n) && split_factors(n - 1).second == 1; }

// The convolution's length: at least 2 n - 1, radices up to 7 only, and a
// multiple of 16 (measured: sizes with few factors of two run at half the
// speed per point, 11025 against 11200).
std::size_t bluestein_size(std::size_t n) {
    // For n = 47, 2 n - 1 = 93 rounds up to 96 = 4 * 4 * 2 * 3, which is accepted at once; other
    // lengths move on in steps of 16.
    std::size_t m = (2 * n - 1 + 15) / 16 * 16;
    while (factorise(m, 7).empty()) m += 16;
    return m;
}

// Indexed from 1, leaving row and column 0 at zero. Seven entries fit radix 13, the largest, whose
// indices reach (13 - 1) / 2 = 6.
struct OddConstants {
    // cos and sin of 2 pi t k / p for t, k in 1 .. (p - 1) / 2.
    std::array<std::array<float, 7>, 7> c{}, s{};
};

OddConstants odd_constants(std::size_t p) {
    OddConstants k;
    for (std::size_t t = 1; 2 * t < p; ++t)
        for (std::size_t j = 1; 2 * j < p; ++j) {
            // Reducing t * j modulo p first keeps the angle within one turn. Radices 2 and 4 get a
            // table too, though their butterflies do not read it.
            const double a = 2.0 * std::numbers::pi * double(t * j % p) / double(p);
            k.c[t][j] = float(std::cos(a));
            k.s[t][j] = float(std::sin(a));
        }
    return k;
}

// One pass over the data. radix * m * s equals the whole transform's size in every stage: m counts
// the butterflies that need different twiddles, s the neighbours that share them.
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
        // Output 1 is t1 - i t3 and output 3 is t1 + i t3. Multiplying by i swaps the parts and
        // flips one sign, so radix 4 needs no multiplication here.
        br[1] = t1r + t3i;
        bi[1] = t1i - t3r;
        br[3] = t1r - t3i;
        bi[3] = t1i + t3r;
    } else {
        // Inputs j and P - j have conjugate factors, so their sum needs just the cosine and their
        // difference just the sine. Outputs t and P - t then share the same products and differ in
        // the sign of the sine part, which halves the work.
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
    // __restrict promises that input and output do not overlap; forward() keeps that by
    // alternating between the caller's arrays and the work buffers.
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
                // Row t - 1 holds the twiddles of output t. Output 0 would have a row of ones, so
                // it is stored without a product and has no row.
                const float wr = twr[(t - 1) * m + j], wi = twi[(t - 1) * m + j];
                yr[P * j + t] = br[t] * wr - bi[t] * wi;
                yi[P * j + t] = br[t] * wi + bi[t] * wr;
            }
        }
        return;
    }
    for (std::size_t j = 0; j < m; ++j) {
        // The twiddles depend on j alone, so they are loaded once and used for all s neighbours.
        // Entry 0 is never set or read.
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

// Turns the radix known at run time into a template argument, so that the loops inside each
// butterfly have fixed lengths and can be unrolled.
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

// Four forms: direct (Stockham stages only); composite (stages for the
// direct factor, then the rest's transforms on the strided subsequences);
// Rader's (a prime as a cyclic convolution of its predecessor's length);
// Bluestein's (any length as a chirp convolution on a direct length).
struct SplitFft::Plan {
    enum class Form { Direct, Composite, Rader, Bluestein };
    Form form = Form::Direct;
    std::vector<Stage> stages;
    std::size_t inner_size = 0;               // the nested transform's size
    std::vector<float> chirp_re, chirp_im;    // Bluestein: exp(-i pi k^2 / n)
    std::vector<float> filter_re, filter_im;  // the convolution's spectrum / inner size
    std::vector<std::uint32_t> gather, scatter;  // Rader: g^p and g^-q mod n
};

bool SplitFft::is_direct(std::size_t size) { return size >= 1 && (size == 1 || !factorise(size).empty()); }

double SplitFft::cost_estimate(std::size_t size) {
    // Follows the same choices as make_plan(), and has to change with it. Size 34 costs 34 * 5 =
    // 170 for its radix 2 stage plus 2 * (816 + 68) for two transforms of 17, in all 1938; the 816
    // is Rader's, 2 * 272 + 16 * 17.
    const auto [radices, rest] = split_factors(size);
    double per_point = 0.0;
    for (std::size_t p : radices) per_point += stage_weight(p);
    double cost = double(size) * per_point;
    if (rest == 1) return cost;
    if (rest != size) return cost + double(size / rest) * (cost_estimate(rest) + 4.0 * double(rest));
    if (rader_suits(size)) return 2.0 * cost_estimate(size - 1) + 16.0 * double(size);
    const std::size_t m = bluestein_size(size);
    return 2.0 * cost_estimate(m) + 12.0 * double(m) + 12.0 * double(size);
}

std::shared_ptr<const SplitFft::Plan> SplitFft::shared_plan(std::size_t size) {
    // Plans are never removed, so the tables of a size are kept until the process ends and later
    // objects of that size find them ready.
    static std::mutex lock;
    static std::map<std::size_t, std::shared_ptr<const Plan>> plans;
    {
        std::lock_guard guard(lock);
        if (const auto it = plans.find(size); it != plans.end()) return it->second;
    }
    // Made outside the lock (a plan may ask for a nested size); when two
    // threads make one size, the first stored wins.
    auto made = make_plan(size);
    std::lock_guard guard(lock);
    return plans.emplace(size, std::move(made)).first->second;
}

namespace {

// The convolution filter's spectrum, scaled for the unnormalised inverse.
void scaled_spectrum(std::vector<float>& re, std::vector<float>& im) {
    SplitFft(re.size()).forward(re.data(), im.data());
    const float scale = 1.0f / float(re.size());
    for (std::size_t k = 0; k < re.size(); ++k) {
        re[k] *= scale;
        im[k] *= scale;
    }
}

} // namespace

// The rest after taking out the radices picks the form: 16 leaves 1 and is direct, 34 leaves 17
// and is composite, 17 leaves itself and takes Rader's form since 16 is direct, and 47 takes
// Bluestein's since 46 = 2 * 23 is not. The stages at the end serve the direct and composite
// forms.
std::shared_ptr<const SplitFft::Plan> SplitFft::make_plan(std::size_t size) {
    auto plan = std::make_shared<Plan>();
    Plan& p = *plan;
    const auto [radices, rest] = split_factors(size);
    if (rest != 1 && rest == size && rader_suits(size)) {
        p.form = Plan::Form::Rader;
        const std::size_t l = size - 1;
        p.inner_size = l;
        const std::uint64_t g = primitive_root(size);
        // By Fermat's little theorem g^(p - 2) is the inverse of g modulo the prime p: for 17 and
        // g = 3 it is 6, as 3 * 6 = 18.
        const std::uint64_t g_inverse = power_mod(g, size - 2, size);
        p.gather.resize(l);
        p.scatter.resize(l);
        p.filter_re.resize(l);
        p.filter_im.resize(l);
        std::uint64_t up = 1, down = 1;
        for (std::size_t j = 0; j < l; ++j) {
            // The powers of g and of its inverse each visit 1 to n - 1 once; for 17 they begin 1,
            // 3, 9, 10 and 1, 6, 2, 12. With inputs taken at g^a and outputs at g^-b, the product
            // of the indices becomes g^(a - b), and the transform a cyclic convolution. Index 0 is
            // no power of g, so rader() treats it apart.
            p.gather[j] = static_cast<std::uint32_t>(up);
            p.scatter[j] = static_cast<std::uint32_t>(down);
            const double a = -2.0 * std::numbers::pi * double(down) / double(size);
            p.filter_re[j] = float(std::cos(a));
            p.filter_im[j] = float(std::sin(a));
            up = up * g % size;
            down = down * g_inverse % size;
        }
        scaled_spectrum(p.filter_re, p.filter_im);
        return plan;
    }
    if (rest != 1 && rest == size) {
        p.form = Plan::Form::Bluestein;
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
        // The filter is the conjugate chirp, the same for k and -k, and index -k wraps round to m
        // - k. For n = 47 and m = 96 this fills 0 to 46 and 50 to 95; m of at least 2 n - 1 keeps
        // the two ends from meeting.
        for (std::size_t k = 0; k < size; ++k) {
            p.filter_re[k] = p.chirp_re[k];
            p.filter_im[k] = -p.chirp_im[k];
            if (k > 0) {
                p.filter_re[m - k] = p.chirp_re[k];
                p.filter_im[m - k] = -p.chirp_im[k];
            }
        }
        scaled_spectrum(p.filter_re, p.filter_im);
        return plan;
    }
    if (rest != 1) {
        p.form = Plan::Form::Composite;
        p.inner_size = rest;
    }
    // n is the length still to be transformed and s the stride reached, their product always the
    // size. Size 12 gives radix 4 with m = 3, s = 1, then radix 3 with m = 1, s = 4. In the
    // composite form n ends at the rest's length.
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
                // t * j stays below radix * m = n, so the angle is always less than one turn.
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
    // Each object owns its nested transform because that one has work buffers too. The nesting is
    // shallow: a composite's rest is Rader's or Bluestein's, and their convolution lengths are
    // direct.
    if (plan_->inner_size != 0) inner_ = std::make_unique<SplitFft>(plan_->inner_size);
    // The stages need a second copy of the data, while the two convolution forms work entirely in
    // a buffer of the convolution's length.
    const std::size_t work = plan_->form == Plan::Form::Direct || plan_->form == Plan::Form::Composite
                                 ? size
                                 : plan_->inner_size;
    work_re_.resize(work);
    work_im_.resize(work);
    if (plan_->form == Plan::Form::Composite) {
        rest_re_.resize(plan_->inner_size);
        rest_im_.resize(plan_->inner_size);
    }
}

SplitFft::~SplitFft() = default;
SplitFft::SplitFft(SplitFft&&) noexcept = default;
SplitFft& SplitFft::operator=(SplitFft&&) noexcept = default;

void SplitFft::forward(float* re, float* im) const {
    const Plan& p = *plan_;
    switch (p.form) {
    case Plan::Form::Rader: return rader(re, im);
    case Plan::Form::Bluestein: return bluestein(re, im);
    case Plan::Form::Direct:
    case Plan::Form::Composite: break;
    }
    // x points at the latest result and y at the array to write next; the two change places after
    // each pass.
    float* xr = re;
    float* xi = im;
    float* yr = work_re_.data();
    float* yi = work_im_.data();
    for (const Stage& st : p.stages) {
        run_stage(st, xr, xi, yr, yi);
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    if (p.form == Plan::Form::Composite) {
        // The last stage: s transforms of the rest's length, each on the
        // subsequence q, q + s, q + 2 s, ... and back to the same places.
        const std::size_t rest = p.inner_size, s = size_ / rest;
        float* tr = rest_re_.data();
        float* ti = rest_im_.data();
        // The nested transform needs contiguous data, so each subsequence is copied out and back.
        // Size 34 has s = 2: q = 0 takes the even places and q = 1 the odd ones.
        for (std::size_t q = 0; q < s; ++q) {
            for (std::size_t r = 0; r < rest; ++r) {
                tr[r] = xr[q + s * r];
                ti[r] = xi[q + s * r];
            }
            inner_->forward(tr, ti);
            for (std::size_t t = 0; t < rest; ++t) {
                yr[q + s * t] = tr[t];
                yi[q + s * t] = ti[t];
            }
        }
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    // An odd number of passes ends in the work buffers and has to be copied back: 32 takes three
    // stages, 16 takes two and ends in place. The composite form's last step counts as a pass.
    if (xr != re) {
        std::copy(xr, xr + size_, re);
        std::copy(xi, xi + size_, im);
    }
}

void SplitFft::rader(float* re, float* im) const {
    const Plan& p = *plan_;
    const std::size_t l = p.inner_size;
    float* wr = work_re_.data();
    float* wi = work_im_.data();
    // Kept aside because re[0] and im[0] are overwritten before the other bins, which each add
    // this input, are stored.
    const float x0r = re[0], x0i = im[0];
    for (std::size_t j = 0; j < l; ++j) {
        wr[j] = re[p.gather[j]];
        wi[j] = im[p.gather[j]];
    }
    // The sum of all n inputs; for long primes in double, or its error
    // would stand out above the other bins'.
    float sum_r = x0r, sum_i = x0i;
    if (l < kLongRader) {
        for (std::size_t j = 0; j < l; ++j) {
            sum_r += wr[j];
            sum_i += wi[j];
        }
    } else {
        double r = x0r, i = x0i;
        for (std::size_t j = 0; j < l; ++j) {
            r += wr[j];
            i += wi[j];
        }
        sum_r = static_cast<float>(r);
        sum_i = static_cast<float>(i);
    }
    inner_->forward(wr, wi);
    for (std::size_t k = 0; k < l; ++k) {
        const float fr = p.filter_re[k], fi = p.filter_im[k];
        const float xr = wr[k], xi = wi[k];
        wr[k] = xr * fr - xi * fi;
        wi[k] = xr * fi + xi * fr;
    }
    // No division follows, since the filter's spectrum already carries the factor 1 / l.
    inner_->inverse(wr, wi);
    re[0] = sum_r;
    im[0] = sum_i;
    for (std::size_t q = 0; q < l; ++q) {
        re[p.scatter[q]] = x0r + wr[q];
        im[p.scatter[q]] = x0i + wi[q];
    }
}

void SplitFft::bluestein(float* re, float* im) const {
    const Plan& p = *plan_;
    const std::size_t n = size_, m = p.inner_size;
    float* wr = work_re_.data();
    float* wi = work_im_.data();
    // Writing j k as (j^2 + k^2 - (k - j)^2) / 2 splits the transform into a product with the
    // chirp, a convolution with its conjugate and a second product with the chirp.
    for (std::size_t k = 0; k < n; ++k) {
        const float cr = p.chirp_re[k], ci = p.chirp_im[k];
        wr[k] = re[k] * cr - im[k] * ci;
        wi[k] = re[k] * ci + im[k] * cr;
    }
    // The buffer still holds the previous call's values. Zeros up to m keep the cyclic convolution
    // from wrapping into the n outputs that are used.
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
}

// The size is tested in the initialiser because half_ is built before the body runs. half_ then
// applies its own limit to size / 2.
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
    // Samples beyond the size are ignored and missing ones count as zero.
    count = std::min(count, size_);
    const std::size_t pairs = count / 2;
    // Even samples become real parts and odd ones imaginary parts, so one complex transform of h
    // points carries both halves of the signal.
    for (std::size_t k = 0; k < pairs; ++k) {
        zr[k] = time[2 * k];
        zi[k] = time[2 * k + 1];
    }
    std::fill(zr + pairs, zr + h, 0.0f);
    std::fill(zi + pairs, zi + h, 0.0f);
    // The last sample of an odd count has no partner. It must be stored after the fill, which
    // would erase it: 5 samples of 8 make 2 pairs, and time[4] goes to zr[2].
    if (count % 2 != 0) zr[pairs] = time[count - 1];
    half_.forward(zr, zi);
    // Bins 0 and h are the sum and the difference of the two halves' first bins, both real. The
    // outputs therefore need h + 1 entries.
    re[0] = zr[0] + zi[0];
    im[0] = 0.0f;
    re[h] = zr[0] - zi[0];
    im[h] = 0.0f;
    for (std::size_t k = 1; k < h; ++k) {
        // The transforms of the even and odd samples are mixed in Z. Z[k] and the conjugate of Z[h
        // - k] separate them: half their sum is the even part, and their difference over 2i the
        // odd part, which is added after a turn by the twiddle.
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
    // Undoes the separation in forward() but leaves out its halves, which doubles the result. The
    // half-length inverse multiplies by h, so time comes out multiplied by the size: for 8, 2 * 4
    // = 8.
    for (std::size_t k = 1; k < h; ++k) {
        const float ar = re[k], ai = im[k], cr = re[h - k], ci = -im[h - k];
        const float sr = ar + cr, si = ai + ci;
        const float dr = ar - cr, di = ai - ci;
        // i exp(+2 pi i k / size) (X[k] - conj X[h-k])
        const float wr = twiddle_re_[k], wi = -twiddle_im_[k];
        const float pr = dr * wr - di * wi, pi = dr * wi + di * wr;
        // Adds i (pr + i pi), which is -pi in the real part and pr in the imaginary part.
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
