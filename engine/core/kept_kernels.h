#pragma once
// The kernels' times (work_calibration.h) kept in the render's cache folder,
// so that a render counts its percents by this processor's costs without
// timing the kernels first: one small file, "kernel-times.json", a record
// per thread count, for one engine and one processor. A file that does not
// prove itself (too large, not ours, of another engine or processor, a
// figure out of its range) is as none: the render counts by the weights as
// measured and the kernels are timed again after it.

#include "core/work_calibration.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo {

inline constexpr std::string_view kKeptKernelsName = "kernel-times.json";
// Raised whenever the kernels or their timing change.
inline constexpr std::uint64_t kKeptKernelsFormat = 3;
// Far above the largest file kept (some 1.2 KiB): a larger one is not ours.
inline constexpr std::uint64_t kMaxKeptKernelsBytes = 4096;
// The thread counts kept, the last used first.
inline constexpr std::size_t kMaxKeptThreadCounts = 16;

// This engine and processor, as a kept file names them: the engine's
// version and the format's, the kernels' clones, the processor's model
// and its count of processors.
std::string kernels_identity();

// The times kept in `dir` for `threads` threads, when its file proves
// itself for `identity`.
std::optional<KernelTimes> kept_kernel_times(const std::filesystem::path& dir, std::size_t threads,
                                             std::string_view identity = kernels_identity());

// Keeps `times` for `threads` threads in `dir` (made when missing) beside
// the other thread counts of the same identity, written whole under a
// temporary name and renamed over the file. Every failure gives up
// silently: the times are only an aid. A name that is not a regular file
// is left as it is.
void keep_kernel_times(const std::filesystem::path& dir, std::size_t threads, const KernelTimes& times,
                       std::string_view identity = kernels_identity());

} // namespace zuvo
