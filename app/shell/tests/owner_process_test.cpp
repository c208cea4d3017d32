// ZUVO started as a process keeps its session whatever happens around it:
// files handed over as it quits are opened by the next start, a support
// folder made again under it stays its own, and a start on another user's
// session says so at once.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <csignal>

#include "shell/tests/started_process.h"

using namespace zuvo::app::test;

namespace {

// An empty take in the home, for a start to hand over.
QString emptyTake(const Started& s) {
    const QString wav = s.home.filePath(QStringLiteral("take 1.wav"));
    QFile(wav).open(QIODevice::WriteOnly);
    return wav;
}

// Starts `window` with no file and waits until it owns the session.
bool startOwner(Started& s, QProcess& window) {
    s.start(window, {});
    return waitForLog(s, QStringLiteral("pornire ZUVO"));
}

} // namespace

// An owner quit before its import took a file a start had handed over: it
// kept the file in handed-over.json, and the next start opens it and lets
// the record go once the import has it.
TEST(StartProcess, TheNextStartOpensTheFilesAnOwnerKeptAsItQuit) {
    Started s;
    const QString support = s.home.filePath(QStringLiteral("support"));
    ASSERT_TRUE(QDir().mkpath(support));
    const QString wav = emptyTake(s);
    const QString record = support + QStringLiteral("/handed-over.json");
    {
        QFile f(record);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("{\"files\":[\"%1\"]}\n").arg(wav).toUtf8());
    }
    QProcess p;
    s.start(p, {});
    EXPECT_TRUE(waitForLog(s, QStringLiteral("primite 1 fișiere"))) << s.log().toStdString();
    for (int i = 0; i < 100 && QFile::exists(record); ++i) p.waitForFinished(100);
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_EQ(p.state(), QProcess::Running);
    stop(p);
}

// The support folder is removed and made again while a window owns it: the
// window claims the new folder, so that a later start hands its file to it
// instead of becoming a second owner of the same session.
TEST(StartProcess, AWindowClaimsItsSupportFolderMadeAgain) {
    Started s;
    const QString support = s.home.filePath(QStringLiteral("support"));
    const QString wav = emptyTake(s);
    QProcess first;
    ASSERT_TRUE(startOwner(s, first)) << s.log().toStdString();
    ASSERT_TRUE(QDir(support).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(support));
    EXPECT_TRUE(waitForLog(s, QStringLiteral("a fost refăcut; ZUVO îl preia"))) << s.log().toStdString();
    QProcess second;
    s.start(second, {wav});
    expectHandedOver(second);
    EXPECT_TRUE(waitForLog(s, QStringLiteral("fișiere primite de la o a doua pornire: 1"))) << s.log().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    stop(first);
    EXPECT_EQ(s.log().count(QStringLiteral("pornire ZUVO")), 1) << s.log().toStdString();
}

// The window was paused while its support folder was made again and a
// start took it: once it runs again, it says that it no longer keeps the
// session there, and a later start hands its file to the new owner alone.
TEST(StartProcess, AWindowWhoseSupportFolderAnotherStartTookLetsTheSessionGo) {
    Started s;
    const QString support = s.home.filePath(QStringLiteral("support"));
    const QString wav = emptyTake(s);
    QProcess first;
    ASSERT_TRUE(startOwner(s, first)) << s.log().toStdString();
    ::kill(pid_t(first.processId()), SIGSTOP);
    ASSERT_TRUE(QDir(support).removeRecursively());
    QProcess second;
    s.start(second, {});
    for (int i = 0; i < 200 && s.log().count(QStringLiteral("pornire ZUVO")) < 2; ++i) second.waitForFinished(100);
    ::kill(pid_t(first.processId()), SIGCONT);
    EXPECT_TRUE(waitForLog(s, QStringLiteral("sesiunea nu se mai salvează acolo"))) << s.log().toStdString();
    QProcess third;
    s.start(third, {wav});
    expectHandedOver(third);
    EXPECT_TRUE(waitForLog(s, QStringLiteral("fișiere primite de la o a doua pornire: 1"))) << s.log().toStdString();
    // Each line carries its process's mark ("s=" and eight digits).
    const auto markOf = [&s](const QString& text, int nth) {
        QStringList found;
        for (const QString& line : s.log().split(QLatin1Char('\n')))
            if (line.contains(text)) found << line.mid(line.indexOf(QStringLiteral(" s=")), 11);
        return found.value(nth);
    };
    EXPECT_EQ(markOf(QStringLiteral("fișiere primite de la o a doua pornire"), 0),
              markOf(QStringLiteral("pornire ZUVO"), 1))
        << "the file went elsewhere than to the new owner: " << s.log().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(second.state(), QProcess::Running);
    stop(first);
    stop(second);
}

// Another user's ZUVO owns the support folder (a start as root on a user's
// session): the start says at once whose session it is, instead of waiting
// for an answer that never comes to it. ZUVO's owner runs as another user,
// which only root can make.
TEST(StartProcess, AStartOnAnotherUsersSessionSaysWhoseItIsAtOnce) {
    Started s;
    QString skip = QStringLiteral("only root can start ZUVO as another user");
    if (!s.asAnotherUser(skip)) GTEST_SKIP() << skip.toStdString();
    const QString wav = emptyTake(s);
    QProcess first;
    ASSERT_TRUE(startOwner(s, first)) << s.log().toStdString();
    const auto user = s.user;
    s.user.reset(); // the next start is root's
    QProcess second;
    QElapsedTimer clock;
    clock.start();
    s.start(second, {wav});
    const QString window = QStringLiteral("la pornire: Sesiunea este a altui utilizator");
    for (int i = 0; i < 100 && !s.log().contains(window); ++i) second.waitForFinished(100);
    EXPECT_LT(clock.elapsed(), 10000);
    const QString log = s.log();
    EXPECT_TRUE(log.contains(window)) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("ZUVO-ului utilizatorului nobody"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("fișiere primite de la o a doua pornire"))) << log.toStdString();
    stop(second);
    s.user = user;
    EXPECT_EQ(first.state(), QProcess::Running);
    stop(first);
}
