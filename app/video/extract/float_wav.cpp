/*
 * Builds the header from the counts alone, without the samples: 4410 stereo frames give a data
 * size of 4410 × 2 × 4 = 35280 bytes.
 */
#include "video/extract/float_wav.h"

#include "base/riff.h"

namespace zuvo::app {

QByteArray floatWavHeader(std::int64_t frames, int rateHz, int channels) {
    riff::Writer wav;
    wav.chunk("fmt ", riff::formatBody({3, channels, static_cast<std::uint32_t>(rateHz), 32}, true));
    wav.chunk("fact", riff::le32Bytes(static_cast<std::uint32_t>(frames)));
    return QByteArray::fromStdString(wav.header(static_cast<std::uint64_t>(frames) * channels * 4));
}

} // namespace zuvo::app
