#pragma once
// Buffers for whole clips of samples. A clip's worth of fresh memory touched
// page by page costs more in page faults than the work done on it; these
// buffers ask the kernel for huge pages and fill the range in one call.

#include <cstddef>
#include <vector>

namespace zuvo {

// n zero samples.
std::vector<float> clip_buffer(std::size_t n);

} // namespace zuvo
