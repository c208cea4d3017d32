#pragma once
// A value or an error of the layer's own type. Header-only, so that every
// layer of the engine (the denoiser too, which links nothing of the core)
// shares one shape of result while keeping its own error type.

#include <utility>
#include <variant>

namespace zuvo {

template <typename T, typename E>
class [[nodiscard]] BasicResult {
public:
    BasicResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    BasicResult(E error) : v_(std::in_place_index<1>, std::move(error)) {}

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

    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

template <typename E>
class [[nodiscard]] BasicResult<void, E> {
public:
    BasicResult() = default;
    BasicResult(E error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

private:
    E error_{};
    bool failed_ = false;
};

} // namespace zuvo

// Propagates a failed result from the enclosing function.
#define ZUVO_TRY(expr)                                   \
    do {                                                 \
        auto&& zuvo_try_result_ = (expr);                \
        if (!zuvo_try_result_.ok())                      \
            return std::move(zuvo_try_result_).error();  \
    } while (0)
