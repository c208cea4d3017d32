// ZUVO started as a process: modes end it with their line, everything else
// opens the window, writes no setting, and a second start hands its files
// to the first; a start sweeps only what no live process holds.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/files/render_folders.h"
#include "shell/core/file_lock.h"
#include "shell/single_instance.h"
#include "shell/tests/another_user.h"
#include "shell/tests/started_process.h"
#include "shell/tests/unwritable_folder.h"

using namespace zuvo::app;
using namespace zuvo::app::test;

TEST(StartProcess, ModesEndTheProcessWithTheirLine) {
    const struct {
        QStringList args;
        const char* line;
        int status;
    } cases[] = {
        {{"--multich-check", "a", "b", "--proc-check", "c.json"}, "PROC-CHECK OK\n", 0},
        {{"--diag-export", "--selftest"}, "SELFTEST FAIL: [\"ZUVO_FIXTURES nesetat\"]\n", 1},
        {{"--multich-check", "a.wav", "out.json"}, "FAIL nu pot citi sursa independent\nMULTICH CHECK: 1 eșecuri\n", 1},
    };
    Started s;
    for (const auto& c : cases) {
        QProcess p;
        p.setWorkingDirectory(s.home.path());
        s.start(p, c.args);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), c.status);
        EXPECT_EQ(p.readAllStandardOutput(), QByteArray(c.line));
    }
    EXPECT_FALSE(QDir(s.home.filePath(QStringLiteral("config"))).exists());
}

TEST(StartProcess, ModesRunWithoutADisplay) {
    Started s;
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) s.env.remove(QString::fromLatin1(name));
    QProcess p;
    p.setWorkingDirectory(s.home.path());
    s.start(p, {QStringLiteral("--proc-check"), QStringLiteral("r.json")});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    EXPECT_EQ(p.readAllStandardOutput(), QByteArray("PROC-CHECK OK\n"));
    EXPECT_TRUE(QFile::exists(s.home.filePath(QStringLiteral("r.json"))));
}

namespace {

// Every file under `root` with its bytes.
std::map<QString, QByteArray> tree(const QString& root) {
    std::map<QString, QByteArray> files;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        files[QDir(root).relativeFilePath(path)] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("folder");
    }
    return files;
}

} // namespace

TEST(StartProcess, AStartWithoutModeOpensTheWindowWithoutWritingSettings) {
    Started s;
    s.env.insert(QStringLiteral("ZUVO_NO_RESTORE"), QStringLiteral("1"));
    QProcess p;
    s.start(p, {});
    expectWindowStart(p);
    // On a busy machine the start line can come after the first second.
    for (int i = 0; i < 100 && !s.log().contains(QStringLiteral("pornire ZUVO")); ++i) p.waitForFinished(100);
    stop(p);
    EXPECT_FALSE(QFile::exists(s.home.filePath(QStringLiteral("config/ZUVO/ZUVO.json"))));
    EXPECT_TRUE(s.log().contains(QStringLiteral("pornire ZUVO " ZUVO_PROJECT_VERSION)));
}

// A mode flag with too few arguments, or with words that belong to no flag,
// ends the start with the mode's usage line: no window, no import into the
// session, no result written over a file named on the line.
TEST(StartProcess, AModeGivenTheWrongNumberOfArgumentsPrintsItsUsageAndTouchesNothing) {
    Started s;
    s.env.remove(QStringLiteral("ZUVO_NO_RESTORE"));
    const QString home = s.home.path();
    QDir().mkpath(home + QStringLiteral("/support"));
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(home + QStringLiteral("/six.wav"), "RIFF six channels");
    write(home + QStringLiteral("/r.json"), "the previous result");
    write(home + QStringLiteral("/support/session.zuvo"), "{\"the\": \"editor's session\"}");
    const struct {
        QStringList args;
        const char* usage;
    } cases[] = {
        {{"--extract-check", "six.wav", "missing/r.json"}, "--extract-check MEDIA REFERENCE.wav OUT.json"},
        {{"--proc-check"}, "--proc-check OUT.json"},
        {{"--proc-check", "six.wav", "r.json"}, "--proc-check OUT.json"},
        {{"--render-segmented", "renders", "six.wav"}, "--render-segmented DIR"},
        {{"--diag-export"}, "--diag-export ARCHIVE.zip"},
    };
    const auto before = tree(home);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess p;
        p.setWorkingDirectory(home);
        s.start(p, c.args);
        const bool ended = p.waitForFinished(10000);
        if (!ended) stop(p);
        ASSERT_TRUE(ended) << "the window started";
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_EQ(p.readAllStandardOutput(), QByteArray("usage: ZUVO ") + c.usage + '\n');
        EXPECT_EQ(tree(home), before);
    }
}

TEST(StartProcess, SecondStartHandsItsFilesToTheFirst) {
    Started s;
    const QString wav = s.home.filePath(QStringLiteral("take 1.wav"));
    QFile(wav).open(QIODevice::WriteOnly);
    QProcess first;
    s.start(first, {});
    expectWindowStart(first);

    // The second start also names a file whose name is not UTF-8 text (the
    // byte 0xFF, made by printf): it is handed over too and refused there
    // with a word, never dropped.
    QProcess second;
    second.setProcessEnvironment(s.env);
    second.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$1\" \"$(printf '%s/x\\377y.wav' \"$2\")\""),
                  QStringLiteral(ZUVO_BINARY), wav, s.home.path()});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(s.log().contains(QStringLiteral("fișiere primite de la o a doua pornire: 2")));
    const QString refused = QStringLiteral("refuzat x\uFFFDy.wav: numele nu este text UTF-8 valid");
    for (int i = 0; i < 100 && !s.log().contains(refused); ++i) first.waitForFinished(100);
    EXPECT_TRUE(s.log().contains(refused)) << s.log().toStdString();

    // With the first gone, a start takes over the socket it left.
    first.kill();
    first.waitForFinished();
    QProcess third;
    s.start(third, {});
    expectWindowStart(third);
    stop(third);
}

// A first instance that holds the support folder but does not answer (busy
// restoring a large session, or paused): the second start waits, says so,
// and hands its file over once the first answers; it never goes on as a
// window of its own. (The same with a much longer silence, at a quicker
// pace: single_instance_test.)
TEST(StartProcess, SecondStartWaitsForABusyFirstInsteadOfTakingOver) {
    Started s;
    const QString support = s.home.filePath(QStringLiteral("support"));
    ASSERT_TRUE(QDir().mkpath(support));
    const QString wav = s.home.filePath(QStringLiteral("take 1.wav"));
    QFile(wav).open(QIODevice::WriteOnly);
    // The first instance is this test: the folder's lock and its socket.
    FileLock lock(SingleInstance::lockPathFor(support));
    ASSERT_EQ(lock.takeExclusive(), FileLock::State::held);
    const QString socket = SocketPlaces(support, {}).pathIn(s.home.path());
    QLocalServer first;
    ASSERT_TRUE(first.listen(socket));

    QProcess second;
    startSaysBusy(s, second, {wav});
    EXPECT_EQ(second.state(), QProcess::Running);

    // Now the first answers.
    ASSERT_TRUE(first.hasPendingConnections() || first.waitForNewConnection(10000));
    QLocalSocket* peer = first.nextPendingConnection();
    while (!peer->canReadLine() && peer->waitForReadyRead(10000)) {}
    const QByteArray message = peer->readLine();
    peer->write("ok 2\n");
    peer->waitForBytesWritten(5000);
    while (!peer->canReadLine() && peer->waitForReadyRead(10000)) {}
    EXPECT_EQ(peer->readLine(), "go\n");
    peer->write("done\n");
    peer->waitForBytesWritten(5000);
    expectHandedOver(second);
    EXPECT_EQ(message, QStringLiteral("{\"files\":[\"%1\"],\"version\":2}\n").arg(wav).toUtf8());
    EXPECT_FALSE(s.log().contains(QStringLiteral("pornire ZUVO")));
    EXPECT_FALSE(QFile::exists(support + QStringLiteral("/session.zuvo")));
}

// A start in a work folder that another live ZUVO (one with another support
// folder) renders into and that the editor uses too: that ZUVO's render
// folders and excerpts stay, even those whose lock file someone removed,
// those of a process that was killed go, and the editor's folders stay
// whatever their names.
TEST(StartProcess, AStartSweepsOnlyTheRenderFoldersOfProcessesThatAreGone) {
    Started s;
    const QString work = s.home.filePath(QStringLiteral("work"));
    s.env.insert(QStringLiteral("ZUVO_WORK_DIR"), work);
    s.env.insert(QStringLiteral("ZUVO_NO_RESTORE"), QStringLiteral("1"));
    const auto write = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    };
    const QStringList editors{"/out/3/take.wav", "/out/20240101/take.wav", "/audition/cafebabe/take.wav",
                              "/export-deadbeef/mix.wav", "/out/deadbeef/take.wav"};
    for (const QString& name : editors) ASSERT_TRUE(write(work + name));
    // The other ZUVO is this test, with its claim; the killed process's
    // claim is free.
    RenderFolders live, unlocked;
    const QStringList alive{live.renders(work) + "/2/p/mix.wav", live.excerpts(work) + "/1/cur/mix.wav",
                            unlocked.renders(work) + "/2/p/mix.wav"};
    // Someone removed the lock file of one of its claims.
    ASSERT_TRUE(QFile::remove(RenderFolders::lockPath(work, QFileInfo(unlocked.renders(work)).fileName())));
    QStringList killed;
    {
        RenderFolders gone;
        killed << gone.renders(work) + "/5/p/mix.wav" << gone.excerpts(work) + "/2/A/mix.wav"
               << RenderFolders::lockPath(work, QFileInfo(gone.renders(work)).fileName());
    }
    for (const QString& path : alive + killed.mid(0, 2)) ASSERT_TRUE(write(path));

    QProcess p;
    s.start(p, {});
    const QString swept = QStringLiteral("resturi ale unor procese oprite, șterse din ") + work;
    for (int i = 0; i < 100 && !s.log().contains(swept); ++i) p.waitForFinished(100);
    stop(p);
    EXPECT_TRUE(s.log().contains(swept)) << s.log().toStdString();
    for (const QString& name : editors) EXPECT_TRUE(QFile::exists(work + name)) << name.toStdString();
    for (const QString& path : alive) EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    for (const QString& path : killed) EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
}

// The editor keeps a large tree of their own under the work folder's "out"
// (here a small one shows it): the owner's start looks at each name there
// once and never lists what is inside the editor's folders, so a second
// start's hand-over does not wait on a walk through them. Each folder is
// watched for being opened.
TEST(StartProcess, AStartLooksIntoNoneOfTheEditorsFoldersUnderTheWorkFolder) {
    Started s;
    const QString work = s.home.filePath(QStringLiteral("work"));
    s.env.insert(QStringLiteral("ZUVO_WORK_DIR"), work);
    s.env.insert(QStringLiteral("ZUVO_NO_RESTORE"), QStringLiteral("1"));
    QStringList folders;
    for (int day = 0; day < 20; ++day)
        folders << work + QStringLiteral("/out/footage/day %1/takes").arg(day)
                << work + QStringLiteral("/out/footage/day %1").arg(day);
    folders << work + QStringLiteral("/out/footage") << work + QStringLiteral("/out/cafebabe/renders");
    for (const QString& folder : folders) {
        ASSERT_TRUE(QDir().mkpath(folder));
        for (int take = 0; take < 10; ++take)
            QFile(folder + QStringLiteral("/take %1.wav").arg(take)).open(QIODevice::WriteOnly);
    }
    folders << work + QStringLiteral("/out/cafebabe");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    for (const QString& folder : folders)
        ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_OPEN), 0);
    const QString wav = s.home.filePath(QStringLiteral("take 1.wav"));
    QFile(wav).open(QIODevice::WriteOnly);

    QProcess first;
    s.start(first, {});
    ASSERT_TRUE(waitForLog(s, QStringLiteral("pornire ZUVO")));
    QProcess second;
    s.start(second, {wav});
    const bool ended = second.waitForFinished(20000);
    if (!ended) stop(second);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(waitForLog(s, QStringLiteral("fișiere primite de la o a doua pornire: 1"))) << s.log().toStdString();
    stop(first);

    int opened = 0;
    char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < n; ++opened)
            at +=
                ssize_t(sizeof(struct inotify_event) + reinterpret_cast<const struct inotify_event*>(buffer + at)->len);
    ::close(watch);
    EXPECT_EQ(opened, 0) << "the editor's folders were listed";
}

// The runtime folder's path is too long for a local socket's name: the first
// instance listens where the name fits, and a second start hands its file
// over instead of waiting for ever.
TEST(StartProcess, AFirstInstanceWhoseSocketCannotBeMadeInTheRuntimeFolderListensWhereItFits) {
    Started s;
    const QString runtime = s.home.filePath(QString(60, QLatin1Char('r')) + QLatin1Char('/') + QString(60, 'u'));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    s.env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    const QString wav = s.home.filePath(QStringLiteral("take 1.wav"));
    QFile(wav).open(QIODevice::WriteOnly);
    QProcess first;
    s.start(first, {});
    expectWindowStart(first);
    ASSERT_TRUE(waitForLog(s, QStringLiteral("pornire ZUVO")));

    QProcess second;
    s.start(second, {wav});
    expectHandedOver(second, 20000);
    EXPECT_TRUE(waitForLog(s, QStringLiteral("primite 1 fișiere"))) << s.log().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    stop(first);
}

// The owner's XDG_RUNTIME_DIR is its own, but nothing can be made in it, or
// a file of the editor's has the socket's name there: the first instance
// listens in the next folder instead of ending, the editor's file stays, and
// a second start hands its file over. Root may write in any folder: ZUVO
// runs as another user then.
TEST(StartProcess, AFirstInstanceListensInTheFirstFolderWhereItCan) {
    using ReadOnly = std::unique_ptr<UnwritableFolder>;
    const struct {
        const char* name;
        bool needsNonRoot;
        std::function<bool(const QString& runtime, const QString& socket, ReadOnly& readOnly)> make;
    } cases[] = {
        {"nothing can be made in the runtime folder", true,
         [](const QString& runtime, const QString&, ReadOnly& readOnly) {
             if (::geteuid() == 0) return ::chmod(QFile::encodeName(runtime).constData(), 0500) == 0;
             readOnly = std::make_unique<UnwritableFolder>(runtime);
             return readOnly->made();
         }},
        {"a file of the editor's in the socket's place", false,
         [](const QString&, const QString& socket, ReadOnly&) {
             QFile f(socket);
             return f.open(QIODevice::WriteOnly) && f.write("notes") == 5;
         }},
    };
    QString skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Started s;
        if (c.needsNonRoot && ::geteuid() == 0 && !s.asAnotherUser(skipped)) continue;
        const QString runtime = s.home.filePath(QStringLiteral("run"));
        ASSERT_TRUE(QDir().mkpath(runtime));
        ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
        s.env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        const QString socket = SocketPlaces(s.home.filePath(QStringLiteral("support")), {}).pathIn(runtime);
        ReadOnly readOnly; // made writable again before the home goes
        ASSERT_TRUE(c.make(runtime, socket, readOnly)) << "this user can still write in " << runtime.toStdString();
        QProcess first;
        startTwiceHandingAFileOver(s, first);
        stop(first);
        QFileInfo left(socket);
        EXPECT_TRUE(!left.exists() || (left.isFile() && left.size() == 5)) << "the editor's file changed";
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
    }
    if (!skipped.isEmpty()) GTEST_SKIP() << skipped.toStdString();
}

// Neither XDG_RUNTIME_DIR nor TMPDIR is set, and another local user made
// "/tmp/ZUVO-<uid>" first: the start listens in its support folder instead
// of ending, and a later start from the same environment hands its file
// over. ZUVO runs as another user, for whom root made that folder; without
// root no other user can be first.
TEST(StartProcess, AFolderAnotherUserMadeFirstDoesNotStopTheStart) {
    Started s;
    QString skip = QStringLiteral("only root can make a folder of another user's");
    if (!s.asAnotherUser(skip)) GTEST_SKIP() << skip.toStdString();
    const QString taken = QStringLiteral("/tmp/ZUVO-%1").arg(s.user->uid);
    const QByteArray name = QFile::encodeName(taken);
    struct stat st {};
    const bool made = ::mkdir(name.constData(), 0700) == 0;
    const std::shared_ptr<void> removed(nullptr, [&](void*) {
        if (made) ::rmdir(name.constData());
    });
    if (!made && (::lstat(name.constData(), &st) != 0 || st.st_uid != 0))
        GTEST_SKIP() << taken.toStdString() << " is that user's own";
    s.env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    s.env.remove(QStringLiteral("TMPDIR"));
    QProcess first;
    startTwiceHandingAFileOver(s, first);
    stop(first);
    const QString support = s.home.filePath(QStringLiteral("support"));
    EXPECT_TRUE(s.log().contains(QStringLiteral("soclul ascultă în %1/").arg(support))) << s.log().toStdString();
}

// No process holds owner.lock, but a program of the user's answers (nothing
// at all) on the socket the lock records: the start opens the session at
// once, instead of waiting on it for the whole bound and giving up.
TEST(StartProcess, AFreeLockOpensTheSessionWhateverAnswersOnTheRecordedSocket) {
    Started s;
    const QString support = s.home.filePath(QStringLiteral("support"));
    ASSERT_TRUE(QDir().mkpath(support));
    const QString socket = SocketPlaces(support, {}).pathIn(s.home.path());
    QLocalServer stranger;
    ASSERT_TRUE(stranger.listen(socket));
    {
        FileLock dead(SingleInstance::lockPathFor(support));
        ASSERT_EQ(dead.takeExclusive(), FileLock::State::held);
        ASSERT_TRUE(dead.setContent(SocketPlaces::recordOf({socket})));
    }
    const QString wav = s.home.filePath(QStringLiteral("take 1.wav"));
    QFile(wav).open(QIODevice::WriteOnly);
    QProcess p;
    s.start(p, {wav});
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(waitForLog(s, QStringLiteral("pornire ZUVO"))) << s.log().toStdString();
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(p.state(), QProcess::Running);
    stop(p);
    EXPECT_FALSE(s.log().contains(QStringLiteral("ZUVO rulează deja"))) << s.log().toStdString();
}

// A later start from another environment (an ssh, su or sudo shell, a
// script) has no XDG_RUNTIME_DIR or another one, and another temporary
// folder: it finds the owner where the owner's lock says it listens, and
// hands its file over at once.
TEST(StartProcess, ASecondStartFromAnotherEnvironmentReachesTheOwner) {
    Started s;
    const QString wav = s.home.filePath(QStringLiteral("take 1.wav"));
    QFile(wav).open(QIODevice::WriteOnly);
    const QString other = s.home.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_EQ(::chmod(QFile::encodeName(other).constData(), 0700), 0);
    QProcess first;
    s.start(first, {});
    expectWindowStart(first);
    ASSERT_TRUE(waitForLog(s, QStringLiteral("pornire ZUVO")));

    const struct {
        const char* name;
        std::optional<QString> runtime;
    } cases[] = {{"without XDG_RUNTIME_DIR", std::nullopt}, {"with another XDG_RUNTIME_DIR", other}};
    int handed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = s.env;
        env.insert(QStringLiteral("TMPDIR"), other);
        if (c.runtime) env.insert(QStringLiteral("XDG_RUNTIME_DIR"), *c.runtime);
        else env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(ZUVO_BINARY), {wav});
        expectHandedOver(second);
        EXPECT_FALSE(second.readAllStandardError().contains("ocupat"));
        ++handed;
        for (int i = 0; i < 100 && s.log().count(QStringLiteral("primite 1 fișiere")) < handed; ++i)
            first.waitForFinished(100);
        EXPECT_EQ(s.log().count(QStringLiteral("fișiere primite de la o a doua pornire: 1")), handed)
            << s.log().toStdString();
    }
    EXPECT_EQ(first.state(), QProcess::Running);
    stop(first);
}

// A later start reaches the owner's support folder through a link: its
// ZUVO_SUPPORT_DIR names a link to it, or its XDG_DATA_HOME does (a linked
// home) in another environment. It hands its file over at once.
TEST(StartProcess, ASecondStartThroughALinkToTheSupportFolderReachesTheOwner) {
    const struct {
        const char* name;
        bool byDataHome;
    } cases[] = {{"ZUVO_SUPPORT_DIR names a link", false}, {"XDG_DATA_HOME names a link, another environment", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Started s;
        const QString wav = s.home.filePath(QStringLiteral("take 1.wav"));
        QFile(wav).open(QIODevice::WriteOnly);
        const QString data = s.home.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/ZUVO")));
        QProcessEnvironment env = s.env;
        if (c.byDataHome) {
            s.env.remove(QStringLiteral("ZUVO_SUPPORT_DIR"));
            s.env.insert(QStringLiteral("XDG_DATA_HOME"), data);
            env = s.env;
            ASSERT_TRUE(QFile::link(data, s.home.filePath(QStringLiteral("linked"))));
            env.insert(QStringLiteral("XDG_DATA_HOME"), s.home.filePath(QStringLiteral("linked")));
            const QString other = s.home.filePath(QStringLiteral("other"));
            ASSERT_TRUE(QDir().mkpath(other));
            ASSERT_EQ(::chmod(QFile::encodeName(other).constData(), 0700), 0);
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), other);
            env.insert(QStringLiteral("TMPDIR"), other);
        } else {
            ASSERT_TRUE(QFile::link(data + QStringLiteral("/ZUVO"), s.home.filePath(QStringLiteral("linked"))));
            s.env.insert(QStringLiteral("ZUVO_SUPPORT_DIR"), data + QStringLiteral("/ZUVO"));
            env = s.env;
            env.insert(QStringLiteral("ZUVO_SUPPORT_DIR"), s.home.filePath(QStringLiteral("linked")));
        }
        QProcess first;
        s.start(first, {});
        ASSERT_TRUE(waitForLog(s, QStringLiteral("pornire ZUVO"))) << s.log().toStdString();
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(ZUVO_BINARY), {wav});
        expectHandedOver(second);
        EXPECT_TRUE(waitForLog(s, QStringLiteral("fișiere primite de la o a doua pornire: 1")))
            << s.log().toStdString();
        EXPECT_EQ(first.state(), QProcess::Running);
        stop(first);
    }
}

// The owner holds its lock but listens nowhere yet: a later start says on
// its terminal that ZUVO cannot be reached yet and how long it tries, never
// that it is busy; once the owner has gone it opens the session itself.
TEST(StartProcess, AStartThatReachesNoOneSaysSoAndHowLongItTries) {
    Started s;
    const QString support = s.home.filePath(QStringLiteral("support"));
    ASSERT_TRUE(QDir().mkpath(support));
    FileLock lock(SingleInstance::lockPathFor(support));
    ASSERT_EQ(lock.takeExclusive(), FileLock::State::held);
    const QString wav = s.home.filePath(QStringLiteral("take 1.wav"));
    QFile(wav).open(QIODevice::WriteOnly);

    QProcess second;
    const QString tries = QStringLiteral("se reîncearcă cel mult 30\u00a0s");
    const QString said = startSays(s, second, {wav}, tries);
    EXPECT_TRUE(said.contains(QStringLiteral("ZUVO rulează deja, dar nu poate fi contactat încă")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(tries)) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("ocupat"))) << said.toStdString();
    lock.release();
    EXPECT_TRUE(waitForLog(s, QStringLiteral("primite 1 fișiere"))) << s.log().toStdString();
    stop(second);
}

// The owner lock cannot be used (a folder in its place). A start that finds
// no one answering opens nothing: it says why in a window and ends. A first
// instance whose lock file was replaced by a folder, then paused, keeps the
// session: the second start hands its file over once it answers, so there
// is one owner and one import.
TEST(StartProcess, AnOwnerLockThatCannotBeUsedLeavesOneOwnerAndOneImport) {
    Started s;
    const QString support = s.home.filePath(QStringLiteral("support"));
    const QString lock = support + QStringLiteral("/owner.lock");
    ASSERT_TRUE(QDir().mkpath(lock));
    const QString wav = s.home.filePath(QStringLiteral("take 1.wav"));
    QFile(wav).open(QIODevice::WriteOnly);
    const QString window = QStringLiteral("la pornire: ");
    const QString started = QStringLiteral("pornire ZUVO ");

    QProcess lone;
    s.start(lone, {wav});
    EXPECT_TRUE(waitForLog(s, window)) << s.log().toStdString();
    EXPECT_FALSE(s.log().contains(started)) << "it opened the session";
    stop(lone);
    ASSERT_TRUE(QDir(lock).removeRecursively());

    QProcess first;
    s.start(first, {});
    ASSERT_TRUE(waitForLog(s, started));
    ASSERT_TRUE(QFile::remove(lock));
    ASSERT_TRUE(QDir().mkpath(lock));
    ::kill(pid_t(first.processId()), SIGSTOP);

    QProcess second;
    startSaysBusy(s, second, {wav});
    ::kill(pid_t(first.processId()), SIGCONT);

    EXPECT_TRUE(waitForLog(s, QStringLiteral("fișiere primite de la o a doua pornire: 1")));
    EXPECT_TRUE(waitForLog(s, QStringLiteral("primite 1 fișiere")));
    // The second says in a window why the lock cannot be used.
    for (int i = 0; i < 100 && s.log().count(window) < 2; ++i) QThread::msleep(100);
    EXPECT_EQ(s.log().count(window), 2) << s.log().toStdString();
    stop(second);
    EXPECT_EQ(first.state(), QProcess::Running);
    stop(first);
    const QString log = s.log();
    EXPECT_EQ(log.count(started), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("primite 1 fișiere")), 1) << log.toStdString();
}

// A settings write killed in the middle left its lock files behind (empty,
// as an older store left them): the owner clears them at its start, and
// leaves the editor's file beside them alone.
TEST(StartProcess, TheOwnerClearsTheLockFilesAKilledSettingsWriteLeft) {
    Started s;
    const QString config = s.home.filePath(QStringLiteral("config/ZUVO"));
    ASSERT_TRUE(QDir().mkpath(config));
    const QString lock = config + QStringLiteral("/ZUVO.json.lock");
    const QStringList left{lock, lock + ".rmlock", lock + ".rmlock.rmlock"};
    for (const QString& name : left + QStringList{lock + ".txt"}) QFile(name).open(QIODevice::WriteOnly);
    QProcess p;
    s.start(p, {});
    EXPECT_TRUE(waitForLog(s, QStringLiteral("setări: resturi ale unor scrieri întrerupte, șterse: ")))
        << s.log().toStdString();
    stop(p);
    for (const QString& name : left) EXPECT_FALSE(QFile::exists(name)) << name.toStdString();
    EXPECT_TRUE(QFile::exists(lock + ".txt"));
}

// ZUVO of the version before, named by ZUVO_EARLIER_ZUVO (its zuvo-cli
// beside it), and this one meet at the hand-over, each way round, also where
// both name the support folder through one link, and where the start comes
// from another environment (no XDG_RUNTIME_DIR, another TMPDIR): the start
// ends at once with its file handed over, and the file is opened once.
TEST(StartProcess, AnEarlierVersionAndThisOneHandEachFileOverOnce) {
    const QString earlier = qEnvironmentVariable("ZUVO_EARLIER_ZUVO");
    if (earlier.isEmpty() || !QFileInfo(earlier).isExecutable()) GTEST_SKIP() << "ZUVO_EARLIER_ZUVO names no program";
    const struct {
        const char* name;
        bool earlierOwns;
        bool linked;
        bool otherEnvironment = false;
    } cases[] = {
        {"an earlier owner", true, false},
        {"an earlier start", false, false},
        {"an earlier owner, through a link", true, true},
        {"an earlier start, through a link", false, true},
        {"an earlier owner, through a link, a start from another environment", true, true, true},
        {"an earlier start from another environment, through a link", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool earlierOwns = c.earlierOwns;
        Started s;
        if (c.linked) {
            const QString real = s.home.filePath(QStringLiteral("real"));
            ASSERT_TRUE(QDir().mkpath(real) && QFile::link(real, s.home.filePath(QStringLiteral("support"))));
        }
        const QString wav = s.home.filePath(QStringLiteral("take 1.wav"));
        QFile(wav).open(QIODevice::WriteOnly);
        QProcess first;
        s.start(first, {}, earlierOwns ? earlier : QString());
        ASSERT_TRUE(waitForLog(s, QStringLiteral("pornire ZUVO"))) << s.log().toStdString();
        if (c.otherEnvironment) {
            const QString other = s.home.filePath(QStringLiteral("other"));
            ASSERT_TRUE(QDir().mkpath(other));
            ASSERT_EQ(::chmod(QFile::encodeName(other).constData(), 0700), 0);
            s.env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            s.env.insert(QStringLiteral("TMPDIR"), other);
        }
        QProcess second;
        QElapsedTimer clock;
        clock.start();
        s.start(second, {wav}, earlierOwns ? QString() : earlier);
        expectHandedOver(second);
        EXPECT_LT(clock.elapsed(), 10000);
        EXPECT_TRUE(waitForLog(s, QStringLiteral("primite 1 fișiere"))) << s.log().toStdString();
        QThread::msleep(1000); // time for an import again
        const QString log = s.log();
        EXPECT_EQ(log.count(QStringLiteral("fișiere primite de la o a doua pornire: 1")), 1) << log.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("primite 1 fișiere")), 1) << log.toStdString();
        EXPECT_EQ(first.state(), QProcess::Running);
        stop(first);
    }
}
