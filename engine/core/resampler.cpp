#include "core/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>
#include <string>

namespace zuvo {
namespace {

// Pass band edge as a fraction of the stop band edge (20 kHz of 22.05 kHz).
constexpr double kPassFraction = 20000.0 / 22050.0;
// Kernel length times transition width (normalised to the output rate):
// with the squared Blackman-Harris window this gives a pass band flat to
// 1e-5 dB and more than 125 dB of stop band rejection.
constexpr double kLengthTimesTransition = 13.0;
// Transforms beyond this are refused rather than run for minutes.
constexpr std::uint64_t kMaxFftSize = std::uint64_t{1} << 20;
// Frames longer than this save no time: their transforms leave the
// processor's caches.
constexpr std::uint64_t kLargestUsefulFrame = std::uint64_t{1} << 19;

double blackman_harris(double x) {
    const double p = 2.0 * std::numbers::pi * x;
    return 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2.0 * p) - 0.01168 * std::cos(3.0 * p);
}

struct KernelShape {
    double cutoff_hz;
    std::uint64_t half;  // taps = 2 * half + 1
};

KernelShape kernel_shape(double in_rate_hz, double out_rate_hz) {
    const double stop_hz = std::min(in_rate_hz, out_rate_hz) / 2.0;
    const double pass_hz = stop_hz * kPassFraction;
    const double transition = (stop_hz - pass_hz) / out_rate_hz;
    return {(pass_hz + stop_hz) / 2.0,
            static_cast<std::uint64_t>(std::ceil(kLengthTimesTransition / (2.0 * transition)))};
}

// Causal windowed-sinc kernel at the output rate, unit gain at DC.
std::vector<double> design_kernel(double in_rate_hz, double out_rate_hz) {
    const auto [cutoff_hz, half] = kernel_shape(in_rate_hz, out_rate_hz);
    const std::size_t taps = 2 * half + 1;
    std::vector<double> kernel(taps);
    double sum = 0.0;
    for (std::size_t j = 0; j < taps; ++j) {
        const double x = 2.0 * cutoff_hz * (double(j) - double(half)) / out_rate_hz;
        const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double w = blackman_harris(double(j) / double(taps - 1));
        kernel[j] = sinc * w * w;
        sum += kernel[j];
    }
    for (double& v : kernel) v /= sum;
    return kernel;
}

std::string rates_text(std::uint32_t in_hz, std::uint32_t out_hz) {
    return "conversia de la " + std::to_string(in_hz) + " Hz la " + std::to_string(out_hz) + " Hz";
}

EngineError too_large(std::uint32_t in_hz, std::uint32_t out_hz, std::uint64_t size) {
    return EngineError::make(ErrorCode::E_RESAMPLE,
                             rates_text(in_hz, out_hz) + " ar cere o transformată Fourier de " +
                                 std::to_string(size) + " puncte");
}

} // namespace

Status SyncResampler::check_rates(std::uint32_t input_rate_hz, std::uint32_t output_rate_hz) {
    if (input_rate_hz == 0 || output_rate_hz == 0)
        return EngineError::make(ErrorCode::E_RESAMPLE, "rata de eșantionare 0 Hz nu poate fi convertită");
    const std::uint64_t g = std::gcd(input_rate_hz, output_rate_hz);
    // The smallest frame holds two periods of the ratio and the kernel.
    const std::uint64_t taps = 2 * kernel_shape(input_rate_hz, output_rate_hz).half + 1;
    const std::uint64_t least = 2 * std::max({input_rate_hz / g, output_rate_hz / g, taps});
    if (least > kMaxFftSize) return too_large(input_rate_hz, output_rate_hz, least);
    return {};
}

Result<SyncResampler> SyncResampler::make(const Parameters& params) {
    ZUVO_TRY(check_rates(params.input_rate_hz, params.output_rate_hz));
    if (params.chunk_frames == 0 || params.sub_chunks == 0)
        return EngineError::make(ErrorCode::E_RESAMPLE, "blocul de conversie nu poate fi gol");

    const std::uint64_t g = std::gcd(params.input_rate_hz, params.output_rate_hz);
    const std::uint64_t z = params.input_rate_hz / g;
    const std::uint64_t u = params.output_rate_hz / g;

    const std::vector<double> kernel = design_kernel(params.input_rate_hz, params.output_rate_hz);
    const std::uint64_t taps = kernel.size();

    // An FFT frame spans m periods of the ratio (Z input, U output frames):
    // a sub-chunk of whole periods plus the kernel's tail. The sub-chunk is
    // at least chunk / sub_chunks input frames and as long as the kernel;
    // within that, m is the size with the least work per output frame.
    const std::uint64_t tail = (taps - 1 + u - 1) / u;
    const std::uint64_t sub_frames = std::max<std::uint64_t>(1, params.chunk_frames / params.sub_chunks);
    const std::uint64_t least_periods =
        std::max({std::uint64_t{1}, (sub_frames + z / 2) / z, (taps + u - 1) / u});
    std::uint64_t frame_periods = 0;
    double best_cost = 0.0;
    for (std::uint64_t m = tail + least_periods; m <= 4 * (tail + least_periods); ++m) {
        if ((z * m) % 2 != 0 || (u * m) % 2 != 0 || std::max(z, u) * m > kMaxFftSize) continue;
        if (frame_periods != 0 && std::max(z, u) * m > kLargestUsefulFrame) continue;
        const double cost =
            (SplitRealFft::cost_estimate(z * m) + SplitRealFft::cost_estimate(u * m)) / double(m - tail);
        if (frame_periods == 0 || cost < best_cost) {
            frame_periods = m;
            best_cost = cost;
        }
    }
    if (frame_periods == 0)
        return too_large(params.input_rate_hz, params.output_rate_hz, std::max(z, u) * (tail + least_periods));
    const std::uint64_t periods = frame_periods - tail;
    const std::uint64_t in_size = z * frame_periods;
    const std::uint64_t out_size = u * frame_periods;

    SyncResampler r{SplitRealFft(in_size), SplitRealFft(out_size)};
    r.channels_ = params.channels;
    r.ratio_in_ = z;
    r.ratio_out_ = u;
    r.in_step_ = z * periods;
    r.out_step_ = u * periods;
    r.kernel_taps_ = taps;
    r.delay_ = (taps - 1) / 2;
    r.used_bins_ = std::min(in_size, out_size) / 2 + 1;

    // Kernel spectrum at the output size, scaled so that the unnormalised
    // inverse transform of X * response gives the output at unit gain.
    std::vector<float> padded(out_size, 0.0f);
    for (std::size_t j = 0; j < taps; ++j) padded[j] = static_cast<float>(kernel[j]);
    std::vector<float> re(r.out_fft_.bins()), im(r.out_fft_.bins());
    r.out_fft_.forward(padded.data(), re.data(), im.data());
    const float scale = 1.0f / static_cast<float>(in_size);
    r.response_re_.resize(r.used_bins_);
    r.response_im_.resize(r.used_bins_);
    for (std::size_t k = 0; k < r.used_bins_; ++k) {
        r.response_re_[k] = re[k] * scale;
        r.response_im_[k] = im[k] * scale;
    }

    r.spectrum_re_.resize(r.in_fft_.bins());
    r.spectrum_im_.resize(r.in_fft_.bins());
    r.out_spectrum_re_.assign(r.out_fft_.bins(), 0.0f);
    r.out_spectrum_im_.assign(r.out_fft_.bins(), 0.0f);
    r.out_frame_.resize(out_size);
    r.pending_.resize(r.out_step_ + taps - 1);
    return r;
}

std::size_t SyncResampler::output_frames(std::size_t input_frames) const {
    const unsigned __int128 scaled = static_cast<unsigned __int128>(input_frames) * ratio_out_;
    return static_cast<std::size_t>((scaled + ratio_in_ - 1) / ratio_in_);
}

SyncResampler::InputRange SyncResampler::input_range(std::size_t first, std::size_t end,
                                                     std::size_t input_frames) const {
    const std::size_t chunks = (input_frames + in_step_ - 1) / in_step_;
    if (end <= first || chunks == 0)
        return {};
    // Chunk c adds to converted frames [c * out_step_, c * out_step_ + span),
    // output frame j being converted frame j + delay_.
    const std::size_t span = out_step_ + kernel_taps_ - 1;
    const std::size_t reach = first + delay_; // the first converted frame wanted
    const std::size_t lo = reach + 1 > span ? (reach + 1 - span + out_step_ - 1) / out_step_ : 0;
    const std::size_t hi = std::min((end - 1 + delay_) / out_step_, chunks - 1);
    if (lo > hi)
        return {};
    return {lo * in_step_, std::min((hi + 1) * in_step_, input_frames), lo * out_step_};
}

Result<std::size_t> SyncResampler::process(const std::vector<const float*>& input, std::size_t input_frames,
                                           const std::vector<float*>& output, std::size_t capacity) {
    if (input.size() != channels_ || output.size() != channels_)
        return EngineError::make(ErrorCode::E_RESAMPLE, "numărul de canale diferă de cel al convertorului");
    if (capacity < output_capacity(input_frames))
        return EngineError::make(ErrorCode::E_RESAMPLE, "memoria de ieșire a convertorului este prea mică");
    const std::size_t produced = output_frames(input_frames);
    for (std::size_t c = 0; c < channels_; ++c) {
        if (input_frames == 0) continue;
        process_channel(input[c], input_frames, output[c], produced);
    }
    return produced;
}

Result<std::size_t> SyncResampler::process_one(const float* input, std::size_t input_frames, float* output,
                                               std::size_t capacity) {
    if (capacity < output_capacity(input_frames))
        return EngineError::make(ErrorCode::E_RESAMPLE, "memoria de ieșire a convertorului este prea mică");
    const std::size_t produced = output_frames(input_frames);
    if (input_frames != 0) process_channel(input, input_frames, output, produced);
    return produced;
}

void SyncResampler::convert_chunk(const float* input, std::size_t start, std::size_t input_frames) {
    const std::size_t n = std::min(in_step_, input_frames - start);
    float* xr = spectrum_re_.data();
    float* xi = spectrum_im_.data();
    float* yr = out_spectrum_re_.data();
    float* yi = out_spectrum_im_.data();
    const float* hr = response_re_.data();
    const float* hi = response_im_.data();
    in_fft_.forward(input + start, n, xr, xi);
    for (std::size_t k = 0; k < used_bins_; ++k) {
        yr[k] = xr[k] * hr[k] - xi[k] * hi[k];
        yi[k] = xr[k] * hi[k] + xi[k] * hr[k];
    }
    out_fft_.inverse(yr, yi, out_frame_.data());
}

void SyncResampler::emit(std::size_t out_pos, std::size_t from, std::size_t to, float* output,
                         std::size_t produced) const {
    // pending_[i] is converted frame out_pos + i, output frame out_pos + i - delay_.
    const std::size_t first = std::max(out_pos + from, delay_);
    const std::size_t last = std::min(out_pos + to, produced + delay_);
    if (first < last)
        std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(first - out_pos),
                  pending_.begin() + static_cast<std::ptrdiff_t>(last - out_pos), output + (first - delay_));
}

void SyncResampler::process_channel(const float* input, std::size_t input_frames, float* output,
                                    std::size_t produced) {
    // pending_ holds the converted frames [out_pos, out_pos + span) that
    // later chunks may still add to; out_step_ of them are final after each
    // chunk. Each frame has at most two chunks (out_step_ >= taps).
    const std::size_t span = out_step_ + kernel_taps_ - 1;
    std::fill(pending_.begin(), pending_.end(), 0.0f);
    std::size_t out_pos = 0;
    for (std::size_t start = 0; start < input_frames; start += in_step_, out_pos += out_step_) {
        convert_chunk(input, start, input_frames);
        for (std::size_t j = 0; j < span; ++j) pending_[j] += out_frame_[j];
        emit(out_pos, 0, out_step_, output, produced);
        std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(out_step_), pending_.end(), pending_.begin());
        std::fill(pending_.begin() + static_cast<std::ptrdiff_t>(span - out_step_), pending_.end(), 0.0f);
    }
    emit(out_pos, 0, kernel_taps_ - 1, output, produced);
}

void SyncResampler::process_channel_backwards(float* data, std::size_t input_frames, std::size_t produced) {
    // The chunks from the last to the first. Output frame j - delay_ is
    // written once converted frame j is final, always beyond the input that
    // earlier chunks still read (out_step_ >= in_step_). The sums are those
    // of the forward order: a frame's two terms, each added to +0.
    const std::size_t span = out_step_ + kernel_taps_ - 1;
    const std::size_t head = kernel_taps_ - 1;  // frames the chunk before adds to
    const std::size_t chunks = (input_frames + in_step_ - 1) / in_step_;
    carry_.assign(head, 0.0f);
    for (std::size_t k = chunks; k-- > 0;) {
        convert_chunk(data, k * in_step_, input_frames);
        for (std::size_t j = 0; j < out_step_; ++j) pending_[j] = 0.0f + out_frame_[j];
        for (std::size_t j = out_step_; j < span; ++j) pending_[j] = carry_[j - out_step_] + out_frame_[j];
        emit(k * out_step_, head, span, data, produced);
        std::copy(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(head), carry_.begin());
    }
    std::copy(carry_.begin(), carry_.end(), pending_.begin());
    emit(0, 0, head, data, produced);
}

Result<std::size_t> SyncResampler::process_in_place(float* data, std::size_t input_frames, std::size_t capacity) {
    const std::size_t produced = output_frames(input_frames);
    if (capacity < std::max(produced, input_frames))
        return EngineError::make(ErrorCode::E_RESAMPLE, "memoria de ieșire a convertorului este prea mică");
    if (input_frames == 0) return produced;
    if (out_step_ >= in_step_)
        process_channel_backwards(data, input_frames, produced);
    else
        process_channel(data, input_frames, data, produced);
    return produced;
}

} // namespace zuvo
