#pragma once
// Buffers for whole clips of samples. A clip's worth of fresh memory touched
// page by page costs more in page faults than the work done on it; these
// buffers ask the kernel for huge pages and fill the samples' range in one
// call.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zuvo {

// n zero samples, with room for `capacity` (at least n) without moving.
std::vector<float> clip_buffer(std::size_t n, std::size_t capacity = 0);

// The machine's physical memory in bytes: no buffer larger can be held.
std::uint64_t physical_memory_bytes();

} // namespace zuvo
