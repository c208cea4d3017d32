#pragma once
// Helpers for operators that handle float and integer arrays alike.

#include <type_traits>

#include "denoiser/infer/op.h"

namespace zuvo::infer {

// Runs `f` on the value's array, whichever element type it holds.
template <typename F>
inline InferStatus visit_array(const Value& v, F&& f) {
    if (is_float(v)) return f(std::get<Tensor>(v));
    return f(std::get<DimArray>(v));
}

template <typename T>
inline Array<T>& out_array(std::vector<Value>& out, size_t i) {
    if constexpr (std::is_same_v<T, float>) return out_tensor(out, i);
    else return out_dims(out, i);
}

inline DType dtype_of(const Value& v) { return is_float(v) ? DType::f32 : DType::i64; }

} // namespace zuvo::infer
