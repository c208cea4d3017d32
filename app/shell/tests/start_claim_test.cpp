// What a start that ends without opening the session says in a window, and
// grabs of those windows for review; what the owner lets go of as it quits.
#include "shell/start_claim.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "model/files/temp_records.h"
#include "model/files/tests/scripted_dialogs.h"
#include "model/files/tests/sweep_checks.h"
#include "shell/core/file_lock.h"
#include "shell/qt_dialogs.h"
#include "shell/tests/single_instance_fixture.h"
#include "shell/tests/unwritable_folder.h"

using namespace zuvo::app;
using namespace zuvo::app::test;

// Every way a start ends without opening the session is said in a window
// (a start from the file manager has no terminal), naming the files it did
// not open and what to do; the owner says nothing and listens.
TEST(StartClaim, EachWayAStartEndsIsSaidInAWindow) {
    const Lang en = Lang::en;
    const SingleInstance::Pacing quick{.retryMs = 10, .noticeAfterMs = 100, .giveUpAfterMs = 1000};
    const QStringList files{QStringLiteral("/m/take 1.wav"), QStringLiteral("/m/room tone.aiff")};
    const QString notOpened = QStringLiteral("Not opened: take 1.wav, room tone.aiff");
    struct Outcome {
        StartClaim claim;
        std::vector<Alert> alerts;
    };
    const auto run = [&](Folder& f, FileLock& lock, const QStringList& folders) {
        ScriptedDialogs dialogs;
        dialogs.alertAnswers = {0};
        SingleInstance instance(f.dir.path(), folders);
        Outcome out{claimStart(instance, lock, files, dialogs, en, quick, nullptr), dialogs.alerts};
        if (out.claim.files) {
            EXPECT_TRUE(instance.answers(lock)) << "the owner listens";
        }
        return out;
    };

    {
        SCOPED_TRACE("no place for the socket");
        Folder f;
        const QString deep = f.dir.filePath(QString(100, QLatin1Char('d')));
        const QString shared = f.dir.filePath(QStringLiteral("shared"));
        ASSERT_TRUE(QDir().mkpath(shared) && QDir().mkpath(deep));
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
        QFile(f.socket).open(QIODevice::WriteOnly);
        FileLock lock(f.lock);
        const Outcome o = run(f, lock, {deep, shared, f.dir.path()});
        EXPECT_EQ(o.claim.status, 1);
        EXPECT_FALSE(o.claim.files);
        ASSERT_EQ(o.alerts.size(), 1u);
        EXPECT_EQ(o.alerts[0].message, L(K::startSocketTitle, en));
        for (const QString& part :
             {deep + QStringLiteral(" (the path is too long for a local socket)"),
              shared + QStringLiteral(" (it is not a folder of yours alone)"),
              f.dir.path() + QStringLiteral(" (something else has the socket's name there)"), notOpened})
            EXPECT_TRUE(o.alerts[0].informative.contains(part)) << o.alerts[0].informative.toStdString();
    }
    {
        SCOPED_TRACE("a lock that cannot be used, no one answering");
        Folder f;
        ASSERT_TRUE(QDir().mkpath(f.lock));
        FileLock lock(f.lock);
        const Outcome o = run(f, lock, f.folders);
        EXPECT_EQ(o.claim.status, 1);
        ASSERT_EQ(o.alerts.size(), 1u);
        EXPECT_EQ(o.alerts[0].message, L(K::startLockTitle, en));
        for (const QString& part : {f.lock, L(K::startLockNotAFile, en), notOpened})
            EXPECT_TRUE(o.alerts[0].informative.contains(part)) << o.alerts[0].informative.toStdString();
    }
    {
        SCOPED_TRACE("a support folder that is a link that points nowhere");
        Folder f;
        const QString support = f.dir.filePath(QStringLiteral("support"));
        const QString gone = f.dir.filePath(QStringLiteral("disk/ZUVO"));
        ASSERT_TRUE(QFile::link(gone, support));
        FileLock lock(SingleInstance::lockPathFor(support));
        const Outcome o = run(f, lock, f.folders);
        EXPECT_EQ(o.claim.status, 1);
        ASSERT_EQ(o.alerts.size(), 1u);
        EXPECT_EQ(o.alerts[0].message, L(K::startLockTitle, en));
        for (const QString& part :
             {support + QStringLiteral(" is a link to ") + gone + ", which points nowhere", notOpened})
            EXPECT_TRUE(o.alerts[0].informative.contains(part)) << o.alerts[0].informative.toStdString();
    }
    {
        SCOPED_TRACE("a lock that cannot be used, files handed over");
        Folder f;
        ASSERT_TRUE(QDir().mkpath(f.lock));
        SilentOwner owner(f.socket);
        owner.listen = owner.answer = true;
        owner.start();
        owner.waitUntilListening();
        FileLock lock(f.lock);
        const Outcome o = run(f, lock, f.folders);
        owner.finish();
        EXPECT_EQ(o.claim.status, 0);
        EXPECT_EQ(owner.received, files);
        ASSERT_EQ(o.alerts.size(), 1u);
        EXPECT_TRUE(o.alerts[0].informative.contains(L(K::startHandedOver, en)));
        EXPECT_FALSE(o.alerts[0].informative.contains(QStringLiteral("Not opened")));
    }
    {
        SCOPED_TRACE("an owner that does not answer");
        Folder f;
        FileLock first(f.lock);
        ASSERT_EQ(first.takeExclusive(), FileLock::State::held);
        FileLock lock(f.lock);
        const Outcome o = run(f, lock, f.folders);
        EXPECT_EQ(o.claim.status, 1);
        ASSERT_EQ(o.alerts.size(), 1u);
        EXPECT_EQ(o.alerts[0].message, L(K::startSilentTitle, en));
        for (const QString& part : {QStringLiteral("within 1\u00a0s"), notOpened})
            EXPECT_TRUE(o.alerts[0].informative.contains(part)) << o.alerts[0].informative.toStdString();
    }
    {
        SCOPED_TRACE("the owner");
        Folder f;
        FileLock lock(f.lock);
        const Outcome o = run(f, lock, f.folders);
        EXPECT_EQ(o.claim.files, files);
        EXPECT_TRUE(o.alerts.empty());
        EXPECT_TRUE(lock.held());
    }
}

// The window names each file as one entry that fits its width: a line
// break or another control character in a name is escaped as the log
// escapes it, and a name of 255 bytes is cut around a mark with its length.
TEST(StartClaim, TheWindowNamesEachFileAsOneShortEntry) {
    const SingleInstance::Pacing quick{.retryMs = 10, .noticeAfterMs = 100, .giveUpAfterMs = 300};
    const QString longName = QString(251, QLatin1Char('x')) + QStringLiteral(".wav");
    const QStringList files{QStringLiteral("/m/take\n2.wav"), QStringLiteral("/m/bell\u0007.wav"),
                            QStringLiteral("/m/") + longName};
    Folder f;
    FileLock first(f.lock);
    ASSERT_EQ(first.takeExclusive(), FileLock::State::held);
    FileLock lock(f.lock);
    ScriptedDialogs dialogs;
    dialogs.alertAnswers = {0};
    SingleInstance instance(f.dir.path(), f.folders);
    const StartClaim claim = claimStart(instance, lock, files, dialogs, Lang::en, quick, nullptr);
    EXPECT_EQ(claim.status, 1);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    const QString text = dialogs.alerts[0].informative;
    const qsizetype at = text.indexOf(QStringLiteral("Not opened: "));
    ASSERT_GE(at, 0) << text.toStdString();
    const QString named = text.mid(at);
    EXPECT_FALSE(named.contains(QLatin1Char('\n'))) << named.toStdString();
    // The long name keeps its first and last 30 characters.
    EXPECT_EQ(named, QStringLiteral("Not opened: take\\n2.wav, bell\\u{0007}.wav, ") + QString(30, QLatin1Char('x')) +
                         QStringLiteral("[… cut, length 255 …]") + QString(26, QLatin1Char('x')) +
                         QStringLiteral(".wav"));
}

namespace {

// Every core this process may run on kept busy, as a render that a quit
// leaves running keeps them, until this goes.
class BusyCores {
public:
    BusyCores() {
        cpu_set_t cores;
        const int count = ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 2;
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                for (unsigned spins = 0; !stop_.load(std::memory_order_relaxed);) spins = spins + 1;
            });
    }
    ~BusyCores() {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_ = false;
    std::vector<std::thread> threads_;
};

} // namespace

// The owner quits while the temporaries' records of killed saves are
// settled and every core is busy: it lets go of its socket and its lock at
// once, so that a start made meanwhile becomes the owner and opens its
// files, instead of waiting on an owner that no longer answers and giving
// up. No record is lost: each temporary left has its record, and the next
// start settles them.
TEST(StartClaim, AQuitWhileTheRecordsAreSettledLetsAStartMadeMeanwhileOwnTheSession) {
    QTemporaryDir dir;
    const QString support = dir.filePath(QStringLiteral("support"));
    const QString records = TempRecords::dirIn(support);
    constexpr int kRecords = 10000;
    const QStringList made = killedSaves(records, dir.filePath(QStringLiteral("projects")), kRecords, 100);
    FileLock owner(SingleInstance::lockPathFor(support));
    ASSERT_EQ(owner.takeExclusive(), FileLock::State::held);
    SingleInstance instance(support, {support});
    ASSERT_TRUE(instance.listen(owner).ok());
    const Settings settings(support + QStringLiteral("/config/ZUVO.json"));
    const QStringList files{dir.filePath(QStringLiteral("b.wav"))};
    std::future<SingleInstance::Claim> start;
    {
        auto busy = std::make_unique<BusyCores>();
        const StartSettled settled =
            settleAtStart(owner, support, dir.filePath(QStringLiteral("work")), settings, Records::meanwhile);
        ASSERT_TRUE(settled.records);
        start = std::async(std::launch::async, [&] {
            SingleInstance later(support, {support});
            FileLock lock(SingleInstance::lockPathFor(support));
            return later.claim(lock, files, {.retryMs = 50, .noticeAfterMs = 100, .giveUpAfterMs = 10000}, nullptr);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // it reaches the owner, which does not answer
        // Whether the settling ended within the bound tells whether the
        // process must end at once; its lock is let go either way.
        (void)letGoAtQuit(instance, owner, settled.records.get());
        EXPECT_FALSE(owner.held()) << "the owner kept its lock as it quit";
        const SingleInstance::Claim claim = start.get();
        busy.reset();
        EXPECT_EQ(claim.kind, Kind::owner);
        EXPECT_EQ(claim.files, files);
    }
    int left = 0;
    for (int i = 0; i < kRecords; ++i) {
        if (!QFile::exists(made[i])) continue;
        ++left;
        EXPECT_TRUE(QFile::exists(killedSaveRecord(records, i))) << "the record of a temporary left is lost";
    }
    EXPECT_GT(left, 0) << "the settling had ended before the quit";
    EXPECT_EQ(TempRecords(records).sweep().items, left);
    for (const QString& path : made) ASSERT_FALSE(QFile::exists(path)) << path.toStdString();
}

namespace {

// The alerts on screen, each grabbed once shown and then closed.
class GrabbedDialogs final : public Dialogs {
public:
    explicit GrabbedDialogs(QString file) : file_(std::move(file)) {}
    std::optional<SaveAnswer> save(const SavePanel&) override { return std::nullopt; }
    std::optional<QString> open(const OpenPanel&) override { return std::nullopt; }
    int alert(const Alert& alert) override {
        QTimer::singleShot(300, [this] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box) return ADD_FAILURE() << "no window " << file_.toStdString();
            EXPECT_TRUE(box->grab().save(file_)) << file_.toStdString();
            box->close();
        });
        return onScreen_.alert(alert);
    }

private:
    QString file_;
    QtDialogs onScreen_;
};

} // namespace

// Grabs for review by eye, written only when ZUVO_GRABS names a folder
// (tools/window-grabs.sh): the windows of a start that ends, in each
// language, with long file names.
TEST(StartClaim, GrabsOfTheWindowsAStartShows) {
    const QString out = qEnvironmentVariable("ZUVO_GRABS");
    if (out.isEmpty()) GTEST_SKIP() << "ZUVO_GRABS names no folder";
    QDir().mkpath(out);
    QStringList files;
    files << QStringLiteral("/media/") + QString(251, QLatin1Char('n')) + QStringLiteral(".wav")
          << QStringLiteral("/media/two\nlines.wav");
    for (int i = 1; i <= 10; ++i)
        files << QStringLiteral("/media/Interviu Maria Popescu/dx_camera_b_dubla_%1_sunet_direct.wav").arg(i);
    const SingleInstance::Pacing quick{.retryMs = 10, .noticeAfterMs = 100, .giveUpAfterMs = 1000};
    // Each scene makes its folders and gives those the socket may go in.
    const struct {
        const char* name;
        std::function<QStringList(Folder&, std::unique_ptr<FileLock>&, std::unique_ptr<UnwritableFolder>&)> setUp;
        bool ownerAnswers = false;
    } scenes[] = {
        {"no_socket_place",
         [](Folder& f, std::unique_ptr<FileLock>&, std::unique_ptr<UnwritableFolder>& readOnly) {
             const QString deep = f.dir.filePath(QString(90, QLatin1Char('r')));
             const QString shared = f.dir.filePath(QStringLiteral("shared"));
             const QString run = f.dir.filePath(QStringLiteral("run"));
             for (const QString& folder : {deep, shared, run}) QDir().mkpath(folder);
             ::chmod(QFile::encodeName(shared).constData(), 0777);
             QFile(SocketPlaces(f.dir.path(), {}).pathIn(f.dir.path())).open(QIODevice::WriteOnly);
             readOnly = std::make_unique<UnwritableFolder>(run);
             return QStringList{run, deep, shared, f.dir.path()};
         }},
        {"lock_unusable",
         [](Folder& f, std::unique_ptr<FileLock>&, std::unique_ptr<UnwritableFolder>&) {
             QDir().mkpath(f.lock);
             return f.folders;
         }},
        {"lock_unusable_handed_over",
         [](Folder& f, std::unique_ptr<FileLock>&, std::unique_ptr<UnwritableFolder>&) {
             QDir().mkpath(f.lock);
             return f.folders;
         },
         true},
        {"owner_silent",
         [](Folder& f, std::unique_ptr<FileLock>& first, std::unique_ptr<UnwritableFolder>&) {
             first = std::make_unique<FileLock>(f.lock);
             first->takeExclusive();
             return f.folders;
         }},
        // Another user's folder and lock, as root sees them.
        {"other_user",
         [](Folder& f, std::unique_ptr<FileLock>& first, std::unique_ptr<UnwritableFolder>&) {
             first = std::make_unique<FileLock>(f.lock);
             first->takeExclusive();
             for (const QString& path : {f.dir.path(), f.lock})
                 (void)::chown(QFile::encodeName(path).constData(), 65534, 65534);
             return f.folders;
         }},
    };
    for (const Lang lang : kAllLangs) {
        for (const auto& scene : scenes) {
            Folder f;
            std::unique_ptr<FileLock> first;
            std::unique_ptr<UnwritableFolder> readOnly;
            const QStringList folders = scene.setUp(f, first, readOnly);
            SilentOwner owner(f.socket);
            if (scene.ownerAnswers) {
                owner.listen = owner.answer = true;
                owner.start();
                owner.waitUntilListening();
            }
            FileLock lock(f.lock);
            GrabbedDialogs dialogs(QStringLiteral("%1/start_%2_%3.png").arg(out, scene.name, rawValue(lang)));
            SingleInstance instance(f.dir.path(), folders);
            claimStart(instance, lock, files, dialogs, lang, quick, nullptr);
        }
    }
}
