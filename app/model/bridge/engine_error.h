#pragma once
// The error of every engine job and the result type of the bridge.
//
// `failed` carries an engine error code or the application's "E_UNKNOWN" and
// "E_VIEW", with what the engine's error line said beside its code (the
// cause); `missing` means no engine program; `cancelled` a job stopped
// through EngineJob::cancel(). `file` is a request, report or peak table that
// could not be written, read or decoded, with the reason as text.

#include <utility>

#include <QString>

#include "base/result.h"
#include "shell/core/error_token.h"

namespace zuvo::app {

class EngineError {
public:
    enum class Kind { Failed, Missing, Cancelled, File };

    static EngineError failed(const QString& code, ErrorCause cause = {}) {
        EngineError e(Kind::Failed, code);
        e.cause_ = std::move(cause);
        return e;
    }
    static EngineError missing() { return {Kind::Missing, {}}; }
    static EngineError cancelled() { return {Kind::Cancelled, {}}; }
    static EngineError file(const QString& reason) { return {Kind::File, reason}; }
    // No answer yet: the default of an awaited result, failed("E_UNKNOWN").
    EngineError() : EngineError(Kind::Failed, zuvo::app::text(ErrorCode::Unknown)) {}

    Kind kind() const { return kind_; }
    // The error code of `failed`, the reason of `file`, else empty.
    const QString& detail() const { return detail_; }
    const ErrorCause& cause() const { return cause_; }
    // The token a failure shows: its code with its cause.
    ErrorToken token() const { return ErrorToken::read(detail_).withCause(cause_); }
    // For logs: "failed(E_IO)", "missing", "cancelled", "file: <reason>".
    QString text() const;

    bool operator==(const EngineError&) const = default;

private:
    EngineError(Kind kind, QString detail) : kind_(kind), detail_(std::move(detail)) {}
    Kind kind_;
    QString detail_;
    ErrorCause cause_;
};

// A value or an EngineError.
template <typename T>
using EngineResult = Result<T, EngineError>;

struct Done {
    bool operator==(const Done&) const = default;
};
using EngineStatus = EngineResult<Done>;

inline QString EngineError::text() const {
    switch (kind_) {
    case Kind::Failed:
        return "failed(" + detail_ + ")";
    case Kind::Missing:
        return "missing";
    case Kind::Cancelled:
        return "cancelled";
    case Kind::File:
        return "file: " + detail_;
    }
    return {};
}

} // namespace zuvo::app
