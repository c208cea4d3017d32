#pragma once
// Where a stream's first decoded sample lies counted from the file's first
// sample. FFmpeg's start time counts on the presentation axis: an MP4 edit
// list that hides the encoder's priming puts the first packets before 0 and
// the start at 0, while an MP3 counts from its first frame and its start
// already includes the delay FFmpeg drops. Adding back what lies before 0
// gives one axis for both: 1024 / 44100 s for an AAC file primed with 1024
// samples, 1105 / 44100 s for an MP3 with its Info tag.

#include <cstdint>

#include <QString>

struct AVStream;

namespace zuvo::app {

// The seconds a stream's first packet lies before the presentation start:
// -pts × time base for a negative first pts, 0 otherwise.
double leadBeforeZero(const AVStream* stream, std::int64_t firstPts);

// The same for audio stream `audioStream` (among the file's audio streams,
// in file order) of a file; 0 when it cannot be read.
double leadBeforeZero(const QString& path, int audioStream);

} // namespace zuvo::app
