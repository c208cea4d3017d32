#pragma once
// The error token the model shows: a code, optionally with a detail (the
// missing files' names) and what the engine's error line said beside its
// code (the cause). The codes are the engine's that the texts know and the
// application's own; a code the table does not name (another engine code)
// is kept as it came. The code texts are written in one place
// (error_token.cpp); views turn a token into words with humanError().

#include <cstdint>
#include <optional>
#include <utility>

#include <QString>

namespace zuvo::app {

enum class ErrorCode {
    NoEngine,    // "missing": the engine program was not found
    Unknown,     // "E_UNKNOWN": a failure without an engine code
    View,        // "E_VIEW": an engine answer that does not decode
    Missing,     // "E_MISSING": source files gone; "E_MISSING|<names>"
    IO,          // "E_IO"
    WavFormat,   // "E_WAV_FORMAT"
    Unsupported, // "E_UNSUPPORTED"
    Channels,    // "E_CHANNELS"
    Play,        // "E_PLAY": playback did not start
    Export,      // "E_EXPORT": the mix export failed; "E_EXPORT|<engine code>" by its stems render
    Save,        // "E_SAVE": the session or project could not be written
};

QString text(ErrorCode code);

// Why an engine job failed, as its error line tells it beside code and
// message; every field is empty or absent where the line has none.
struct ErrorCause {
    QString reason;    // "read", "write", "no_space", "name_too_long", "too_large", "too_long", "out_of_range"
    QString path;      // the file or folder concerned
    QString track;     // the id of the track concerned
    QString trackName; // its displayed name, given by the model
    std::optional<std::uint64_t> neededBytes;
    std::optional<std::uint64_t> freeBytes;
    std::optional<std::uint64_t> maxSamples;

    bool operator==(const ErrorCause&) const = default;
};
// None for a text that names no code.
std::optional<ErrorCode> errorCodeFromText(const QString& text);

class ErrorToken {
public:
    ErrorToken(ErrorCode code) : code_(code) {}
    ErrorToken(ErrorCode code, QString detail) : code_(code), detail_(std::move(detail)) {}

    // The code before the first "|", the detail everything after it.
    static ErrorToken read(const QString& text);

    // None for a code the table does not name.
    std::optional<ErrorCode> code() const { return code_; }
    QString codeText() const { return code_ ? app::text(*code_) : other_; }
    // Empty when the token has none.
    QString detail() const { return detail_.value_or(QString()); }
    const ErrorCause& cause() const { return cause_; }
    ErrorToken withCause(ErrorCause cause) const {
        ErrorToken t = *this;
        t.cause_ = std::move(cause);
        return t;
    }
    // The token as read: the code, then "|" and the detail if it has one.
    QString text() const;

    friend bool operator==(const ErrorToken&, const ErrorToken&) = default;
    // The token has that code, whatever its detail.
    friend bool operator==(const ErrorToken& t, ErrorCode code) { return t.code_ == code; }

private:
    ErrorToken() = default;

    std::optional<ErrorCode> code_;
    QString other_; // the code read, when it names none
    std::optional<QString> detail_;
    ErrorCause cause_;
};

inline QString text(const ErrorToken& token) { return token.text(); }
// The token with the path of its cause replaced by `shown` when it is the
// folder `inside` or lies in it: a folder of the application's own (a
// render's, an export's staging) told as the one the editor knows.
ErrorToken withPathShownAs(const ErrorToken& token, const QString& inside, const QString& shown);
// For logs: the token's text, or `none` without one.
inline QString textOr(const std::optional<ErrorToken>& token, const QString& none) {
    return token ? token->text() : none;
}

} // namespace zuvo::app
