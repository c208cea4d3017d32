#pragma once
// Time sources that pace audio output: the steady clock of the machine, and
// a clock that tests and benchmarks move by hand.

#include <atomic>
#include <cstdint>

namespace zuvo::app {

class Clock {
public:
    virtual ~Clock() = default;
    // Nanoseconds since an arbitrary fixed point; never decreases.
    virtual std::int64_t nowNs() const = 0;
};

class SteadyClock final : public Clock {
public:
    std::int64_t nowNs() const override;
};

class FakeClock final : public Clock {
public:
    std::int64_t nowNs() const override { return ns_.load(); }
    void advanceNs(std::int64_t ns) { ns_.fetch_add(ns); }
    void advanceMs(double ms) { advanceNs(static_cast<std::int64_t>(ms * 1e6)); }

private:
    std::atomic<std::int64_t> ns_{0};
};

} // namespace zuvo::app
