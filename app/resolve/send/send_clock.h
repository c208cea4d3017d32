#pragma once
// Time for the send: the wall clock for stamps, a monotonic count for time
// limits and pauses that a cancellation ends early. Tests scale it down so
// that seconds of polling pass in milliseconds.

#include <chrono>
#include <cstdint>
#include <memory>

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <qcoro/qcorotask.h>

#include "model/send_state.h"

namespace zuvo::app {

class SendClock {
public:
    virtual ~SendClock() = default;
    virtual QDateTime nowUtc() const = 0;
    // Milliseconds since the clock was made, never going back.
    virtual std::int64_t elapsedMs() const = 0;
    // Resumes after `ms` or as soon as `cancel` is cancelled.
    virtual QCoro::Task<> pause(std::int64_t ms, SendCancelToken cancel) = 0;
};

// The real clock; `scale` below 1 makes pauses shorter and elapsed time
// longer by the same factor (tests).
class SystemSendClock : public SendClock {
public:
    explicit SystemSendClock(double scale = 1.0);
    QDateTime nowUtc() const override;
    std::int64_t elapsedMs() const override;
    QCoro::Task<> pause(std::int64_t ms, SendCancelToken cancel) override;

private:
    double scale_;
    QElapsedTimer timer_;
};

} // namespace zuvo::app
