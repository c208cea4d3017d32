/*
 * Turns text keys, language codes and error tokens into the words the user sees. The text tables
 * are merged once, on first use, into a catalogue with one list per language indexed by key; L()
 * then reads from it without searching. Error tokens are mapped to keys and go through the same
 * catalogue. Romanian is the language used when a setting names none.
 */
#include "shell/base/lang.h"

#include <QHash>

#include "shell/base/settings.h"
#include "shell/base/text_format.h"

namespace zuvo::app {

namespace {

// The order in which L() searches the tables.
constexpr std::array kSearchOrder{
    TextTable::strings13, TextTable::strings12, TextTable::strings11, TextTable::strings10,
    TextTable::strings9,  TextTable::strings8,  TextTable::strings7,  TextTable::strings6,
    TextTable::strings5,  TextTable::strings3,  TextTable::strings,   TextTable::strings2,
};

const TextCatalogue& builtIn() {
    static const TextCatalogue catalogue = [] {
        std::array<std::span<const TextRow>, kTextTableCount> ordered;
        // A table's enum value is its index in kTextTables, while its place in `ordered` sets its
        // priority. Places beyond kSearchOrder stay empty spans, which add nothing.
        for (size_t i = 0; i < kSearchOrder.size(); ++i) ordered[i] = kTextTables[size_t(kSearchOrder[i])];
        return TextCatalogue(ordered);
    }();
    return catalogue;
}

bool validKey(K key) { return int(key) >= 0 && int(key) < kKeyCount; }

} // namespace

QString rawValue(Lang lang) {
    switch (lang) {
    case Lang::en:
        return QStringLiteral("en");
    case Lang::es:
        return QStringLiteral("es");
    case Lang::ro:
        break;
    }
    return QStringLiteral("ro");
}

std::optional<Lang> langFromRaw(const QString& raw) { return fromRawValue(kAllLangs, raw); }

Lang langFromSetting(const QString& raw) {
    const auto lang = langFromRaw(raw);
    return lang.value_or(Lang::ro);
}

Lang currentLang(const Settings& settings) { return langFromSetting(settings.text(QStringLiteral("lang"), QString())); }

QString rawValue(K key) {
    // A key outside the name table becomes its number, so the array is not read out of bounds.
    if (!validKey(key)) return QString::number(int(key));
    const std::string_view name = kKeyNames[size_t(key)];
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

std::optional<K> keyFromRaw(const QString& raw) {
    // The reverse table is built from rawValue() on the first call, so both directions use the
    // same names.
    static const QHash<QString, K> byName = [] {
        QHash<QString, K> names;
        for (int i = 0; i < kKeyCount; ++i) names.insert(rawValue(K(i)), K(i));
        return names;
    }();
    const auto it = byName.constFind(raw);
    if (it == byName.constEnd()) return std::nullopt;
    return *it;
}

TextCatalogue::TextCatalogue(std::span<const std::span<const TextRow>> tablesInSearchOrder) {
    for (auto& perLang : texts_) perLang.resize(size_t(kKeyCount));
    for (const auto& table : tablesInSearchOrder) {
        for (const TextRow& row : table) {
            if (!validKey(row.key)) continue;
            for (const Lang lang : kAllLangs) {
                const char16_t* text = row.texts[size_t(lang)];
                QString& slot = texts_[size_t(lang)][size_t(row.key)];
                // The first table with a text wins, for each language separately: a row with only
                // a Romanian text leaves the English slot open to later tables.
                if (text && slot.isNull()) slot = QString::fromUtf16(text);
            }
        }
    }
}

QString TextCatalogue::text(K key, Lang lang) const {
    if (validKey(key)) {
        const QString& found = texts_[size_t(lang)][size_t(key)];
        if (!found.isNull()) return found;
    }
    // A missing text shows as its key in white brackets, without trying another language. The key
    // value -1 gives "⟦-1⟧".
    return QStringLiteral("\u27E6") + rawValue(key) + QStringLiteral("\u27E7");
}

QString L(K key, Lang lang) { return builtIn().text(key, lang); }

QString tr3(Lang lang, const QString& ro, const QString& en, const QString& es) {
    switch (lang) {
    case Lang::en:
        return en;
    case Lang::es:
        return es;
    case Lang::ro:
        break;
    }
    return ro;
}

QString humanError(const ErrorToken& token, Lang lang) {
    const std::optional<ErrorCode> code = token.code();
    if (!code) return L(K::errGeneric, lang);
    switch (*code) {
    case ErrorCode::Missing: {
        const QString detail = token.detail();
        // The detail holds the names of the missing files; "?" fills the message's place when
        // there are none.
        return fillPrintf(L(K::errMissing, lang), {detail.isEmpty() ? QStringLiteral("?") : detail});
    }
    case ErrorCode::IO:
        return L(K::errIO, lang);
    case ErrorCode::WavFormat:
        return L(K::errFormat, lang);
    case ErrorCode::Unsupported:
        return L(K::errUnsupported, lang);
    case ErrorCode::Channels:
        return L(K::errChannels, lang);
    case ErrorCode::Play:
        return L(K::errPlay, lang);
    case ErrorCode::Export:
        return L(K::errExport, lang);
    case ErrorCode::Save:
        return L(K::errSave, lang);
    // These codes share the generic message. With no default label, a compiler that checks enum
    // switches can point out a code added later.
    case ErrorCode::NoEngine:
    case ErrorCode::Unknown:
    case ErrorCode::View:
        break;
    }
    return L(K::errGeneric, lang);
}

} // namespace zuvo::app
