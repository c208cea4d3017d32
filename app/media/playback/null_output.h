#pragma once
// An output without a device, for machines without sound and for tests: a
// timer on the owner's thread asks the source for as many frames as the
// clock says have been played since the start. With a FakeClock the caller
// moves time and calls pump() itself.

#include <cstdint>
#include <vector>

#include <QObject>
#include <QTimer>

#include "media/playback/audio_output.h"
#include "media/playback/clock.h"

namespace zuvo::app {

class NullOutput final : public QObject, public AudioOutput {
    Q_OBJECT
public:
    // `clock` must outlive the output.
    explicit NullOutput(const Clock& clock, int periodMs = 10, QObject* parent = nullptr);
    ~NullOutput() override;

    bool start(Source source) override;
    void stop() override;
    bool running() const override { return running_; }

    // Pulls the frames that are due by the clock; returns how many.
    std::int64_t pump();
    // Frames handed out since the last start.
    std::int64_t framesPlayed() const { return played_; }

private:
    const Clock& clock_;
    QTimer timer_;
    Source source_;
    bool running_ = false;
    std::int64_t startNs_ = 0;
    std::int64_t played_ = 0;
    std::vector<float> block_;
};

} // namespace zuvo::app
