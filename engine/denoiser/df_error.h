#pragma once
// The denoiser's error type: a text, and the stop for faults that are no
// error of a request (a damaged model carried in the engine, a broken FFT).

#include <string>
#include <string_view>
#include <utility>
#include <variant>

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
class [[nodiscard]] DfResult {
public:
    DfResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    DfResult(DfError error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const DfError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, DfError> v_;
};

// Exit status of an internal stop: neither 2 (a failed job) nor 130 (cancelled).
inline constexpr int kStopExitStatus = 70;

// Writes the text as one plain line on standard error and ends the process
// with kStopExitStatus. No JSON error line is written.
[[noreturn]] void stop(std::string_view text);

} // namespace zuvo::nfilt
