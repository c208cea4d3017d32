#pragma once
// Convolutions computed straight from the input rows, for groups with few
// inputs or few outputs (depthwise filters, one input spread to many
// outputs, many inputs summed to one), where copying patches into columns
// for a matrix product would cost more than the products themselves.

#include <cstdint>

namespace zuvo::infer {

// Geometry along the two spatial axes (a 1-D operator uses the second).
struct ConvGeometry {
    std::int64_t kernel[2] = {1, 1};
    std::int64_t stride[2] = {1, 1};
    std::int64_t dilation[2] = {1, 1};
    std::int64_t pad_begin[2] = {0, 0};
    std::int64_t pad_end[2] = {0, 0};
    std::int64_t out_pad[2] = {0, 0};
};

// ⌊a / b⌋ for b > 0.
inline std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// One image: channels, and rows × columns in and out.
struct ConvDims {
    std::int64_t in_c = 0, out_c = 0, group = 1;
    std::int64_t ih = 0, iw = 0, oh = 0, ow = 0;
};

// y (out_c × oh × ow) = the bias (null: none) + the convolution of x
// (in_c × ih × iw) with w (out_c × in_c/group × kh × kw). Each output sums
// its taps after the bias by input channel, then kernel row, then kernel
// column.
void conv_direct(const float* x, const float* w, const float* bias, float* y, const ConvDims& d,
                 const ConvGeometry& g);

// Whether conv_direct() sums output rows straight from the input rows (rows
// of whole vectors, three taps along them, stride 1 or 2, no stride or pads
// along the first axis): then it serves groups with many outputs too.
bool conv_direct_joins(const ConvDims& d, const ConvGeometry& g);

// The transposed convolution with one input channel per group, no kernel,
// stride or pads along the first axis: each row of output is computed per
// stride phase. w is in_c × out_c/group × 1 × kw.
bool conv_transpose_direct_fits(const ConvDims& d, const ConvGeometry& g);
void conv_transpose_direct(const float* x, const float* w, const float* bias, float* y, const ConvDims& d,
                           const ConvGeometry& g);

} // namespace zuvo::infer
