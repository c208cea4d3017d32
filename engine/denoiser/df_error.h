#pragma once
// The denoiser's error type: a text, and the stop for faults that are no
// error of a request (a damaged model carried in the engine, a broken FFT).

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/basic_result.h"

namespace zuvo::nfilt {

struct DfError {
    std::string message;

    // "outer: inner", keeping the underlying reason visible.
    static DfError with_cause(std::string_view outer, std::string_view cause) {
        std::string text(outer);
        if (!cause.empty()) {
            text += ": ";
            text += cause;
        }
        return DfError{std::move(text)};
    }
};

template <typename T>
using DfResult = BasicResult<T, DfError>;

// Exit status of an internal stop: neither 2 (a failed job) nor 130 (cancelled).
inline constexpr int kStopExitStatus = 70;

// Writes the text as one plain line on standard error and ends the process
// with kStopExitStatus. No JSON error line is written.
[[noreturn]] void stop(std::string_view text);

} // namespace zuvo::nfilt
