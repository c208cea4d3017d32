/*
 * Decodes the feed's JSON into an UpdateInfo and settles which address it is fetched from.
 * Decoding is strict about the version, the change text and the mandatory mark, where a wrong type
 * rejects the whole document, and lenient about the checksum and download maps, which just come
 * out empty. An override of the address is taken if it points at this machine over plain http;
 * otherwise the public feed is used.
 */
#include "Update/update_feed.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include "Update/maint_lang.h"
#include "Update/update_constants.h"
#include "base/result.h"

namespace zuvo::app {

namespace {

using nlohmann::json;

constexpr qsizetype kMaxVersionChars = 32;

QString textOf(const json& value) {
    // Throws on any other type, so callers check is_string() first.
    const auto& s = value.get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

struct Undecodable {};

// A missing key or null is nothing; another type than text is undecodable.
Result<std::optional<QString>, Undecodable> optionalText(const json& doc, const char* key) {
    const auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) return std::optional<QString>();
    if (!it->is_string()) return Undecodable{};
    return std::optional<QString>(textOf(*it));
}

// An object of texts taken whole, or one text for "mac"; anything else is
// an empty map, never an error.
std::map<QString, QString> platformMap(const json& doc, const char* key) {
    const auto it = doc.find(key);
    if (it == doc.end()) return {};
    if (it->is_string()) return {{QStringLiteral("mac"), textOf(*it)}};
    if (!it->is_object()) return {};
    std::map<QString, QString> out;
    for (const auto& [name, value] : it->items()) {
        // One value that is not text empties the whole map, so a half-read map is never used.
        if (!value.is_string()) return {};
        out[QString::fromStdString(name)] = textOf(value);
    }
    return out;
}

// Allows up to 32 ASCII letters, digits, dots, pluses and hyphens: "0.7.0+b1" passes, while a
// slash or a space fails.
bool safeVersion(const QString& version) {
    if (version.size() > kMaxVersionChars) return false;
    for (const QChar c : version) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                        (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                        c == QLatin1Char('+') || c == QLatin1Char('-');
        if (!ok) return false;
    }
    return true;
}

std::optional<QString> entry(const std::map<QString, QString>& map, const char* key) {
    const auto it = map.find(QLatin1String(key));
    if (it == map.end()) return std::nullopt;
    return it->second;
}

} // namespace

QString UpdateInfo::offeredVersion() const {
    if (appVersion) return *appVersion;
    if (version) return *version;
    return QStringLiteral("0.0.0");
}

std::optional<QString> UpdateInfo::macDownload() const { return entry(downloadURL, "mac"); }
std::optional<QString> UpdateInfo::macSha256() const { return entry(sha256, "mac"); }

std::optional<UpdateInfo> decodeFeed(const QByteArray& body) {
    // The last argument turns exceptions off; broken JSON comes back as a discarded value, tested
    // next.
    const json doc = json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto version = optionalText(doc, "version");
    const auto appVersion = optionalText(doc, "app_version");
    const auto changes = optionalText(doc, "changes");
    if (!version || !appVersion || !changes) return std::nullopt;
    UpdateInfo info;
    info.version = *version;
    info.appVersion = *appVersion;
    info.changes = *changes;
    if (const auto it = doc.find("mandatory"); it != doc.end() && !it->is_null()) {
        if (!it->is_boolean()) return std::nullopt;
        info.mandatory = it->get<bool>();
    }
    info.sha256 = platformMap(doc, "sha256");
    info.downloadURL = platformMap(doc, "download_url");
    // Checks the version that will be offered, which is app_version when the feed has both.
    if (!safeVersion(info.offeredVersion())) return std::nullopt;
    return info;
}

QString FetchError::describe(Lang lang) const {
    switch (kind) {
    case Kind::network:
        return networkText;
    case Kind::badStatus:
        return QStringLiteral("HTTP ") + QString::number(status);
    case Kind::decode:
        break;
    }
    return Text3{"informațiile despre versiune sunt ilizibile", "the version information is unreadable",
                 "la información de versión es ilegible"}
        .in(lang);
}

QUrl publicFeedUrl() {
    static const QUrl url(QStringLiteral("https://") + QLatin1String(update::kFeedHost) +
                          QLatin1String(update::kFeedPath));
    return url;
}

bool acceptsFeedOverride(const QString& candidate) {
    const QUrl url(candidate, QUrl::StrictMode);
    if (!url.isValid() || !candidate.startsWith(QLatin1String("http://"))) return false;
    // The host as written: QUrl lower-cases it, the rule wants it exact.
    QString authority = candidate.mid(7);
    const qsizetype end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0) authority.truncate(end);
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) authority.remove(0, at + 1);
    QString host = authority;
    // Cuts the port, so "localhost:8123" is compared as "localhost".
    if (const qsizetype colon = host.lastIndexOf(QLatin1Char(':')); colon >= 0) host.truncate(colon);
    const bool exact = host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost");
    // Both readings must agree: the host cut out by hand and the one QUrl will connect to.
    // "LOCALHOST" already fails the exact comparison.
    return exact && url.scheme() == QLatin1String("http") && url.host() == host;
}

QUrl chooseFeedUrl(const std::optional<QString>& environmentValue, const std::optional<QString>& setting) {
    // An environment value hides the setting even when it is then refused; the result is the
    // public feed, not the setting.
    const std::optional<QString> candidate = environmentValue ? environmentValue : setting;
    if (candidate && acceptsFeedOverride(*candidate)) return QUrl(*candidate, QUrl::StrictMode);
    return publicFeedUrl();
}

QUrl feedRequestUrl(const QUrl& url, qint64 secondsSinceEpoch) {
    QUrl out = url;
    // Replaces any query the address had. The changing number makes the address differ from one
    // second to the next, so a cached answer does not match it.
    out.setQuery(QStringLiteral("t=") + QString::number(secondsSinceEpoch));
    return out;
}

} // namespace zuvo::app
