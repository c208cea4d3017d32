// Localisation: every text shown to the editor is looked up by key in the
// editor's language (Romanian by default), or given inline in all three
// languages through tr3().
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "shell/core/error_token.h"
#include "shell/core/text_keys.h"
#include "shell/core/text_tables.h"

namespace zuvo::app {

class Settings;

enum class Lang { ro, en, es };
inline constexpr std::array kAllLangs{Lang::ro, Lang::en, Lang::es};

QString rawValue(Lang lang);
// Exactly "ro", "en" or "es".
std::optional<Lang> langFromRaw(const QString& raw);
// The stored "lang" setting: "en" and "es" pick those; anything else,
// or nothing, is Romanian.
Lang langFromSetting(const QString& raw);
Lang currentLang(const Settings& settings);

QString rawValue(K key);
std::optional<K> keyFromRaw(const QString& raw);

// The value in `all` whose rawValue() is exactly `raw`.
template <typename E, std::size_t N>
std::optional<E> fromRawValue(const std::array<E, N>& all, const QString& raw) {
    for (const E value : all)
        if (rawValue(value) == raw) return value;
    return std::nullopt;
}

// Keys looked up in a set of tables, searched in a fixed order; a key that
// no table holds for the language reads "⟦key⟧".
class TextCatalogue {
public:
    explicit TextCatalogue(std::span<const std::span<const TextRow>> tablesInSearchOrder);
    QString text(K key, Lang lang) const;

private:
    std::array<std::vector<QString>, 3> texts_; // by Lang, then by key
};

// The key's text, placeholders unfilled (see fillPrintf and fillTokens).
QString L(K key, Lang lang);

// One of three texts given inline.
QString tr3(Lang lang, const QString& ro, const QString& en, const QString& es);

// The text for the project model's error token: told by the engine's reason
// where the token has one, else by its code; preceded by the track's name
// (its id when the model gave none) when the failure concerns one track. An
// export whose stems render failed ("E_EXPORT|<engine code>") says what that
// render's failure was.
QString humanError(const ErrorToken& token, Lang lang);
// The same, with `general`'s text where the token tells nothing of its own
// (a job that died without a reason, an answer that did not decode).
QString humanError(const ErrorToken& token, Lang lang, K general);

// "3:06:24": a length in samples at the project rate.
QString lengthText(std::uint64_t samples);

} // namespace zuvo::app
