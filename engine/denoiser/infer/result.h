#pragma once
// The inference library's one error type: a message that says what failed
// and where (operator, node, tensor). The model runner passes it on as text.

#include <string>
#include <utility>
#include <variant>

#include "core/basic_result.h"

namespace zuvo::infer {

struct InferError {
    std::string message;
};

template <typename T>
using InferResult = BasicResult<T, InferError>;

using InferStatus = InferResult<void>;

inline InferError fail(std::string message) { return InferError{std::move(message)}; }

} // namespace zuvo::infer
