#pragma once
// Buffers for whole clips of samples. A clip's worth of fresh memory touched
// page by page costs more in page faults than the work done on it; these
// buffers ask the kernel for huge pages and fill the samples' range in one
// call.

#include "core/cancel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zuvo {

// n zero samples, with room for `capacity` (at least n) without moving.
std::vector<float> clip_buffer(std::size_t n, std::size_t capacity = 0);

// No samples, with room for `capacity` whose pages are touched a few
// megabytes at a time, the cancel looked at between them: once it is set
// the rest is left untouched.
std::vector<float> touched_room(std::size_t capacity, const CancelToken& cancel);

// The machine's physical memory in bytes: no buffer larger can be held.
std::uint64_t physical_memory_bytes();

} // namespace zuvo
