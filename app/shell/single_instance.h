// One running ZUVO per session file: a later start hands the files it was
// asked to open to the running process over a local socket and exits.
//
// The socket lives in the user's runtime folder ($XDG_RUNTIME_DIR, private
// to the user) and is named after the support folder, so that processes with
// different support folders (tests, ZUVO_SUPPORT_DIR) never meet.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace zuvo::app {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket path for a support folder.
    static QString socketPathFor(const QString& supportDir);

    // Hands `files` to a running instance; true when it took them (this
    // process should then exit). False when none runs.
    bool forwardToRunning(const QStringList& files, int timeoutMs = 2000) const;

    // Becomes the running instance; a stale socket left by a crash is
    // replaced. False when the socket cannot be made (the start goes on).
    bool listen();

    // The files of a start, as absolute paths: every argument after the
    // program that is not an option and names an existing file.
    static QStringList filesFromArguments(const QStringList& argv);

    static constexpr qint64 kMaxMessageBytes = 1 << 20;

signals:
    void filesOpened(const QStringList& files);

private:
    void onConnection();

    QString path_;
    QLocalServer* server_ = nullptr;
};

} // namespace zuvo::app
