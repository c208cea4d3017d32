#pragma once
// The engine's one error type. Every fallible operation returns Result<T>;
// the error travels unchanged to the command line, which prints it.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "core/basic_result.h"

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
using Result = BasicResult<T, EngineError>;

using Status = Result<void>;

} // namespace zuvo
