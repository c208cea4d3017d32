/*
 * Turns keys, stored settings and error tokens into text in one of three languages. The built-in
 * tables are merged into one catalogue at the first lookup, and L() reads from it from then on.
 * humanError() goes from the particular to the general: causeText() tries the reason, ownText()
 * falls back on the token's code, and a general text stands in where both give none, with
 * ofTrack() putting the track in front. An export's token is unwrapped first, so that its text can
 * tell what the export met.
 */
#include "shell/core/lang.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>

#include "shell/core/number_text.h"
#include "shell/core/settings.h"
#include "shell/core/text_format.h"

namespace zuvo::app {

namespace {

// The order in which L() searches the tables.
constexpr std::array kSearchOrder{
    TextTable::strings13, TextTable::strings12, TextTable::strings11, TextTable::strings10,
    TextTable::strings9,  TextTable::strings8,  TextTable::strings7,  TextTable::strings6,
    TextTable::strings5,  TextTable::strings3,  TextTable::strings,   TextTable::strings2,
};

// Built once, at the first call; later calls share it. kSearchOrder decides which table wins when
// several hold the same key, so moving an entry there can change the text shown.
const TextCatalogue& builtIn() {
    static const TextCatalogue catalogue = [] {
        std::array<std::span<const TextRow>, kTextTableCount> ordered;
        for (size_t i = 0; i < kSearchOrder.size(); ++i) ordered[i] = kTextTables[size_t(kSearchOrder[i])];
        return TextCatalogue(ordered);
    }();
    return catalogue;
}

// A K can be cast from any int, so this check comes before a key is used as an index.
bool validKey(K key) { return int(key) >= 0 && int(key) < kKeyCount; }

} // namespace

// Romanian stands after the switch, so a value outside the enum reads "ro" too.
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

// The comparison is exact: "EN" gives none, which langFromSetting() turns into Romanian.
std::optional<Lang> langFromRaw(const QString& raw) { return fromRawValue(kAllLangs, raw); }

Lang langFromSetting(const QString& raw) {
    const auto lang = langFromRaw(raw);
    return lang.value_or(Lang::ro);
}

Lang currentLang(const Settings& settings) { return langFromSetting(settings.text(QStringLiteral("lang"), QString())); }

// A key out of range gives its number, so a lookup that fails still shows which key was asked for.
QString rawValue(K key) {
    if (!validKey(key)) return QString::number(int(key));
    const std::string_view name = kKeyNames[size_t(key)];
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// The reverse of rawValue(K), filled from it at the first call. The number that rawValue() gives
// for a key out of range is not among the names put in.
std::optional<K> keyFromRaw(const QString& raw) {
    static const QHash<QString, K> byName = [] {
        QHash<QString, K> names;
        for (int i = 0; i < kKeyCount; ++i) names.insert(rawValue(K(i)), K(i));
        return names;
    }();
    const auto it = byName.constFind(raw);
    if (it == byName.constEnd()) return std::nullopt;
    return *it;
}

// Each language of a key is filled on its own: the first table with a text for it wins, and a null
// text leaves the slot open for a later table. A row without Spanish can thus get its Spanish from
// a table further on, while its Romanian stays.
TextCatalogue::TextCatalogue(std::span<const std::span<const TextRow>> tablesInSearchOrder) {
    for (auto& perLang : texts_) perLang.resize(size_t(kKeyCount));
    for (const auto& table : tablesInSearchOrder) {
        for (const TextRow& row : table) {
            if (!validKey(row.key)) continue;
            for (const Lang lang : kAllLangs) {
                // The value of Lang is the index both here and in texts_, so a row must hold its
                // texts in the order ro, en, es.
                const char16_t* text = row.texts[size_t(lang)];
                QString& slot = texts_[size_t(lang)][size_t(row.key)];
                if (text && slot.isNull()) slot = QString::fromUtf16(text);
            }
        }
    }
}

// A null slot means that no table had the text; the marked key is returned in its place, so the
// gap can be seen and the result is not blank.
QString TextCatalogue::text(K key, Lang lang) const {
    if (validKey(key)) {
        const QString& found = texts_[size_t(lang)][size_t(key)];
        if (!found.isNull()) return found;
    }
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

namespace {

// "350 MB", "1.2 GB" (decimal units, the window's number format).
QString sizeText(std::uint64_t bytes, Lang lang) {
    constexpr double kMB = 1e6, kGB = 1e9;
    // From 1e9 bytes on the size is told in GB with one decimal. Below that it is rounded to whole
    // MB, but not under 1: 400,000 bytes round to 0 and are shown as 1 MB.
    if (bytes >= 1e9) return numberText(double(bytes) / kGB, 1, lang) + QStringLiteral(" GB");
    return numberText(std::max(1.0, std::round(double(bytes) / kMB)), 0, lang) + QStringLiteral(" MB");
}

// A file's name, its middle left out when it is long.
QString shortName(const QString& path) {
    // The cut name fills the limit exactly: 39 characters from the start, the ellipsis and the
    // last 20, which keep the extension in sight.
    constexpr qsizetype kMost = 60;
    const QString name = QFileInfo(path).fileName();
    if (name.size() <= kMost) return name;
    return name.left(kMost - 21) + QStringLiteral("…") + name.right(20);
}

// None means that the reason is unknown or lacks the figure its text needs; the caller then goes
// by the code or a general text.
std::optional<QString> causeText(const ErrorCode code, const ErrorCause& cause, Lang lang) {
    const QString& why = cause.reason;
    if (why == QLatin1String("read")) return L(K::errIO, lang);
    if (why == QLatin1String("write")) return fillPrintf(L(K::errWrite, lang), {cause.path});
    if (why == QLatin1String("no_space")) {
        // The fuller text needs both byte counts; with either one absent only the path is told.
        if (!cause.neededBytes || !cause.freeBytes) return fillPrintf(L(K::errDiskFull, lang), {cause.path});
        return fillPrintf(L(K::errNoSpace, lang),
                          {cause.path, sizeText(*cause.neededBytes, lang), sizeText(*cause.freeBytes, lang)});
    }
    if (why == QLatin1String("name_too_long")) return fillPrintf(L(K::errNameTooLong, lang), {shortName(cause.path)});
    if (why == QLatin1String("too_large") && cause.maxSamples)
        return fillPrintf(L(K::errTooLarge, lang), {lengthText(*cause.maxSamples)});
    if (why == QLatin1String("too_long")) {
        // The same reason has two meanings: under the IO code it concerns a file, which is named;
        // under any other code it concerns a length, told by its limit.
        if (code == ErrorCode::IO) return fillPrintf(L(K::errFileTooLong, lang), {shortName(cause.path)});
        if (cause.maxSamples) return fillPrintf(L(K::errTooLong, lang), {lengthText(*cause.maxSamples)});
    }
    if (why == QLatin1String("out_of_range")) return L(K::errOutOfRange, lang);
    return std::nullopt;
}

// The text of what the token tells; none where only a general text fits.
std::optional<QString> ownText(const ErrorToken& token, Lang lang) {
    // The reason is tried before the code, since it says more; Unknown merely stands in for a code
    // the table does not name.
    const std::optional<ErrorCode> code = token.code();
    // An engine code the table does not name may still say why.
    if (const auto text = causeText(code.value_or(ErrorCode::Unknown), token.cause(), lang)) return text;
    if (!code) return std::nullopt;
    switch (*code) {
    case ErrorCode::Missing: {
        const QString detail = token.detail();
        return fillPrintf(L(K::errMissing, lang), {detail.isEmpty() ? QStringLiteral("?") : detail});
    }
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
    case ErrorCode::IO: // without a reason: not known to be a source
    case ErrorCode::NoEngine:
    case ErrorCode::Unknown:
    case ErrorCode::View:
        break;
    }
    return std::nullopt;
}

// The text preceded by the name of the track the cause names, if any.
QString ofTrack(const ErrorCause& cause, const QString& text, Lang lang) {
    // The id serves when the cause has no name; with neither, the text is returned as it came.
    const QString& track = cause.trackName.isEmpty() ? cause.track : cause.trackName;
    if (track.isEmpty()) return text;
    return fillPrintf(L(K::errOfTrack, lang), {track, text});
}

} // namespace

QString lengthText(std::uint64_t samples) {
    // Whole seconds at 48,000 samples each, the rest dropped: 536,832,000 samples are 11,184
    // seconds, shown as 3:06:24. Hours are not padded and may pass 24.
    const std::uint64_t seconds = samples / 48000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString humanError(const ErrorToken& token, Lang lang) { return humanError(token, lang, K::errGeneric); }

QString humanError(const ErrorToken& token, Lang lang, K general) {
    if (token == ErrorCode::Export) {
        // Told by what the export met (its stems render's engine code, or
        // its own copies and moves) when that says what happened.
        const ErrorToken met =
            token.detail().isEmpty() ? token : ErrorToken::read(token.detail()).withCause(token.cause());
        // When the detail was read as a token of its own, it carries the outer token's cause, so
        // the reason, the track and the byte counts are still at hand here.
        const ErrorCause& cause = met.cause();
        std::optional<QString> why;
        if (cause.reason == QLatin1String("no_space") && cause.neededBytes && cause.freeBytes)
            why = fillPrintf(L(K::errExportNoSpace, lang),
                             {cause.path, sizeText(*cause.neededBytes, lang), sizeText(*cause.freeBytes, lang)});
        else if (!token.detail().isEmpty()) why = ownText(met, lang);
        else why = causeText(ErrorCode::Export, cause, lang);
        // Nothing specific is known, so the plain export text is used; `general` plays no part for
        // an export.
        if (!why) return L(K::errExport, lang);
        return fillPrintf(L(K::errExportCause, lang), {ofTrack(cause, *why, lang)});
    }
    // The track is put in front of the general text as well, so the failure can still be placed.
    return ofTrack(token.cause(), ownText(token, lang).value_or(L(general, lang)), lang);
}

} // namespace zuvo::app
