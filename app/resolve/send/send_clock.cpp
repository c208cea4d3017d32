/*
 * Measures time from construction and suspends coroutines on a Qt timer, dividing elapsed time and
 * multiplying pauses by one scale: at 0.01, 30 real milliseconds count as 3000 and a pause of 3000
 * lasts 30.
 */
#include "resolve/send/send_clock.h"

#include <cmath>

#include <QTimer>
#include <qcoro/qcorosignal.h>

namespace zuvo::app {

SystemSendClock::SystemSendClock(double scale) : scale_(scale > 0 ? scale : 1.0) { timer_.start(); }

QDateTime SystemSendClock::nowUtc() const { return QDateTime::currentDateTimeUtc(); }

std::int64_t SystemSendClock::elapsedMs() const {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(timer_.elapsed()) / scale_));
}

QCoro::Task<> SystemSendClock::pause(std::int64_t ms, SendCancelToken cancel) {
    if (cancel && cancel->cancelled()) co_return;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(static_cast<int>(std::max<double>(0.0, std::round(static_cast<double>(ms) * scale_))));
    // Restarting at zero fires the same timeout the coroutine awaits, so cancellation needs no
    // second wake-up path.
    if (cancel) QObject::connect(cancel.get(), &SendCancel::cancelRequested, &timer, [&timer] { timer.start(0); });
    timer.start();
    auto waiting = qCoro(&timer, &QTimer::timeout);
    co_await waiting;
}

} // namespace zuvo::app
