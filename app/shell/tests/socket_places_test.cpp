// Where the owner listens: the first folder that will do, the support folder
// last, never in the place of something else, and found by a later start
// only where the owner's lock says and the record can be trusted.
#include "shell/socket_places.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

#include "shell/core/file_lock.h"
#include "shell/core/tests/small_disk.h"
#include "shell/single_instance.h"
#include "shell/tests/another_user.h"
#include "shell/tests/single_instance_fixture.h"
#include "shell/tests/unwritable_folder.h"

using namespace zuvo::app;
using namespace zuvo::app::test;

// The owner listens in the first folder where it can: its socket's name fits
// a local socket there, the folder is the user's alone (the user's own
// "ZUVO-<uid>" folder is made, for the user only), nothing else has the
// socket's name and something can be made in it. It records where it
// listens in its lock. When no folder will do, the error names each folder
// and why, and what was in the way stays as it was. Root may write in any
// folder: run as another user then.
TEST(SingleInstance, TheOwnerListensInTheFirstFolderWhereItCan) {
    ZUVO_RUN_AS_ANOTHER_USER_WHEN_ROOT();
    QTemporaryDir dir;
    const QString own = QStringLiteral("ZUVO-") + QString::number(::geteuid());
    const QString deep = dir.filePath(QString(120, QLatin1Char('d')).replace(40, 1, QLatin1Char('/')));
    const QString shared = dir.filePath(QStringLiteral("shared"));
    const QString fileInTheWay = dir.filePath(QStringLiteral("file/") + own);
    const QString taken = dir.filePath(QStringLiteral("taken"));
    const QString readOnly = dir.filePath(QStringLiteral("read-only"));
    for (const QString& folder :
         {deep, shared, taken, readOnly, dir.filePath(QStringLiteral("file")), dir.filePath(QStringLiteral("tmp"))})
        ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    QFile(fileInTheWay).open(QIODevice::WriteOnly);
    const QString notes = SocketPlaces(dir.path(), {}).pathIn(taken);
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("the editor's") == 12);
    }
    const UnwritableFolder unwritable(readOnly);
    ASSERT_TRUE(unwritable.made()) << "this user can still write in " << readOnly.toStdString();
    const QString made = dir.filePath(QStringLiteral("tmp/") + own);
    using Why = SocketPlaceError::Why;
    const QString lockPath = SingleInstance::lockPathFor(dir.path());

    {
        FileLock lock(lockPath);
        ASSERT_EQ(lock.takeExclusive(), FileLock::State::held);
        SingleInstance none(dir.path(), {deep, shared, fileInTheWay, taken, readOnly});
        const auto refused = none.listen(lock);
        ASSERT_FALSE(refused);
        const auto& refusals = refused.error().refusals;
        ASSERT_EQ(refusals.size(), 5);
        EXPECT_EQ(refusals[0].why, Why::tooLong);
        EXPECT_EQ(refusals[1].why, Why::notPrivate);
        EXPECT_EQ(refusals[2].why, Why::notPrivate);
        EXPECT_EQ(refusals[2].folder, fileInTheWay);
        EXPECT_EQ(refusals[3].why, Why::inTheWay);
        EXPECT_EQ(refusals[4].why, Why::cannotListen);
        EXPECT_EQ(QFile(fileInTheWay).size(), 0) << "left as it was";
        QFile f(notes);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly) && f.readAll() == "the editor's");
    }

    FileLock lock(lockPath);
    ASSERT_EQ(lock.takeExclusive(), FileLock::State::held);
    SingleInstance owner(dir.path(), {deep, shared, fileInTheWay, taken, readOnly, made});
    const auto found = owner.listen(lock);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->startsWith(made + QLatin1Char('/')));
    EXPECT_LE(QFile::encodeName(*found).size(), SocketPlaces::kMaxSocketPathBytes);
    EXPECT_EQ(QFileInfo(made).permissions() & (QFile::WriteGroup | QFile::WriteOther | QFile::ReadOther),
              QFileDevice::Permissions());
    EXPECT_EQ(lock.content(4096), recordOfOwner(owner, *found));
    EXPECT_TRUE(owner.answers(lock));
}

// Where neither XDG_RUNTIME_DIR nor TMPDIR is set, "/tmp/ZUVO-<uid>" is the
// environment's one folder, and another local user may make it first: the
// support folder, which no one else can take, is always the last candidate.
TEST(SocketPlaces, TheSupportFolderIsTheLastCandidate) {
    const auto keep = [](const char* name) {
        return std::pair(name, qEnvironmentVariable(name, QStringLiteral("\n")));
    };
    const auto runtime = keep("XDG_RUNTIME_DIR");
    const auto temporary = keep("TMPDIR");
    const QString own = QStringLiteral("ZUVO-") + QString::number(::geteuid());
    const QString support = QStringLiteral("/home/e/.local/share/ZUVO");
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("TMPDIR");
    EXPECT_EQ(SocketPlaces::defaultFolders(support), (QStringList{QStringLiteral("/tmp/") + own, support}));
    QTemporaryDir scratch;
    const QString real = QFileInfo(scratch.path()).canonicalFilePath();
    qputenv("XDG_RUNTIME_DIR", "/run/user/1000");
    qputenv("TMPDIR", QFile::encodeName(scratch.path() + QLatin1Char('/')));
    EXPECT_EQ(SocketPlaces::defaultFolders(support),
              (QStringList{QStringLiteral("/run/user/1000"), real + QLatin1Char('/') + own,
                           QStringLiteral("/tmp/") + own, support}));
    qputenv("TMPDIR", QFile::encodeName(scratch.filePath(QStringLiteral("gone"))));
    EXPECT_EQ(SocketPlaces::defaultFolders(support),
              (QStringList{QStringLiteral("/run/user/1000"), QStringLiteral("/tmp/") + own, support}))
        << "a $TMPDIR that names no folder gives none";
    for (const auto& [name, value] : {runtime, temporary}) {
        if (value == QStringLiteral("\n")) qunsetenv(name);
        else qputenv(name, value.toLocal8Bit());
    }
}

// Listening never takes the place of something else: a file in the socket's
// place, or a socket another process answers on, stays as it is and the
// next folder is tried; a socket no one answers on (left by a crash) is
// replaced.
TEST(SingleInstance, ListeningReplacesOnlyASocketNoOneAnswersOn) {
    using Why = SocketPlaceError::Why;
    Folder f;
    FileLock lock(f.lock);
    ASSERT_EQ(lock.takeExclusive(), FileLock::State::held);
    {
        QFile file(f.socket);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("notes");
    }
    const auto inTheWay = SingleInstance(f.dir.path(), f.folders).listen(lock);
    ASSERT_FALSE(inTheWay);
    EXPECT_EQ(inTheWay.error().refusals.value(0).why, Why::inTheWay);
    EXPECT_EQ(QFile(f.socket).size(), 5);
    QFile::remove(f.socket);

    {
        QLocalServer other;
        ASSERT_TRUE(other.listen(f.socket));
        const auto alone = SingleInstance(f.dir.path(), f.folders).listen(lock);
        ASSERT_FALSE(alone);
        EXPECT_EQ(alone.error().refusals.value(0).why, Why::othersAnswer);
        // The next folder is tried: the owner holds the lock, the other is
        // not an owner.
        QTemporaryDir next;
        SingleInstance owner(f.dir.path(), {f.dir.path(), next.path()});
        const auto taken = owner.listen(lock);
        ASSERT_TRUE(taken);
        EXPECT_TRUE(taken->startsWith(next.path() + QLatin1Char('/')));
        QLocalSocket client;
        client.connectToServer(f.socket);
        EXPECT_TRUE(client.waitForConnected(1000) && other.waitForNewConnection(1000)) << "the other still answers";
    }

    // A socket bound and closed without being removed.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, QFile::encodeName(f.socket).constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    SingleInstance owner(f.dir.path(), f.folders);
    EXPECT_TRUE(owner.listen(lock));
    EXPECT_TRUE(owner.answers(lock));
}

// A start whose own folders are not the owner's (another XDG_RUNTIME_DIR,
// none at all) reaches the owner where its lock says it listens.
TEST(SingleInstance, AStartReachesTheOwnerWhereItsLockSaysItListens) {
    Folder f;
    QTemporaryDir elsewhere;
    FileLock ownerLock(f.lock);
    ASSERT_EQ(ownerLock.takeExclusive(), FileLock::State::held);
    SingleInstance owner(f.dir.path(), {elsewhere.path()});
    ASSERT_TRUE(owner.listen(ownerLock));
    QStringList opened;
    QObject::connect(&owner, &SingleInstance::filesOpened, [&](const QStringList& files) { opened << files; });

    QTemporaryDir ownFolder;
    const QStringList files{QStringLiteral("/m/take 1.wav")};
    FileLock lock(f.lock);
    const auto left = claimBeside(
        [&] { return SingleInstance(f.dir.path(), {ownFolder.path()}).claim(lock, files, kQuick, nullptr); });
    EXPECT_EQ(left.kind, Kind::handedOver);
    for (int i = 0; i < 20 && opened.isEmpty(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(opened, files);
}

// What the lock says is trusted only for a socket of the user's, named after
// the support folder, in a folder of the user's alone: a start never
// connects anywhere else, however the record came to name it.
TEST(SingleInstance, ARecordNamingAnotherPlaceIsPassedOver) {
    Folder f;
    const QString name = SocketPlaces(f.dir.path(), {}).name();
    const QString shared = f.dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    const QString linked = f.dir.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(shared, linked));
    const struct {
        const char* name;
        QString listensOn;
        QString recorded;
    } cases[] = {
        {"a folder others may write in", shared + '/' + name, shared + '/' + name},
        {"a link to that folder", shared + '/' + name, linked + '/' + name},
        {"another socket's name", f.dir.filePath(QStringLiteral("other.sock")),
         f.dir.filePath(QStringLiteral("other.sock"))},
        {"a relative path", f.socket, QStringLiteral("./") + name},
    };
    const SingleInstance::Pacing quick{.retryMs = 10, .noticeAfterMs = 100, .giveUpAfterMs = 300};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileLock first(f.lock);
        ASSERT_EQ(first.takeExclusive(), FileLock::State::held);
        ASSERT_TRUE(first.setContent(SocketPlaces::recordOf({c.recorded})));
        QLocalServer::removeServer(c.listensOn);
        QLocalServer elsewhere;
        ASSERT_TRUE(elsewhere.listen(c.listensOn));
        QTemporaryDir ownFolder;
        FileLock lock(f.lock);
        const auto left =
            SingleInstance(f.dir.path(), {ownFolder.path()}).claim(lock, {QStringLiteral("/a.wav")}, quick, nullptr);
        EXPECT_EQ(left.kind, Kind::notHandedOver);
        EXPECT_FALSE(elsewhere.hasPendingConnections() || elsewhere.waitForNewConnection(0)) << "it connected there";
    }
}

// One support folder named in other ways (a linked home, a
// ZUVO_SUPPORT_DIR or XDG_DATA_HOME that names a link, the folder mounted
// elsewhere too): a start reaches the owner whichever way each names it, in
// its own folders or where the owner's lock says, and hands its files over.
// The rows with a bind mount run where the test may mount.
TEST(SingleInstance, EveryPathOfTheSupportFolderReachesItsOwner) {
    Folder f;
    QTemporaryDir links;
    const QString real = QFileInfo(f.dir.path()).canonicalFilePath();
    const QString a = links.filePath(QStringLiteral("a"));
    const QString b = links.filePath(QStringLiteral("b"));
    ASSERT_TRUE(QFile::link(real, a) && QFile::link(real, b));
    const QString mountedAt = links.filePath(QStringLiteral("mounted"));
    ASSERT_TRUE(QDir().mkpath(mountedAt));
    const BoundFolder bound(real, mountedAt);
    const struct {
        const char* name;
        QString owner;
        QString start;
        bool mounts = false;
    } cases[] = {
        {"the owner by its path, the start through a link", real, a},
        {"the owner through a link, the start by its path", a, real},
        {"each through a link of its own", a, b},
        {"the owner by its path, the start through a bind mount", real, mountedAt, true},
        {"the owner through a bind mount, the start by its path", mountedAt, real, true},
        {"the owner through a link, the start through a bind mount", a, mountedAt, true},
    };
    const SingleInstance::Pacing quick{.retryMs = 10, .noticeAfterMs = 100, .giveUpAfterMs = 1000};
    const QStringList files{QStringLiteral("/m/take 1.wav")};
    QTemporaryDir listensIn;
    QTemporaryDir elsewhere;
    bool skipped = false;
    for (const auto& c : cases) {
        if (c.mounts && !bound.mounted()) {
            skipped = true;
            continue;
        }
        for (const QString& startsIn : {listensIn.path(), elsewhere.path()}) {
            SCOPED_TRACE(std::string(c.name) + (startsIn == listensIn.path() ? ", in its folder" : ", by the lock"));
            FileLock ownerLock(SingleInstance::lockPathFor(c.owner));
            ASSERT_EQ(ownerLock.takeExclusive(), FileLock::State::held);
            SingleInstance owner(c.owner, {listensIn.path()});
            ASSERT_TRUE(owner.listen(ownerLock));
            QStringList opened;
            QObject::connect(&owner, &SingleInstance::filesOpened, [&](const QStringList& got) { opened << got; });
            FileLock lock(SingleInstance::lockPathFor(c.start));
            const auto left =
                claimBeside([&] { return SingleInstance(c.start, {startsIn}).claim(lock, files, quick, nullptr); });
            EXPECT_EQ(left.kind, Kind::handedOver);
            for (int i = 0; i < 20 && opened.isEmpty(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            EXPECT_EQ(opened, files);
        }
    }
    if (skipped) GTEST_SKIP() << "no folder can be mounted here: the bind mount's rows did not run";
}

// The owner records every socket it listens on: the one named after the
// folder as spelled first (the earliest versions read that line alone, and
// trust only that name; it is not there when no link is on the way), then
// the one named after its real path (the previous version trusts it on any
// line), then its own, after the folder's identity. A start of this version
// reads every line: the owner's socket on the last is found from anywhere.
TEST(SingleInstance, TheLockRecordsTheEarlierVersionsSocketFirst) {
    Folder f;
    QTemporaryDir links;
    QTemporaryDir listensIn;
    const QString real = QFileInfo(f.dir.path()).canonicalFilePath();
    const QString linked = links.filePath(QStringLiteral("support"));
    ASSERT_TRUE(QFile::link(real, linked));
    // The name an earlier version gives the socket: after the folder as
    // spelled.
    const auto spelledName = [](const QString& folder) {
        const QByteArray id = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
        return QStringLiteral("ZUVO-%1.sock").arg(QString::fromLatin1(id));
    };
    for (const QString& spelled : {linked, real}) {
        SCOPED_TRACE(spelled == linked ? "through a link" : "by its own path");
        FileLock ownerLock(SingleInstance::lockPathFor(spelled));
        ASSERT_EQ(ownerLock.takeExclusive(), FileLock::State::held);
        SingleInstance owner(spelled, {listensIn.path()});
        const auto listening = owner.listen(ownerLock);
        ASSERT_TRUE(listening);
        const QString earlier = listensIn.filePath(spelledName(spelled));
        const QString previous = listensIn.filePath(spelledName(real));
        const QStringList recorded = SocketPlaces::pathsOf(ownerLock.content(4096));
        const QStringList expected =
            spelled == linked ? QStringList{earlier, previous, *listening} : QStringList{previous, *listening};
        EXPECT_EQ(recorded.join('\n').toStdString(), expected.join('\n').toStdString());
        for (const QString& path : recorded) {
            QLocalSocket earlierStart;
            earlierStart.connectToServer(path);
            EXPECT_TRUE(earlierStart.waitForConnected(1000)) << "nothing listens on " << path.toStdString();
        }
    }

    FileLock ownerLock(f.lock);
    ASSERT_EQ(ownerLock.takeExclusive(), FileLock::State::held);
    SingleInstance owner(f.dir.path(), {listensIn.path()});
    const auto listening = owner.listen(ownerLock);
    ASSERT_TRUE(listening);
    ASSERT_TRUE(ownerLock.setContent(SocketPlaces::recordOf({QStringLiteral("./elsewhere.sock"), *listening})));
    QStringList opened;
    QObject::connect(&owner, &SingleInstance::filesOpened, [&](const QStringList& got) { opened << got; });
    QTemporaryDir elsewhere;
    FileLock lock(f.lock);
    const QStringList files{QStringLiteral("/m/take 1.wav")};
    const auto left = claimBeside(
        [&] { return SingleInstance(f.dir.path(), {elsewhere.path()}).claim(lock, files, kQuick, nullptr); });
    EXPECT_EQ(left.kind, Kind::handedOver);
    for (int i = 0; i < 20 && opened.isEmpty(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(opened, files);
}
