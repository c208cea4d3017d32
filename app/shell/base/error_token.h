#pragma once
// The application's error tokens: the engine's codes the texts know, and the
// application's own. The model keeps a token as its text; text() is the one
// place each is written.

#include <QString>

namespace zuvo::app {

enum class ErrorToken {
    Unknown,     // "E_UNKNOWN": a failure without an engine code
    View,        // "E_VIEW": an engine answer that does not decode
    Missing,     // "E_MISSING": source files gone; "E_MISSING|<names>"
    IO,          // "E_IO"
    WavFormat,   // "E_WAV_FORMAT"
    Unsupported, // "E_UNSUPPORTED"
    Channels,    // "E_CHANNELS"
    Play,        // "E_PLAY": playback did not start
    Export,      // "E_EXPORT": the mix export failed
    Save,        // "E_SAVE": the session or project could not be written
};

inline QString text(ErrorToken token) {
    switch (token) {
    case ErrorToken::Unknown:
        return QStringLiteral("E_UNKNOWN");
    case ErrorToken::View:
        return QStringLiteral("E_VIEW");
    case ErrorToken::Missing:
        return QStringLiteral("E_MISSING");
    case ErrorToken::IO:
        return QStringLiteral("E_IO");
    case ErrorToken::WavFormat:
        return QStringLiteral("E_WAV_FORMAT");
    case ErrorToken::Unsupported:
        return QStringLiteral("E_UNSUPPORTED");
    case ErrorToken::Channels:
        return QStringLiteral("E_CHANNELS");
    case ErrorToken::Play:
        return QStringLiteral("E_PLAY");
    case ErrorToken::Export:
        return QStringLiteral("E_EXPORT");
    case ErrorToken::Save:
        return QStringLiteral("E_SAVE");
    }
    return QStringLiteral("E_UNKNOWN");
}

} // namespace zuvo::app
