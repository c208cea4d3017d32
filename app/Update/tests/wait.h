// Waiting in the update tests: work run off the main thread while the main
// loop turns (the network lives there), bounded.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace zuvo::app::testing {

// Turns the main loop until `done` holds or `ms` passed; whether it held.
inline bool spinUntil(const std::function<bool()>& done, int ms = 15000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Runs `work` on a thread of its own and turns the main loop until it ends.
inline bool runOffMain(std::function<void()> work, int ms = 15000) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([work = std::move(work), finished] {
        work();
        *finished = true;
    });
    const bool ok = spinUntil([&] { return finished->load(); }, ms);
    if (ok) thread.join();
    else thread.detach();
    return ok;
}

} // namespace zuvo::app::testing
