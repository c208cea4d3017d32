#pragma once
// The master bus: balances music and effects against the dialogue, ducks
// the music under speech, normalises the programme to its loudness target
// within the boost limit and holds its true peak under the ceiling. Every
// gain is applied to the stems too, so they still add up to the returned
// mix; every compromise is explained by a warning.

#include "core/audio.h"
#include "core/cancel.h"
#include "core/contract.h"
#include "core/error.h"
#include "core/report.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zuvo::master {

using Channels = std::vector<std::vector<float>>;
// One (track id, stereo audio) pair per request track, in request order.
using Stems = std::vector<std::pair<std::string, Audio>>;

struct MasterOut {
    Channels mix; // two channels of the stems' length
    MasterReport report;
};

// The sum of the stems whose role (by index) is `role`, as two channels of
// n samples; absent when no stem has that role.
std::optional<Channels> sum_bus(const std::vector<Role>& roles, const Stems& stems, Role role, std::size_t n);

// The sum of all stems: two channels of n samples.
Channels mix_stems(const Stems& stems, std::size_t n);

// Runs the master bus over the stems, which are changed in place. Fails with
// E_CANCELLED when `cancel` is found set and with E_RESAMPLE when the output
// holds a non-finite sample; on failure the stems may already carry the
// balance and ducking gains.
Result<MasterOut> apply(const MasterSpec& spec, const std::vector<Role>& roles, Stems& stems,
                        const CancelToken& cancel);

} // namespace zuvo::master
