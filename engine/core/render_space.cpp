#include "core/render_space.h"

#include "core/chain.h"
#include "core/chain_cache.h"
#include "core/placement.h"
#include "core/track_span.h"
#include "core/wav.h"
#include "core/wave.h"
#include "core/workers.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace zuvo {

namespace {

namespace fs = std::filesystem;
using Wide = unsigned __int128;

constexpr std::uint64_t kWavHeaderBytes = 68; // write_wav_f32's header
// Bounds of the small JSON files, far above what they hold.
constexpr std::uint64_t kRecordBytes = 4096;      // a cache entry's record
constexpr std::uint64_t kReportBytes = 16384;     // the report, and as much again per track
constexpr std::uint64_t kPeakPairBytes = 50;      // one [min,max] of the peak table
constexpr std::uint64_t kIndexEntryBytes = 256;   // one waveform index entry beside its path
constexpr std::uint64_t kPerTrackJsonBytes = 256; // a track's id and brackets in a table

Wide float_wav(Wide frames, Wide channels) { return kWavHeaderBytes + frames * channels * 4; }

// A processed waveform file of `channels` channels over `frames` frames.
Wide wave_file(Wide frames, Wide channels) {
    Wide bytes = wave::kHeaderBytes;
    for (std::uint32_t s : wave::kSamplesPerColumn)
        bytes += channels * 2 * ((frames + s - 1) / s) * 4;
    return bytes;
}

// The room a replaced file gives back once its replacement has its name:
// none when it does not exist or has other names.
Wide replaced(const fs::path& target) {
    struct stat st{};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
        return 0;
    return static_cast<Wide>(st.st_blocks) * 512;
}

// One file a render writes, in order; it stays to the end unless it is
// transient or replaced.
struct Write {
    fs::path folder;
    Wide bytes = 0;
    Wide freed = 0;          // once written: the file it replaces
    bool cache = false;
    bool transient = false; // gone again before the next write
};

void add_output(std::vector<Write>& writes, const fs::path& file, Wide bytes) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    writes.push_back({folder, bytes, replaced(file), false});
}

// The entries the chains will store: with `known_entries` only those not
// there yet, else one per distinct source and chain.
void add_cache_writes(std::vector<Write>& writes, const RenderPlan& plan, bool known_entries) {
    const RenderRequest& request = plan.request();
    if (!request.cache_dir)
        return;
    const fs::path dir = *request.cache_dir;
    std::set<std::string> stored;
    for (std::size_t i = 0; i < request.tracks.size(); ++i) {
        const TrackSpec& track = request.tracks[i];
        const HeaderLength& size = plan.length(i);
        if (!size.known || !chain_runs_on(track))
            continue;
        // An entry longer than a WAV file holds is never stored.
        const auto entry_bytes = chain::entry_audio_bytes(size.channels, size.converted);
        if (!entry_bytes)
            continue;
        const ChainSpec e = chain::resolve(*track.chain, track.role);
        const Wide wav = *entry_bytes;
        // Without fingerprints the path stands for one: the channels are
        // told apart as the cache's keys tell them.
        std::string source = chain::source_key(track, track.path);
        if (known_entries) {
            auto key = plan.source_key(i);
            if (!key)
                continue; // the chain runs without the cache
            source = std::move(*key);
        }
        const auto cached = [&](const std::string& key) {
            return known_entries && chain::entry_stored(dir, key, size.channels, size.converted);
        };
        const std::string whole = chain::whole_chain_key(source, e);
        if (!stored.insert(whole).second || cached(whole))
            continue;
        writes.push_back({dir, wav + kRecordBytes, 0, true});
        if (e.clean == CleanMode::Off)
            continue;
        const std::string denoised = chain::denoise_key(source, e);
        if (stored.insert(denoised).second && !cached(denoised))
            writes.push_back({dir, wav + kRecordBytes, 0, true});
    }
}

bool has_role(const RenderRequest& request, Role role) {
    return std::any_of(request.tracks.begin(), request.tracks.end(),
                       [role](const TrackSpec& t) { return t.role == role; });
}

// The render's writes in the order it makes them.
std::vector<Write> render_writes(const RenderPlan& plan, const RenderPlaces& places, bool known_entries) {
    const RenderRequest& request = plan.request();
    auto bounds = interval_bounds(request, plan.trimmed());
    if (!bounds || bounds->second <= bounds->first)
        return {}; // the render refuses the interval itself
    const Wide length = static_cast<Wide>(bounds->second - bounds->first);
    const Wide tracks = request.tracks.size();

    std::vector<Write> writes;
    // While the tracks are worked on: cache entries, then each finished
    // track and the master bus's gains beside the mix, until the end.
    add_cache_writes(writes, plan, known_entries);
    if (places.spill_dir && request.tracks.size() > 1) {
        // Each track finished, kept to the end.
        for (std::size_t i = 0; i < plan.size(); ++i)
            writes.push_back(
                {*places.spill_dir, Wide(plan.length(i).trimmed) * plan.length(i).channels * 4, 0, false});
    }
    if (places.spill_dir) {
        if (request.master && request.master->enabled) {
            const MasterSpec& m = *request.master;
            if (m.ducking && has_role(request, Role::Dialogue) && has_role(request, Role::Music))
                writes.push_back({*places.spill_dir, length * 4, 0, false});
            if (m.true_peak_ceiling_db)
                writes.push_back({*places.spill_dir, length * 4, 0, false});
        }
    }
    // The outputs, in the order the render command writes them.
    add_output(writes, places.mix, float_wav(length, 2));
    if (places.stems_dir)
        for (const TrackSpec& track : request.tracks)
            add_output(writes, *places.stems_dir / (track.id + ".wav"), float_wav(length, 2));
    if (places.peaks)
        add_output(writes, *places.peaks, (tracks + 1) * (Wide(places.bins) * kPeakPairBytes + kPerTrackJsonBytes));
    if (places.wave_dir) {
        for (std::size_t i = 0; i < request.tracks.size(); ++i) {
            const TrackSpec& track = request.tracks[i];
            // A centred mono track draws as one channel.
            const auto [left, right] = pan_gains(track.pan);
            const Wide channels = plan.length(i).channels == 1 && left == right ? 1 : 2;
            add_output(writes, wave::file_for(*places.wave_dir, track.id), wave_file(length, channels));
        }
        add_output(writes, *places.wave_dir / "index.json",
                   tracks * (kIndexEntryBytes + places.wave_dir->native().size()));
    }
    if (places.report)
        add_output(writes, *places.report, (tracks + 1) * kReportBytes);
    return writes;
}

std::uint64_t clamped(Wide v) { return v > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(v); }

} // namespace

std::optional<Volume> volume_of(const fs::path& folder) {
    std::error_code ec;
    fs::path existing = fs::absolute(folder.empty() ? fs::path(".") : folder, ec);
    if (ec)
        return std::nullopt;
    struct stat st{};
    while (::stat(existing.c_str(), &st) != 0) {
        if (!existing.has_relative_path())
            return std::nullopt;
        existing = existing.parent_path();
    }
    struct statvfs vfs{};
    if (::statvfs(existing.c_str(), &vfs) != 0)
        return std::nullopt;
    const std::uint64_t block = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    return Volume{static_cast<std::uint64_t>(st.st_dev), clamped(Wide(vfs.f_bavail) * block), std::max<std::uint64_t>(block, 1)};
}

std::vector<SpaceNeed> render_space(const RenderPlan& plan, const RenderPlaces& places, const VolumeOf& volumes,
                                    bool known_entries) {
    struct Running {
        SpaceNeed need;
        Wide now = 0;
        Wide most = 0;
        std::uint64_t block = 1;
    };
    std::map<std::uint64_t, Running> by_device;
    std::vector<std::uint64_t> order;
    for (const Write& w : render_writes(plan, places, known_entries)) {
        const auto volume = volumes(w.folder);
        if (!volume)
            continue;
        auto [it, fresh] = by_device.try_emplace(volume->device);
        Running& r = it->second;
        if (fresh) {
            r.need = {volume->device, w.folder, 0, true};
            r.block = volume->block_bytes;
            order.push_back(volume->device);
        }
        r.need.cache_only = r.need.cache_only && w.cache;
        const Wide grown = (w.bytes + r.block - 1) / r.block * r.block;
        r.now += grown;
        if (r.now > r.most) {
            r.most = r.now;
            r.need.folder = w.folder;
        }
        r.now -= w.transient ? grown : std::min(r.now, w.freed);
    }
    std::vector<SpaceNeed> needs;
    for (std::uint64_t device : order) {
        Running& r = by_device[device];
        r.need.bytes = clamped(r.most);
        needs.push_back(r.need);
    }
    return needs;
}

Status check_render_space(const RenderPlan& plan, const RenderPlaces& places, const VolumeOf& volumes) {
    // Every cached chain counted as written first; only when that does not
    // fit are the sources read to leave out the entries already there.
    for (bool known_entries : {false, true}) {
        std::optional<EngineError> short_of;
        for (const SpaceNeed& need : render_space(plan, places, volumes, known_entries)) {
            const auto volume = volumes(need.folder);
            if (need.cache_only || !volume || need.bytes <= volume->free_bytes)
                continue;
            short_of = EngineError::make(ErrorCode::E_IO, "spațiu insuficient pe disc în " + need.folder.string() +
                                                              ": randarea are nevoie de " +
                                                              std::to_string(need.bytes) + " octeți, liberi " +
                                                              std::to_string(volume->free_bytes))
                           .about(ErrorReason::NoSpace, need.folder);
            short_of->needed_bytes = need.bytes;
            short_of->free_bytes = volume->free_bytes;
            break;
        }
        if (!short_of)
            return {};
        if (known_entries || !plan.request().cache_dir)
            return std::move(*short_of);
    }
    return {};
}

} // namespace zuvo
