// What the sound server and the screen report about the delay they add to
// sound and picture: estimates, never measured.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "model/records/json_fields.h"

namespace zuvo::app::checks {

// The default output of the sound server.
struct SinkFacts {
    double rateHz = 0;
    QString name;
    std::uint64_t latencyUs = 0;           // audio queued in the device now
    std::uint64_t configuredLatencyUs = 0; // the latency it is set up for
};

// Asks the PulseAudio server about its default sink; nothing when no server
// answers within `timeoutMs` or it has no default sink.
std::optional<SinkFacts> defaultSink(int timeoutMs = 2000);

// The screen's refresh rate in whole hertz; 60 without a screen.
int displayRefreshHz();

// {"dispozitiv": "necunoscut"} without a sink; else the output's and the
// display's estimates.
Json deviceEstimates(const std::optional<SinkFacts>& sink, int refreshHz);
Json deviceEstimates();

} // namespace zuvo::app::checks
