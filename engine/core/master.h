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
#include "core/progress.h"
#include "core/report.h"
#include "core/spill.h"

#include <filesystem>
#include <functional>
#include <memory>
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
// balance and ducking gains. `work` is told of each step's work as it ends,
// as master_work.h counts it.
Result<MasterOut> apply(const MasterSpec& spec, const std::vector<Role>& roles, Stems& stems,
                        const CancelToken& cancel, const WorkFn& work = {});

// The balance and ducking the bus has decided so far, while it runs over
// stems that are made again whenever they are needed. Per stem, in request
// order: its balance gain, and whether `curve` (a gain per frame) ducks it.
struct StemScale {
    std::vector<std::optional<float>> balance;
    std::vector<bool> ducked;
    std::vector<float> curve;
};

// Sets `bus` (two channels of the stems' length) to the sum, in request
// order, of the stems i with take[i], each multiplied by its balance gain and
// then by the curve where `scale` says so.
using SumStems = std::function<Status(Channels& bus, const std::vector<bool>& take, const StemScale& scale)>;

// Everything the bus did to the stems, so that a stem made again from its
// track comes out as apply() would have left it.
struct StemGains {
    std::vector<std::optional<float>> balance;
    std::vector<bool> ducked;
    std::shared_ptr<const KeptAudio> ducking; // one channel, a gain per frame
    std::shared_ptr<const KeptAudio> limiter; // one channel, a gain per frame
    double factor = 1.0;                      // without a limiter
};

struct PlacedOut {
    MasterReport report;
    StemGains gains;
};

// apply() over stems that are not held: `mix` holds their sum and becomes
// the bus's output, each bus it measures is made in `mix`'s place by `sum`,
// and the stems' gains come back instead of changed stems. Only `mix`, the
// ducking curve and the limiter's gains are held whole; with `spill_dir`
// these gains are then kept in files there. The same report and the same
// bytes as apply(); `work` is told as there, and of the measurement and the
// limiter's passes as they go.
Result<PlacedOut> apply_placed(const MasterSpec& spec, const std::vector<Role>& roles, Channels& mix,
                               const SumStems& sum, const CancelToken& cancel,
                               const std::optional<std::filesystem::path>& spill_dir, const WorkFn& work = {});

// Multiplies stem `index` (its channels over the whole interval) by what
// the bus did to it; with `from` and `to`, only those frames of it.
Status apply_gains(const StemGains& gains, std::size_t index, Channels& stem);
Status apply_gains(const StemGains& gains, std::size_t index, Channels& stem, std::size_t from, std::size_t to);

} // namespace zuvo::master
