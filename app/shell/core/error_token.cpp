/*
 * Converts error tokens to their text and back, and swaps the path in a token's cause. Writing and
 * reading search the same table, so a known code's text reads back as that code. The cause is not
 * part of the text and is lost on that way.
 */
#include "shell/core/error_token.h"

#include <array>
#include <utility>

namespace zuvo::app {

namespace {

constexpr std::array<std::pair<ErrorCode, const char*>, 11> kCodes{{
    {ErrorCode::NoEngine, "missing"},
    {ErrorCode::Unknown, "E_UNKNOWN"},
    {ErrorCode::View, "E_VIEW"},
    {ErrorCode::Missing, "E_MISSING"},
    {ErrorCode::IO, "E_IO"},
    {ErrorCode::WavFormat, "E_WAV_FORMAT"},
    {ErrorCode::Unsupported, "E_UNSUPPORTED"},
    {ErrorCode::Channels, "E_CHANNELS"},
    {ErrorCode::Play, "E_PLAY"},
    {ErrorCode::Export, "E_EXPORT"},
    {ErrorCode::Save, "E_SAVE"},
}};

} // namespace

QString text(ErrorCode code) {
    for (const auto& [c, t] : kCodes)
        if (c == code) return QString::fromLatin1(t);
    return {};
}

std::optional<ErrorCode> errorCodeFromText(const QString& text) {
    for (const auto& [c, t] : kCodes)
        if (text == QLatin1String(t)) return c;
    return std::nullopt;
}

ErrorToken ErrorToken::read(const QString& text) {
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    const QString code = bar < 0 ? text : text.left(bar);
    ErrorToken t;
    t.code_ = errorCodeFromText(code);
    // An unnamed code is kept whole: "E_X|a|b" gives other text "E_X" and detail "a|b".
    if (!t.code_) t.other_ = code;
    // A bar with nothing after it still sets a detail, an empty one, so text() gives the bar back.
    if (bar >= 0) t.detail_ = text.mid(bar + 1);
    return t;
}

ErrorToken withPathShownAs(const ErrorToken& token, const QString& inside, const QString& shown) {
    const QString& path = token.cause().path;
    if (inside.isEmpty() || path.isEmpty()) return token;
    const QString folder = inside.endsWith(QLatin1Char('/')) ? inside.chopped(1) : inside;
    // The added slash keeps siblings out: with `inside` "/a/b", "/a/b/x" matches but "/a/bc" does
    // not.
    if (path != folder && !path.startsWith(folder + QLatin1Char('/'))) return token;
    ErrorCause cause = token.cause();
    cause.path = shown;
    return token.withCause(std::move(cause));
}

QString ErrorToken::text() const { return detail_ ? codeText() + QLatin1Char('|') + *detail_ : codeText(); }

} // namespace zuvo::app
