#pragma once
// Moving a matrix's elements into the transposed order.

#include <cstdint>

namespace zuvo::infer {

// out [cols×rows] ← in [rows×cols]ᵀ, both row-major and apart.
void transpose_2d(const float* in, std::int64_t rows, std::int64_t cols, float* out);

} // namespace zuvo::infer
