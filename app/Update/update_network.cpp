/*
 * Runs an update's two HTTP GETs through one shared manager: a feed read whole into memory and
 * decoded, and a package written to disk as its bytes arrive. Both functions return at once and
 * report later through `done`. The download's handlers share the open file, a refused-redirect
 * flag and a write-error text, and the handler for finished() turns these and the reply's state
 * into one result. Since abort() also ends in finished(), a handler records its reason before it
 * aborts.
 */
#include "Update/update_network.h"

#include <QDateTime>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace zuvo::app {

namespace {

// One manager, on the main thread, gone with the application object.
QNetworkAccessManager& manager() {
    // The application object owns the manager and deletes it; the QPointer then turns null, so a
    // later call makes a new one instead of returning a dangling reference.
    static QPointer<QNetworkAccessManager> one;
    if (!one) one = new QNetworkAccessManager(QCoreApplication::instance());
    return *one;
}

// Empty when no HTTP response arrived, as after a refused connection; callers must not read that
// as a status.
std::optional<int> httpStatus(const QNetworkReply* reply) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return std::nullopt;
    return status.toInt();
}

bool success(int status) { return status >= 200 && status <= 299; }

} // namespace

void fetchFeed(const QUrl& feed, std::function<void(FeedResult)> done, std::chrono::milliseconds timeout) {
    QNetworkRequest request(feedRequestUrl(feed, QDateTime::currentSecsSinceEpoch()));
    request.setTransferTimeout(int(timeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Cache-Control", "no-cache");
    QNetworkReply* reply = manager().get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        reply->deleteLater();
        const std::optional<int> status = httpStatus(reply);
        // The status comes first because Qt also sets an error for HTTP failures: a 404 gives
        // badStatus with 404, while a failed host lookup has no status and gives the transport's
        // text.
        if (status && !success(*status)) return done(FetchError{FetchError::Kind::badStatus, *status, {}});
        if (reply->error() != QNetworkReply::NoError)
            return done(FetchError{FetchError::Kind::network, 0, reply->errorString()});
        if (auto info = decodeFeed(reply->readAll())) return done(std::move(*info));
        done(FetchError{FetchError::Kind::decode, 0, {}});
    });
}

void downloadPackage(const QUrl& url, const QString& dest, std::function<void(DownloadStatus)> done,
                     std::chrono::milliseconds idleTimeout) {
    auto file = std::make_shared<QFile>(dest);
    // NewOnly makes the open fail when `dest` exists, and this path returns before any remove(),
    // so an existing file is neither overwritten nor deleted.
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        const QString text = dest + QStringLiteral(": ") + file->errorString();
        // Queued, so `done` runs after this function has returned, as it does for a network
        // outcome.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, text] { done(UpdateError(UpdateError::Kind::system, text)); },
            Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(int(idleTimeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply* reply = manager().get(request);
    auto refusedRedirect = std::make_shared<bool>(false);
    auto writeError = std::make_shared<QString>();

    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, refusedRedirect](const QUrl& to) {
        if (UpdateVerifier::acceptsDownloadURL(to)) return reply->redirectAllowed();
        *refusedRedirect = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, file, writeError] {
        const std::optional<int> status = httpStatus(reply);
        // Drained before the checks, so the body of an error page is dropped rather than written
        // to the package file.
        const QByteArray bytes = reply->readAll();
        if (!status || !success(*status) || !writeError->isEmpty()) return;
        if (file->write(bytes) != bytes.size()) {
            *writeError = file->fileName() + QStringLiteral(": ") + file->errorString();
            reply->abort();
        }
    });
    QObject::connect(
        reply, &QNetworkReply::finished, reply, [reply, file, refusedRedirect, writeError, done = std::move(done)] {
            reply->deleteLater();
            if (reply->bytesAvailable() > 0 && httpStatus(reply) && success(*httpStatus(reply)) &&
                writeError->isEmpty()) {
                const QByteArray rest = reply->readAll();
                if (file->write(rest) != rest.size())
                    *writeError = file->fileName() + QStringLiteral(": ") + file->errorString();
            }
            // QFile buffers writes, so a full disk may show only here; the first write error is
            // kept.
            if (!file->flush() && writeError->isEmpty())
                *writeError = file->fileName() + QStringLiteral(": ") + file->errorString();
            file->close();

            std::optional<UpdateError> error; // the first cause found
            const std::optional<int> status = httpStatus(reply);
            // The order matters: abort() leaves a cancellation error in the reply, so the two
            // recorded reasons are tested before it, and the status before Qt's own error so that
            // a 404 reads "HTTP 404".
            if (*refusedRedirect)
                error = UpdateError(UpdateVerifier::Failure{.kind = UpdateVerifier::Kind::manifestBadURL});
            else if (!writeError->isEmpty()) error = UpdateError(UpdateError::Kind::system, *writeError);
            else if (status && !success(*status)) {
                error =
                    UpdateError(UpdateError::Kind::downloadFailed, QStringLiteral("HTTP ") + QString::number(*status));
                error->httpStatus = *status;
            } else if (reply->error() != QNetworkReply::NoError)
                error = UpdateError(UpdateError::Kind::downloadFailed, reply->errorString());
            else if (!status) error = UpdateError(UpdateError::Kind::downloadFailed, QStringLiteral("HTTP -1"));
            if (!error) return done({});
            file->remove();
            done(std::move(*error));
        });
}

} // namespace zuvo::app
