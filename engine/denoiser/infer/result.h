#pragma once
// The inference library's one error type: a message that says what failed
// and where (operator, node, tensor). The model runner passes it on as text.

#include <string>
#include <utility>
#include <variant>

namespace zuvo::infer {

struct InferError {
    std::string message;
};

template <typename T>
class [[nodiscard]] InferResult {
public:
    InferResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    InferResult(InferError error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const InferError& error() const& { return std::get<1>(v_); }
    InferError&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, InferError> v_;
};

template <>
class [[nodiscard]] InferResult<void> {
public:
    InferResult() = default;
    InferResult(InferError error) : error_(std::move(error)), failed_(true) {}
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const InferError& error() const& { return error_; }
    InferError&& error() && { return std::move(error_); }

private:
    InferError error_;
    bool failed_ = false;
};

using InferStatus = InferResult<void>;

inline InferError fail(std::string message) { return InferError{std::move(message)}; }

} // namespace zuvo::infer

// Propagates a failed InferResult from the enclosing function.
#define INFER_TRY(expr)                                   \
    do {                                                  \
        auto&& infer_try_result_ = (expr);                \
        if (!infer_try_result_.ok())                      \
            return std::move(infer_try_result_).error();  \
    } while (0)
