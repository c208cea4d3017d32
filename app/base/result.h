#pragma once
// A value or an error of the layer's own type: the one failure carrier of the
// application, from the players and the extraction up to the shell.
// Header-only, standard library only; the engine has its own (the two
// programs share no code).
//
// The default state: machinery that must make a result before the answer
// exists (QFuture, QCoro::waitFor) default-constructs one. Such a result has
// failed with E's default value, which each error type documents as "no
// answer yet"; a Result<void, E> made by default has succeeded (there is
// nothing to wait for), as `return {};` reads.

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace zuvo::app {

template <typename T, typename E>
class [[nodiscard]] Result {
public:
    Result() requires std::is_default_constructible_v<E> : v_(std::in_place_index<1>) {}
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)) {}

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const E& error() const& { return *error_; }
    E&& error() && { return *std::move(error_); }

private:
    std::optional<E> error_;
};

} // namespace zuvo::app
