// A mapped ZUWV waveform file as the canvas reads it. The pyramid answers a
// span's min/max exactly: whole columns of the coarsest level that has 32
// of them inside the span, the uneven ends from finer levels and, at the
// bottom, from the raw samples. Without raw samples, every column touching
// the span counts whole.
#pragma once

#include <memory>
#include <vector>

#include "media/waveform/wave_source.h"

namespace zuvo::app {

class WaveFile;

class FileWave : public WaveSource {
public:
    // Nothing when the file's body does not fit inside it.
    static std::shared_ptr<const FileWave> make(std::shared_ptr<WaveFile> file);

    int channels() const override { return channels_; }
    std::int64_t frames() const override { return frames_; }
    std::optional<WaveColumn> column(int ch, std::int64_t from, std::int64_t to) const override;
    const float* raw(int ch) const override;
    std::int64_t origin() const { return origin_; }
    const WaveFile& file() const { return *file_; }

private:
    struct Level {
        std::int64_t perColumn = 0;
        std::int64_t columns = 0;
        std::vector<std::int64_t> mn;  // byte offset per channel
        std::vector<std::int64_t> mx;
    };
    void fold(int ch, std::int64_t a, std::int64_t b, int level, float& lo, float& hi) const;
    const float* at(std::int64_t offset) const;

    std::shared_ptr<WaveFile> file_;
    int channels_ = 0;
    std::int64_t frames_ = 0;
    std::int64_t origin_ = 0;
    std::vector<Level> levels_;
    std::vector<std::int64_t> rawOff_;
};

}  // namespace zuvo::app
