/*
 * Gives error codes and reasons their fixed text names, maps a code to a process exit status, and
 * builds EngineError values from system failures. Both factories here end in make(); the two
 * &&-qualified methods then add context to an expiring error and move it on, so calls can be
 * chained.
 */
#include "core/error.h"

#include <cstring>

namespace zuvo {

std::string_view error_code_name(ErrorCode code) {
    switch (code) {
    case ErrorCode::E_IO: return "E_IO";
    case ErrorCode::E_WAV_FORMAT: return "E_WAV_FORMAT";
    case ErrorCode::E_UNSUPPORTED: return "E_UNSUPPORTED";
    case ErrorCode::E_CHANNELS: return "E_CHANNELS";
    case ErrorCode::E_RESAMPLE: return "E_RESAMPLE";
    case ErrorCode::E_CANCELLED: return "E_CANCELLED";
    case ErrorCode::E_INTERVAL: return "E_INTERVAL";
    case ErrorCode::E_SPEC: return "E_SPEC";
    }
    // Only a value outside the enumeration gets here, as every enumerator returns in the switch.
    return "E_IO";
}

std::string_view error_reason_name(ErrorReason reason) {
    switch (reason) {
    case ErrorReason::Read: return "read";
    case ErrorReason::Write: return "write";
    case ErrorReason::NoSpace: return "no_space";
    case ErrorReason::NameTooLong: return "name_too_long";
    case ErrorReason::TooLarge: return "too_large";
    case ErrorReason::TooLong: return "too_long";
    case ErrorReason::OutOfRange: return "out_of_range";
    }
    return "read";
}

int exit_status(ErrorCode code) { return code == ErrorCode::E_CANCELLED ? 130 : 2; }

EngineError EngineError::from_errno(int err) {
    return make(ErrorCode::E_IO, std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")");
}

EngineError EngineError::from_system(const std::error_code& ec) {
    // On POSIX both categories carry errno numbers, so the number is worth showing; for another
    // category only the text is kept.
    if (ec.category() == std::system_category() || ec.category() == std::generic_category())
        return from_errno(ec.value());
    return make(ErrorCode::E_IO, ec.message());
}

EngineError EngineError::about(ErrorReason why, const std::filesystem::path& file) && {
    reason = why;
    path = file.string();
    return std::move(*this);
}

EngineError EngineError::of_track(const std::string& id) && {
    // The first track set wins: an error marked "a" stays "a" when an outer caller adds "b".
    if (!track && code != ErrorCode::E_CANCELLED)
        track = id;
    return std::move(*this);
}

} // namespace zuvo
