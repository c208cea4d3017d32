/*
 * Drives a PortAudio stream whose callback fills blocks from the source. The library is
 * initialised and the stream opened on first use; both are then kept across stops, so a later
 * start reuses them. A failed start tears both down and tries once more. Closing has to come
 * before terminating, and the source is swapped after the stream has been stopped.
 */
#include "media/playback/portaudio_output.h"

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <unistd.h>

#include <portaudio.h>

#include "base/samples.h"

namespace zuvo::app {

namespace {

// PortAudio's ALSA and JACK back ends print complaints on standard error
// while they look for devices; they are not ours to show.
class QuietStderr {
public:
    QuietStderr() {
        // Without a saved descriptor standard error could not be restored, so in that case it is
        // left alone.
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

PaStream* asStream(void* s) { return static_cast<PaStream*>(s); }

// The device named `name` with two output channels or more; the default
// output device when `name` is empty; paNoDevice when there is none.
PaDeviceIndex findDevice(const QString& name) {
    if (name.isEmpty()) return Pa_GetDefaultOutputDevice();
    const QByteArray wanted = name.toUtf8();
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        // The name must match exactly, byte for byte in UTF-8; among devices of the same name the
        // first wins.
        if (info && info->maxOutputChannels >= AudioOutput::kChannels && wanted == info->name) return i;
    }
    return paNoDevice;
}

} // namespace

PortAudioOutput::PortAudioOutput(QString device) : device_(std::move(device)) {}

PortAudioOutput::~PortAudioOutput() {
    close();
    terminate();
}

bool PortAudioOutput::initialise() {
    // Initialisations are counted by PortAudio, so the flag keeps this object to one, matched by
    // one terminate.
    if (initialised_) return true;
    QuietStderr quiet;
    initialised_ = Pa_Initialize() == paNoError;
    return initialised_;
}

void PortAudioOutput::terminate() {
    if (!initialised_) return;
    QuietStderr quiet;
    Pa_Terminate();
    initialised_ = false;
}

bool PortAudioOutput::open() {
    if (stream_) return true;
    if (!initialise()) return false;
    QuietStderr quiet;
    const PaDeviceIndex device = findDevice(device_);
    if (device == paNoDevice) return false;
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = kChannels;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = kSuggestedLatencySeconds;
    const auto callback = [](const void*, void* out, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                             PaStreamCallbackFlags flags, void* self) {
        // Without time information both times become 0, and fill() then counts just the block
        // itself as queued.
        return static_cast<PortAudioOutput*>(self)->fill(static_cast<float*>(out), frames,
                                                         time ? time->outputBufferDacTime : 0,
                                                         time ? time->currentTime : 0, flags);
    };
    PaStream* stream = nullptr;
    // PortAudio chooses the block size, which may vary between callbacks. Clipping is off, so
    // samples beyond full scale are not limited by PortAudio.
    if (Pa_OpenStream(&stream, nullptr, &params, kProjectRateHz, paFramesPerBufferUnspecified, paClipOff, callback,
                      this) != paNoError)
        return false;
    stream_ = stream;
    return true;
}

void PortAudioOutput::close() {
    if (!stream_) return;
    QuietStderr quiet;
    Pa_AbortStream(asStream(stream_));
    Pa_CloseStream(asStream(stream_));
    stream_ = nullptr;
}

bool PortAudioOutput::startOnce() {
    if (!open()) return false;
    if (Pa_StartStream(asStream(stream_)) == paNoError) return true;
    // A stream that will not start is dropped, so the next attempt opens a new one.
    close();
    return false;
}

bool PortAudioOutput::start(Source source) {
    // The callback calls source_ without a lock, so the stream must be at rest before it is
    // replaced.
    stop();
    source_ = std::move(source);
    if (startOnce()) return true;
    // The device list is read at initialisation only: look again.
    close();
    terminate();
    return startOnce();
}

void PortAudioOutput::stop() {
    // A stream that ended by itself is inactive but does not yet count as stopped, and PortAudio
    // wants it stopped before it starts again.
    if (stream_ && Pa_IsStreamStopped(asStream(stream_)) != 1) Pa_AbortStream(asStream(stream_));
}

bool PortAudioOutput::running() const { return stream_ && Pa_IsStreamActive(asStream(stream_)) == 1; }

double PortAudioOutput::reportedLatencySeconds() const {
    if (!stream_) return 0;
    const PaStreamInfo* info = Pa_GetStreamInfo(asStream(stream_));
    return info ? info->outputLatency : 0;
}

int PortAudioOutput::fill(float* out, unsigned long frames, double dacTime, double nowTime, unsigned long flags) {
    if (flags & paOutputUnderflow) underflows_.fetch_add(1, std::memory_order_relaxed);
    // PortAudio does not promise a cleared buffer, but the source is promised one; a block it
    // leaves partly unfilled ends in silence.
    std::fill(out, out + frames * kChannels, 0.0f);
    const double ahead = dacTime - nowTime;
    // A block due at the converter 50 ms from now has 2400 frames ahead of it at 48 kHz; with its
    // own 480 frames the source is told 2880. Missing or backward times count as 0.
    const std::int64_t aheadFrames = std::isfinite(ahead) && ahead > 0 ? std::llround(ahead * kProjectRateHz) : 0;
    // paComplete lets the frames already queued play out before the stream turns inactive.
    return source_(out, static_cast<int>(frames), aheadFrames + static_cast<std::int64_t>(frames)) ? paContinue
                                                                                                   : paComplete;
}

QStringList PortAudioOutput::devices() {
    QStringList names;
    {
        QuietStderr quiet;
        // This takes its own count on the library, released below, so an output that is already
        // playing keeps its stream.
        if (Pa_Initialize() != paNoError) return names;
    }
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info && info->maxOutputChannels >= kChannels) names << QString::fromUtf8(info->name);
    }
    QuietStderr quiet;
    Pa_Terminate();
    return names;
}

} // namespace zuvo::app
