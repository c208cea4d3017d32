#pragma once
// Synchronous FFT resampler: converts a whole clip from one fixed rate to
// another whose ratio reduces to Z:U (input:output). Each sub-chunk of input
// frames (a whole number of Z periods) is transformed, filtered by a
// linear-phase low-pass kernel in the frequency domain and transformed back
// at the output size, so that every chunk maps to a fixed number of output
// frames; the chunks are overlap-added. The kernel is a windowed sinc
// defined at the output rate: flat to 90.7 % of the lower Nyquist
// frequency, fully stopped at that Nyquist frequency.

#include "core/error.h"
#include "core/split_fft.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zuvo {

class SyncResampler {
public:
    enum class Window { BlackmanHarris2 };

    struct Parameters {
        std::uint32_t input_rate_hz = 0;
        std::uint32_t output_rate_hz = 0;
        std::size_t chunk_frames = 1024;  // input frames per chunk
        std::size_t sub_chunks = 4;       // FFT frames per chunk
        std::size_t channels = 1;
        Window window = Window::BlackmanHarris2;
    };

    // Fails with E_RESAMPLE when the rates cannot be converted with a
    // transform of reasonable size (a rate of 0, a ratio with large primes).
    static Result<SyncResampler> make(const Parameters& params);
    // The part of make()'s checks that depends on the rates alone.
    static Status check_rates(std::uint32_t input_rate_hz, std::uint32_t output_rate_hz);

    // The kernel's delay in output frames; process() removes it.
    std::size_t output_delay() const { return delay_; }
    // Output frames that input_frames frames convert to (rounded up).
    std::size_t output_frames(std::size_t input_frames) const;
    // Length every output buffer must have for a clip of input_frames.
    std::size_t output_capacity(std::size_t input_frames) const { return output_frames(input_frames); }

    // The input frames whose conversion gives output frames [first, end) of
    // a clip of input_frames frames exactly as converting the whole clip
    // does: whole chunks from the first whose output reaches `first` to the
    // last that adds to `end - 1`. `origin` is the clip's output frame of
    // the range's output frame 0.
    struct InputRange {
        std::size_t first = 0, end = 0; // input frames
        std::size_t origin = 0;         // output frames
    };
    InputRange input_range(std::size_t first, std::size_t end, std::size_t input_frames) const;

    // Converts a whole clip: input[c] holds input_frames samples of channel
    // c, output[c] at least output_capacity(input_frames) samples (their
    // contents are overwritten). Output sample 0 is aligned with input
    // sample 0. Returns the number of output frames written
    // (output_frames(input_frames)).
    Result<std::size_t> process(const std::vector<const float*>& input, std::size_t input_frames,
                                const std::vector<float*>& output, std::size_t output_capacity);
    // The same for one channel at a time (channels are independent).
    Result<std::size_t> process_one(const float* input, std::size_t input_frames, float* output,
                                    std::size_t output_capacity);
    // The same within one buffer: data holds the input_frames input samples
    // and room for capacity >= max(input_frames, output_frames(input_frames))
    // samples; the output replaces the input. Same samples as process_one().
    Result<std::size_t> process_in_place(float* data, std::size_t input_frames, std::size_t capacity);

private:
    SyncResampler(SplitRealFft in_fft, SplitRealFft out_fft)
        : in_fft_(std::move(in_fft)), out_fft_(std::move(out_fft)) {}

    // Writes output frames [0, produced) of one channel, each once.
    void process_channel(const float* input, std::size_t input_frames, float* output, std::size_t produced);
    // The same in place, chunks taken from the last (for out_step_ >= in_step_).
    void process_channel_backwards(float* data, std::size_t input_frames, std::size_t produced);
    // The converted chunk of input frames [start, start + in_step_) into out_frame_.
    void convert_chunk(const float* input, std::size_t start, std::size_t input_frames);
    // Copies pending_[from, to) to its output frames below `produced`.
    void emit(std::size_t out_pos, std::size_t from, std::size_t to, float* output, std::size_t produced) const;

    std::size_t channels_ = 0;
    std::uint64_t ratio_in_ = 1;   // Z
    std::uint64_t ratio_out_ = 1;  // U
    std::size_t in_step_ = 0;      // input frames per FFT frame
    std::size_t out_step_ = 0;     // output frames per FFT frame
    std::size_t kernel_taps_ = 0;
    std::size_t delay_ = 0;
    std::size_t used_bins_ = 0;    // bins carried from input to output
    SplitRealFft in_fft_;
    SplitRealFft out_fft_;
    // Kernel spectrum incl. delay and scale, bins [0, used_bins_).
    std::vector<float> response_re_, response_im_;
    std::vector<float> spectrum_re_, spectrum_im_;          // input frame, then product
    std::vector<float> out_spectrum_re_, out_spectrum_im_;  // zero beyond used_bins_
    std::vector<float> out_frame_;
    std::vector<float> pending_;  // overlap-add of output frames not yet final
    std::vector<float> carry_;    // backwards: the later chunk's share of the next frames
};

} // namespace zuvo
