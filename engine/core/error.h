#pragma once
// The engine's one error type. Every fallible operation returns Result<T>;
// the error travels unchanged to the command line, which prints it.

#include <cstdint>
#include <filesystem>
#include <optional>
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

// Why a job failed, for callers that tell failures of one code apart.
enum class ErrorReason : std::uint8_t {
    Read,        // "read": a source audio file could not be read
    Write,       // "write": an output could not be written
    NoSpace,     // "no_space": the disk has too little free space
    NameTooLong, // "name_too_long": a file name the file system refuses as too long
    TooLarge,    // "too_large": a WAV file would pass its 4 GiB limit
    TooLong,     // "too_long": audio too long to be held in memory
    OutOfRange,  // "out_of_range": a position outside the 64-bit timeline
};

std::string_view error_reason_name(ErrorReason reason);

// 130 for a cancelled job, 2 for every other failure.
int exit_status(ErrorCode code);

struct EngineError {
    ErrorCode code;
    std::string message;
    // Beside code and message, where they apply: the reason, the file or
    // folder concerned, the track's id, and the figures of a limit.
    std::optional<ErrorReason> reason = std::nullopt;
    std::optional<std::string> path = std::nullopt;
    std::optional<std::string> track = std::nullopt;
    std::optional<std::uint64_t> needed_bytes = std::nullopt;
    std::optional<std::uint64_t> free_bytes = std::nullopt;
    std::optional<std::uint64_t> max_samples = std::nullopt;

    static EngineError make(ErrorCode code, std::string_view message) {
        return EngineError{code, std::string(message)};
    }
    // An operating-system failure: the system's description and its number.
    static EngineError from_errno(int err);
    static EngineError from_system(const std::error_code& ec);
    static EngineError cancelled() { return make(ErrorCode::E_CANCELLED, "anulat"); }

    // The error with its reason and the path it concerns.
    EngineError about(ErrorReason why, const std::filesystem::path& file) &&;
    // The error with the track it concerns, unless it has one already or is
    // a cancellation.
    EngineError of_track(const std::string& id) &&;

    bool operator==(const EngineError&) const = default;
};

// A value or an EngineError. Small on purpose: the engine needs no more.
template <typename T>
using Result = BasicResult<T, EngineError>;

using Status = Result<void>;

} // namespace zuvo
