#pragma once
// The disk space a render needs, worked out before it starts from the
// request and the places it writes to, against the free space of each file
// system: the track files kept beside the mix while it works (and the
// converted tracks that wait there for their chains), the master bus's
// gains kept there too, the clean-up cache's new entries, and the outputs
// in the order they are written. Each output goes under a temporary
// name first, so the file it replaces gives its room back only once the new
// one has its name. A render that cannot fit fails at once, not after its
// work.

#include "core/contract.h"
#include "core/error.h"
#include "core/render_plan.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace zuvo {

// Where a render writes (the render command's options).
struct RenderPlaces {
    std::filesystem::path mix;
    std::optional<std::filesystem::path> stems_dir;
    std::optional<std::filesystem::path> peaks;
    std::optional<std::filesystem::path> wave_dir;
    std::optional<std::filesystem::path> report;
    // The folder of the tracks' temporary files; none when they stay in
    // memory.
    std::optional<std::filesystem::path> spill_dir;
    std::uint64_t bins = 0;
    std::size_t workers = 0; // chains run at once; 0: one per usable core
};

// The file system that holds a folder (or its nearest existing parent).
struct Volume {
    std::uint64_t device = 0;
    std::uint64_t free_bytes = 0;  // what an unprivileged writer may still use
    std::uint64_t block_bytes = 1; // files take whole blocks
};
using VolumeOf = std::function<std::optional<Volume>(const std::filesystem::path& folder)>;
// statvfs of the folder's nearest existing parent; none when it fails.
std::optional<Volume> volume_of(const std::filesystem::path& folder);

// What the render writes on one file system, at most at once, and the
// folder where that happens first.
struct SpaceNeed {
    std::uint64_t device = 0;
    std::filesystem::path folder;
    std::uint64_t bytes = 0;
    bool cache_only = false; // only cache entries, which a render may do without
};

// The most each file system holds of this render's files at any moment.
// Cache entries already present are not written again when `known_entries`
// is on (it asks the plan for the keys of the cached chains, which reads
// each of their files once a render); otherwise every cached chain counts
// as written.
std::vector<SpaceNeed> render_space(const RenderPlan& plan, const RenderPlaces& places, const VolumeOf& volumes,
                                    bool known_entries);

// E_IO "no_space" naming the first folder whose file system has less free
// space than the render needs there, with both figures in bytes. A file system that
// would only hold cache entries never stops the render: the cache then
// stores nothing. Sources that cannot be read count nothing (the render
// reports them itself).
Status check_render_space(const RenderPlan& plan, const RenderPlaces& places, const VolumeOf& volumes = volume_of);

} // namespace zuvo
