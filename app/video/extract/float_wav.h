#pragma once
// The 58-byte header of the 32-bit float WAV files the extraction writes:
// "fmt " of 18 bytes (format 3), a "fact" chunk with the frame count, then
// "data". Frame count and sizes are stored as their low 32 bits.

#include <cstdint>

#include <QByteArray>

namespace zuvo::app {

inline constexpr int kFloatWavHeaderBytes = 58;

QByteArray floatWavHeader(std::int64_t frames, int rateHz, int channels);

} // namespace zuvo::app
