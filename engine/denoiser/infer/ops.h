#pragma once
// Factories of the operator families; make_op() dispatches to them.

#include "denoiser/infer/op.h"

namespace zuvo::infer {

InferResult<OpPtr> make_elementwise_op(const std::string& type, const Attributes& a, int opset);
InferResult<OpPtr> make_layout_op(const std::string& type, const Attributes& a, int opset);
InferResult<OpPtr> make_reshape_op(const std::string& type, const Attributes& a, int opset);
InferResult<OpPtr> make_transpose_op(const std::string& type, const Attributes& a, int opset);
InferResult<OpPtr> make_pad_op(const std::string& type, const Attributes& a, int opset);
InferResult<OpPtr> make_conv_op(const std::string& type, const Attributes& a, int opset);
InferResult<OpPtr> make_linear_op(const std::string& type, const Attributes& a, int opset);
InferResult<OpPtr> make_gru_op(const std::string& type, const Attributes& a, int opset);
InferResult<OpPtr> make_reduce_op(const std::string& type, const Attributes& a, int opset);

// A shape-only operator (`general`) fixed to the input shape of a plan: the
// output shape is worked out once; null when the shapes are not known.
OpPtr fix_shapes(OpPtr general, const Facts& in);

// Time-axis rule of operators that work on each element (or each frame) on
// its own: all timed inputs must agree, after right-aligned broadcasting.
InferResult<StreamForm> stream_pointwise(const Facts& in, const std::vector<AxisInfo>& axes,
                                         size_t out_rank);

} // namespace zuvo::infer
