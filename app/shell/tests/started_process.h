// ZUVO started as a process by the tests: its environment in a home of its
// own, as another user where root can make one, and waits on what it does
// and logs.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <optional>

#include "shell/tests/another_user.h"

namespace zuvo::app::test {

struct Started {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString program = QStringLiteral(ZUVO_BINARY);
    // Set: ZUVO runs as that user, the home given to it at each start.
    std::optional<test::AnotherUser> user;
    std::unique_ptr<test::RunnableCopy> copy;

    Started() {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        env.insert(QStringLiteral("ZUVO_SUPPORT_DIR"), home.filePath(QStringLiteral("support")));
        env.insert(QStringLiteral("ZUVO_LOG_FILE"), home.filePath(QStringLiteral("ZUVO.log")));
        env.insert(QStringLiteral("ZUVO_NO_RESTORE"), QString());
        env.insert(QStringLiteral("TMPDIR"), home.path());
    }

    // ZUVO runs as another user from now on, where this process is root;
    // false where it cannot (`skip` says why) or need not.
    bool asAnotherUser(QString& skip) {
        user = test::AnotherUser::forRoot(skip);
        if (!user) return false;
        copy = std::make_unique<test::RunnableCopy>(program);
        if (copy->path().isEmpty()) {
            skip = QStringLiteral("no copy of ZUVO for another user");
            user.reset();
            return false;
        }
        return true;
    }

    // Starts ZUVO, or `other` (another version's).
    void start(QProcess& p, const QStringList& args, const QString& other = {}) const {
        p.setProcessEnvironment(env);
        if (user) {
            ASSERT_TRUE(user->give(home.path()));
            const auto [setpriv, line] = user->command(copy->path(), args);
            p.start(setpriv, line);
        } else {
            p.start(other.isEmpty() ? program : other, args);
        }
        ASSERT_TRUE(p.waitForStarted());
    }

    QString log() const {
        QFile f(home.filePath(QStringLiteral("ZUVO.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// Still running after a while: the graphical start went on.
inline void expectWindowStart(QProcess& p) {
    EXPECT_FALSE(p.waitForFinished(1500)) << p.readAllStandardOutput().constData();
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
}

inline void stop(QProcess& p) {
    p.terminate();
    if (!p.waitForFinished(5000)) p.kill();
    p.waitForFinished();
}

// Waits up to `ms` for a later start to end by itself with status 0, as one
// that handed its files over does; stops it when it does not.
inline void expectHandedOver(QProcess& p, int ms = 10000) {
    const bool ended = p.waitForFinished(ms);
    if (!ended) stop(p);
    EXPECT_TRUE(ended) << "the start waited for an owner it could not reach";
    EXPECT_EQ(p.exitCode(), 0);
}

// Waits up to 20 s for the log to hold `text`, turning the event loop.
inline bool waitForLog(const Started& s, const QString& text) {
    for (int i = 0; i < 200 && !s.log().contains(text); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(100);
    }
    return s.log().contains(text);
}

// Starts `p` with `args` and gives what it says on its terminal once it
// holds `line`, or after 10 s of silence.
inline QString startSays(const Started& s, QProcess& p, const QStringList& args, const QString& line) {
    p.setReadChannel(QProcess::StandardError);
    s.start(p, args);
    QByteArray said;
    while (!said.contains(line.toUtf8()) && p.waitForReadyRead(10000)) said += p.readAllStandardError();
    return QString::fromUtf8(said);
}

// The same, expecting it to say that the running ZUVO is busy and how long
// it waits.
inline void startSaysBusy(const Started& s, QProcess& p, const QStringList& args) {
    const QString busy = QStringLiteral("ZUVO rulează deja și e ocupat");
    const QString said = startSays(s, p, args, busy);
    EXPECT_TRUE(said.contains(busy)) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("se așteaptă cel mult 30\u00a0s"))) << said.toStdString();
}

// A first instance, then a second start naming one file: the second hands
// it over and ends, the first imports it and runs on.
inline void startTwiceHandingAFileOver(const Started& s, QProcess& first) {
    const QString wav = s.home.filePath(QStringLiteral("take 1.wav"));
    QFile(wav).open(QIODevice::WriteOnly);
    s.start(first, {});
    expectWindowStart(first);
    ASSERT_TRUE(waitForLog(s, QStringLiteral("pornire ZUVO"))) << s.log().toStdString();
    QProcess second;
    s.start(second, {wav});
    expectHandedOver(second);
    EXPECT_TRUE(waitForLog(s, QStringLiteral("primite 1 fișiere"))) << s.log().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

} // namespace zuvo::app::test
