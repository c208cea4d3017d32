// The update feed: which address is fetched, how its document decodes, and
// how a failed fetch is described.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>

#include "shell/core/lang.h"

namespace zuvo::app {

// The decoded feed document. The maps go from platform ("mac") to value.
struct UpdateInfo {
    std::optional<QString> version;
    std::optional<QString> appVersion;
    std::optional<QString> changes;
    std::map<QString, QString> downloadURL;
    std::map<QString, QString> sha256;
    bool mandatory = false;

    // appVersion, else version, else "0.0.0".
    QString offeredVersion() const;
    std::optional<QString> macDownload() const;
    std::optional<QString> macSha256() const;
};

// Nothing when the body is not a feed document, or when its offered version
// could not safely name a file (over 32 characters, or other characters
// than letters, digits, ".", "+" and "-").
std::optional<UpdateInfo> decodeFeed(const QByteArray& body);

struct FetchError {
    enum class Kind { network, badStatus, decode };
    Kind kind = Kind::decode;
    int status = 0;      // badStatus
    QString networkText; // network: the transport's own text

    QString describe(Lang lang) const;
    bool operator==(const FetchError&) const = default;
};

// https://<feed host>/zuvo/update.json
QUrl publicFeedUrl();

// The address to fetch: the ZUVO_UPDATE_URL value when the variable is set
// (even empty), else the "ZUVO.updateURL" setting; a candidate counts only
// when it is plain http on exactly "127.0.0.1" or "localhost", otherwise
// the public feed is used.
QUrl chooseFeedUrl(const std::optional<QString>& environmentValue, const std::optional<QString>& setting);
bool acceptsFeedOverride(const QString& candidate);

// `url` with its whole query replaced by t=<seconds since 1970>.
QUrl feedRequestUrl(const QUrl& url, qint64 secondsSinceEpoch);

} // namespace zuvo::app
