#pragma once
// The output the application plays through, chosen by ZUVO_AUDIO_OUTPUT:
// "null" for the clock-paced null output, any other value names a PortAudio
// device, and unset or empty means PortAudio's default output device. There
// is no fallback: without a device, starting playback fails.

#include <memory>

#include "media/playback/audio_output.h"
#include "media/playback/clock.h"

namespace zuvo::app {

// `clock` paces the null output and must outlive it.
std::unique_ptr<AudioOutput> chooseOutput(const Clock& clock);

} // namespace zuvo::app
