// One process owns the support folder and its session: it holds the folder's
// owner lock for its life and listens on a local socket; a later start hands
// the files it was asked to open to that process and exits, however long the
// owner takes to answer. A lock left by a killed owner is free at once.
//
// The socket lives in the user's runtime folder ($XDG_RUNTIME_DIR, private
// to the user) and is named after the support folder, so that processes with
// different support folders (tests, ZUVO_SUPPORT_DIR) never meet.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QLocalServer;

namespace zuvo::app {

class FileLock;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket path for a support folder.
    static QString socketPathFor(const QString& supportDir);
    // The owner lock's file in a support folder.
    static QString lockPathFor(const QString& supportDir);

    struct Pacing {
        int retryMs = 250;        // between attempts while the owner does not answer
        int noticeAfterMs = 2000; // before `busy` is called
    };

    // Takes `owner`, or hands `files` to the process that holds it. Nothing
    // when the owner took them all (this process should then exit);
    // otherwise this process is the owner (`owner.held()`, or false when the
    // lock cannot be used at all) and the files are the ones it must open
    // itself: all of them, or those an owner that died meanwhile did not
    // take. While the owner lives but does not answer (busy, paused, not yet
    // listening) it keeps trying, calling `busy` once after
    // `pacing.noticeAfterMs`; it never gives up.
    std::optional<QStringList> claim(FileLock& owner, const QStringList& files, const Pacing& pacing,
                                     const std::function<void()>& busy) const;

    // Hands `files` to a running instance; true when it took them. For
    // starts that cannot use the owner lock.
    bool forwardToRunning(const QStringList& files, int timeoutMs = 2000) const;

    // Becomes the running instance; a stale socket left by a crash is
    // replaced. False when the socket cannot be made (the start goes on).
    bool listen();

    // The files of a start, as absolute paths: every argument after the
    // program that is not an option and names an existing file, or that was
    // not UTF-8 text (the import refuses it with a notice).
    static QStringList filesFromArguments(const QStringList& argv);

    static constexpr qint64 kMaxMessageBytes = 1 << 20;

    // The messages that carry `files`, each within kMaxMessageBytes, with
    // the number of files in each.
    static QList<std::pair<QByteArray, qsizetype>> messagesFor(const QStringList& files);

signals:
    void filesOpened(const QStringList& files);

private:
    void onConnection();

    QString path_;
    QLocalServer* server_ = nullptr;
};

} // namespace zuvo::app
