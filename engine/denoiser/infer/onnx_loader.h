#pragma once
// Reading ONNX protobuf bytes into a Graph.

#include <memory>
#include <string_view>

#include "denoiser/infer/graph.h"

namespace zuvo::infer {

InferResult<std::unique_ptr<Graph>> load_onnx(std::string_view bytes);
// One serialised TensorProto (as in the ONNX test data).
InferResult<Value> load_onnx_tensor(std::string_view bytes);

} // namespace zuvo::infer
