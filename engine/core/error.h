#pragma once
// The engine's one error type. Every fallible operation returns Result<T>;
// the error travels unchanged to the command line, which prints it.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

namespace zuvo {

enum class ErrorCode : std::uint8_t {
    E_IO = 0,
    E_WAV_FORMAT = 1,
    E_UNSUPPORTED = 2,
    E_CHANNELS = 3,
    E_RESAMPLE = 4,
    E_CANCELLED = 5,
    E_INTERVAL = 6,
    E_SPEC = 7,
};

std::string_view error_code_name(ErrorCode code);

// 130 for a cancelled job, 2 for every other failure.
int exit_status(ErrorCode code);

struct EngineError {
    ErrorCode code;
    std::string message;

    static EngineError make(ErrorCode code, std::string_view message) {
        return EngineError{code, std::string(message)};
    }
    // An operating-system failure: the system's description and its number.
    static EngineError from_errno(int err);
    static EngineError from_system(const std::error_code& ec);
    static EngineError cancelled() { return make(ErrorCode::E_CANCELLED, "anulat"); }

    bool operator==(const EngineError&) const = default;
};

// A value or an EngineError. Small on purpose: the engine needs no more.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(EngineError error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const EngineError& error() const& { return std::get<1>(v_); }
    EngineError&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, EngineError> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(EngineError error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const EngineError& error() const& { return error_; }
    EngineError&& error() && { return std::move(error_); }

private:
    EngineError error_{ErrorCode::E_IO, {}};
    bool failed_ = false;
};

using Status = Result<void>;

} // namespace zuvo

// Propagates a failed Result from the enclosing function.
#define ZUVO_TRY(expr)                                   \
    do {                                                 \
        auto&& zuvo_try_result_ = (expr);                \
        if (!zuvo_try_result_.ok())                      \
            return std::move(zuvo_try_result_).error();  \
    } while (0)
