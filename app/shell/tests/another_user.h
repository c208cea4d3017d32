// Rows that mean nothing to root, who may open and write anything (a file
// without rights, a folder where nothing can be made, a folder another user
// made first), run as another user when the tests run as root, as CI does:
// a test run again in a copy of its program, or ZUVO started, through
// setpriv as the unprivileged user 65534. Where that cannot be done the test
// is skipped and says why, never passed unseen.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace zuvo::app::test {

struct AnotherUser {
    uid_t uid = 65534;
    gid_t gid = 65534;

    // The user, for a process that runs as root and can become it; none
    // otherwise, with why in `skip`.
    static std::optional<AnotherUser> forRoot(QString& skip) {
        if (::geteuid() != 0) return std::nullopt;
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
            skip = QStringLiteral("running as root without setpriv, no other user to run as");
            return std::nullopt;
        }
        return AnotherUser{};
    }

    // `program` and `args` run as this user, with no supplementary groups.
    std::pair<QString, QStringList> command(const QString& program, const QStringList& args) const {
        QStringList line{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                         QStringLiteral("--clear-groups"), QStringLiteral("--"), program};
        return {QStringLiteral("setpriv"), line + args};
    }

    // Gives `path` and everything under it to this user.
    bool give(const QString& path) const {
        bool ok = ::lchown(QFile::encodeName(path).constData(), uid, gid) == 0;
        QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) ok = ::lchown(QFile::encodeName(it.next()).constData(), uid, gid) == 0 && ok;
        return ok;
    }
};

// A copy of `program` in a folder of its own that every user may read and
// run, wherever the build lies.
class RunnableCopy {
public:
    explicit RunnableCopy(const QString& program) {
        if (!folder_.isValid() || ::chmod(QFile::encodeName(folder_.path()).constData(), 0755) != 0) return;
        const QString copy = folder_.filePath(QFileInfo(program).fileName());
        if (QFile::copy(program, copy) && ::chmod(QFile::encodeName(copy).constData(), 0755) == 0) path_ = copy;
    }
    const QString& path() const { return path_; } // empty when it could not be made

private:
    QTemporaryDir folder_{QStringLiteral("/tmp/zuvo-as-user-XXXXXX")};
    QString path_;
};

// What running the current test again as another user gave.
struct RunAgain {
    bool ran = false; // false: run it here (not root), or skip with `skip`
    QString skip;
    bool passed = false;
    QString output;
};

// When this process is root, runs the current test again as another user,
// in a program of its own.
inline RunAgain runAgainAsAnotherUser() {
    RunAgain again;
    const auto user = AnotherUser::forRoot(again.skip);
    if (!user) return again;
    const RunnableCopy program(QCoreApplication::applicationFilePath());
    if (program.path().isEmpty()) {
        again.skip = QStringLiteral("no copy of the test program for another user");
        return again;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto [setpriv, args] = user->command(
        program.path(), {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    env.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(setpriv, args);
    again.ran = true;
    const bool ended = child.waitForFinished(120000);
    again.output = QString::fromLocal8Bit(child.readAll());
    again.passed = ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                   again.output.contains(QStringLiteral("[  PASSED  ] 1 test")) &&
                   !again.output.contains(QStringLiteral("[  SKIPPED ]"));
    return again;
}

} // namespace zuvo::app::test

// The rest of the test runs as another user when this process is root: its
// outcome is that run's.
#define ZUVO_RUN_AS_ANOTHER_USER_WHEN_ROOT()                                                                           \
    if (const auto again = ::zuvo::app::test::runAgainAsAnotherUser(); again.ran) {                                    \
        EXPECT_TRUE(again.passed) << again.output.toStdString();                                                       \
        return;                                                                                                        \
    } else if (!again.skip.isEmpty()) {                                                                                \
        GTEST_SKIP() << again.skip.toStdString();                                                                      \
    }
