/*
 * Picks the output from the environment at each call. No device is opened here, so an unknown name
 * shows up when playback starts.
 */
#include "media/playback/output_choice.h"

#include <QtGlobal>

#include "media/playback/null_output.h"
#include "media/playback/portaudio_output.h"

namespace zuvo::app {

std::unique_ptr<AudioOutput> chooseOutput(const Clock& clock) {
    const QString name = qEnvironmentVariable("ZUVO_AUDIO_OUTPUT");
    if (name == QStringLiteral("null")) return std::make_unique<NullOutput>(clock);
    return std::make_unique<PortAudioOutput>(name);
}

} // namespace zuvo::app
