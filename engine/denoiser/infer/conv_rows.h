#pragma once
// Row kernels of the direct convolutions: rows laid out with their zero
// padding and split by stride phase, so that every tap reads a contiguous
// run; weighted sums of such runs; the phases of a transposed convolution
// put back in order. Each has an AVX2/FMA form and a portable form.

#include <cstdint>

namespace zuvo::infer {

// Values per phase of a laid-out row that holds `len` columns: rounded up to
// whole vectors, with room for the last vector a sum reads.
inline std::int64_t spread_pitch(std::int64_t len) { return ((len + 7) & ~std::int64_t{7}) + 8; }

// Lays out `rows` rows of stride·pitch values, pitch = spread_pitch(len):
// row r is input row r − top (zeros outside [0, ih)), and its phase p holds,
// at j < len, input column j·stride + p − left (zero outside [0, iw)).
void spread_rows(const float* x, std::int64_t ih, std::int64_t iw, std::int64_t top, std::int64_t left,
                 std::int64_t rows, std::int64_t stride, std::int64_t len, float* out);

// For each row i < rows and j < n, with s = src + i·src_step:
// y[i·n + j] = bias + w[0]·s[offset[0] + j] + w[1]·s[offset[1] + j] + …,
// summed in that order.
void sum_taps(std::int64_t rows, std::int64_t n, std::int64_t taps, const float* w, const std::int64_t* offset,
              const float* src, std::int64_t src_step, float bias, float* y);

// y[i·n + q·stride + p] = phases[(p·rows + i)·len + q] for each row i < rows
// and every q·stride + p < n.
void put_phases(std::int64_t rows, const float* phases, std::int64_t stride, std::int64_t len, std::int64_t n,
                float* y);

} // namespace zuvo::infer
