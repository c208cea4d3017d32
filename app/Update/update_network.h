// The update's two requests over QNetworkAccessManager: the feed and the
// package download. Both start on the main thread and answer there; work
// on another thread waits for them with onMainThread().
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include "Update/update_error.h"
#include "Update/update_feed.h"
#include "base/result.h"

namespace zuvo::app {

using FeedResult = Result<UpdateInfo, FetchError>;

inline constexpr std::chrono::milliseconds kFeedTimeout = std::chrono::seconds(60);
// Abort a download when no byte arrived for this long.
inline constexpr std::chrono::milliseconds kDownloadIdleTimeout = std::chrono::seconds(60);

// GET of `feed` with its query replaced by t=<now>, no cache, "Cache-Control:
// no-cache", a transfer time-out; `done` runs once on the main thread.
void fetchFeed(const QUrl& feed, std::function<void(FeedResult)> done,
               std::chrono::milliseconds timeout = kFeedTimeout);

// Downloads `url` into the new file `dest`. Redirects count only to accepted
// download addresses. `done` runs once on the main thread with the outcome;
// on failure the file is gone.
using DownloadStatus = Result<void, UpdateError>;
void downloadPackage(const QUrl& url, const QString& dest, std::function<void(DownloadStatus)> done,
                     std::chrono::milliseconds idleTimeout = kDownloadIdleTimeout);

// From another thread: runs `start` on the main thread's event loop and
// waits for the value it hands to its callback. Never call it on the main
// thread. Throws std::future_error when the main loop dropped the work.
template <typename T>
T onMainThread(std::function<void(std::function<void(T)>)> start) {
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> answer = promise->get_future();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [start = std::move(start), promise] { start([promise](T value) { promise->set_value(std::move(value)); }); },
        Qt::QueuedConnection);
    return answer.get();
}

} // namespace zuvo::app
