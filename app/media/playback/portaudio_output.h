#pragma once
// A sound device through PortAudio: one 48 kHz stereo float32 stream on the
// chosen device, opened at the first start, so that making the output touches
// no sound system. A start that fails initialises PortAudio once more and
// tries again, since PortAudio reads its device list only then (a sound
// server started later is found that way).
//
// Control calls come from one thread; the callback runs on PortAudio's.

#include <atomic>
#include <cstdint>

#include <QString>
#include <QStringList>

#include "media/playback/audio_output.h"

namespace zuvo::app {

class PortAudioOutput final : public AudioOutput {
public:
    // Lower latencies underflowed on a PulseAudio null sink reached through
    // ALSA's "pulse" device, and made stopping drain for seconds.
    static constexpr double kSuggestedLatencySeconds = 0.050;

    // `device` names a PortAudio output device; empty for the default one.
    explicit PortAudioOutput(QString device = {});
    ~PortAudioOutput() override;
    PortAudioOutput(const PortAudioOutput&) = delete;
    PortAudioOutput& operator=(const PortAudioOutput&) = delete;

    bool start(Source source) override;
    // Aborts the stream: nothing queued is played out.
    void stop() override;
    bool running() const override;
    double reportedLatencySeconds() const override;
    std::int64_t underflows() const override { return underflows_.load(); }

    const QString& device() const { return device_; }
    // The names of the output devices PortAudio lists now.
    static QStringList devices();

private:
    bool initialise();
    void terminate();
    bool open();
    void close();
    bool startOnce();
    int fill(float* out, unsigned long frames, double dacTime, double nowTime, unsigned long flags);

    QString device_;
    void* stream_ = nullptr; // PaStream
    bool initialised_ = false;
    Source source_; // replaced only while the stream is stopped
    std::atomic<std::int64_t> underflows_{0};
};

} // namespace zuvo::app
