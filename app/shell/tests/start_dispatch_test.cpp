// The command-line dispatch and the update dry run's wait.
#include "shell/start_dispatch.h"
#include "shell/start_modes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <thread>

using namespace zuvo::app;
using namespace std::chrono_literals;

namespace zuvo::app {
// "--proc-check misused [a, b]" in failure messages.
void PrintTo(const StartCommand& command, std::ostream* os) {
    *os << flagOf(command.mode).toStdString() << (command.misused ? " misused [" : " [")
        << command.args.join(QStringLiteral(", ")).toStdString() << "]";
}
} // namespace zuvo::app

// Which mode wins depends on a fixed order of the flags, not on their position. With
// "--multich-check a b --proc-check c" the processing check decides and gets only {"c"}; the words
// before it belong to the flag that lost. A word that follows no flag, such as "six.wav" at the
// front, still makes the command misused.
TEST(StartDispatch, FlagOrderAndArguments) {
    struct Case {
        const char* name;
        QStringList args; // after the program path
        // nullopt means that no known flag was found, which is a different result from a command
        // marked misused.
        std::optional<StartCommand> want;
    };
    using M = StartMode;
    // A refused command is expected with an empty argument list: the words that did not fit are
    // not passed on.
    const auto misused = [](M mode) { return StartCommand{mode, {}, true}; };
    const Case cases[] = {
        {"no flag", {}, std::nullopt},
        {"files only", {"a.wav"}, std::nullopt},
        {"earlier flag in the order wins",
         {"--multich-check", "a", "b", "--proc-check", "c"},
         StartCommand{M::procCheck, {"c"}}},
        {"multichannel alone", {"--multich-check", "a", "b"}, StartCommand{M::multichCheck, {"a", "b"}}},
        {"selftest beats everything", {"--render-concepts", "d", "--selftest"}, StartCommand{M::selftest, {}}},
        {"export path cannot swallow selftest", {"--diag-export", "--selftest"}, StartCommand{M::selftest, {}}},
        {"arguments may look like flags",
         {"--diag-export", "--update-dry-run"},
         StartCommand{M::diagExport, {"--update-dry-run"}}},
        {"only the first occurrence counts", {"--proc-check", "a", "--proc-check"}, StartCommand{M::procCheck, {"a"}}},
        {"a later flag may be an argument",
         {"--extract-check", "s", "--extract-check", "a"},
         StartCommand{M::extractCheck, {"s", "--extract-check", "a"}}},
        {"exact case", {"--SELFTEST", "--Proc-check", "x"}, std::nullopt},
        {"dry run", {"--update-dry-run"}, StartCommand{M::updateDryRun, {}}},
        // Too few arguments, or words that belong to no flag: the mode that
        // decides is refused, never left to the window.
        {"export without path", {"--diag-export"}, misused(M::diagExport)},
        {"processing check alone", {"--proc-check"}, misused(M::procCheck)},
        {"extraction check with two", {"--extract-check", "six.wav", "missing/r.json"}, misused(M::extractCheck)},
        {"video check with two", {"--video-check", "d", "w"}, misused(M::videoCheck)},
        {"multichannel check with one", {"--multich-check", "six.wav"}, misused(M::multichCheck)},
        {"concepts without a folder", {"--render-concepts"}, misused(M::renderConcepts)},
        {"segmented states without a folder", {"--render-segmented"}, misused(M::renderSegmented)},
        {"a short flag earlier in the order decides",
         {"--multich-check", "x", "y", "--video-check", "d", "w"},
         misused(M::videoCheck)},
        {"a flag at the end is not an argument of the mode",
         {"--video-check", "d", "w", "--proc-check"},
         misused(M::procCheck)},
        {"one argument too many", {"--proc-check", "six.wav", "r.json"}, misused(M::procCheck)},
        {"a folder and more", {"--render-segmented", "d", "e"}, misused(M::renderSegmented)},
        {"a file before the flag", {"six.wav", "--multich-check", "a", "b"}, misused(M::multichCheck)},
        {"a file beside a flag without arguments", {"x", "--update-dry-run"}, misused(M::updateDryRun)},
    };
    for (const Case& c : cases) {
        // The program path goes in front because the dispatch takes a full argument list and must
        // skip its first entry.
        const QStringList argv = QStringList{QStringLiteral("/opt/zuvo/ZUVO")} + c.args;
        EXPECT_EQ(dispatchCommand(argv), c.want) << c.name;
    }
    // The program path is not a flag.
    EXPECT_FALSE(dispatchCommand({QStringLiteral("--selftest")}));
}

TEST(StartDispatch, DryRunWaitTurnsTheMainLoop) {
    // The check answers through the main thread's queue, as the feed fetch
    // does: a wait that blocked the main thread would never see it.
    const QString line = waitForDryRun([](DryRunDone done) {
        // The queued call returns at once, so the check function ends before any answer exists.
        // The wait has to outlive it, and `done` is captured by value because the outer call is
        // gone when the answer comes.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done] {
                // The timer starts inside the queued call and fires 100 ms later, so handling
                // pending events once is not enough: the loop must keep turning until the answer
                // arrives.
                QTimer::singleShot(100, QCoreApplication::instance(),
                                   [done] { done(true, QStringLiteral("0.6.3 verified")); });
            },
            Qt::QueuedConnection);
    });
    EXPECT_EQ(line, QStringLiteral("UPDATE-DRY-RUN OK 0.6.3 verified"));
    // The exit status follows from the line itself: the OK line gives 0, and the FAIL line below
    // gives 1.
    EXPECT_EQ(reportDryRun(line), 0);

    // Here the answer comes before the check function returns, so an answer given that early must
    // not be lost.
    EXPECT_EQ(waitForDryRun([](DryRunDone done) { done(false, QStringLiteral("signature")); }),
              QStringLiteral("UPDATE-DRY-RUN FAIL signature"));
    EXPECT_EQ(reportDryRun(QStringLiteral("UPDATE-DRY-RUN FAIL signature")), 1);
}

TEST(StartDispatch, DryRunWithoutAnswerTimesOut) {
    const auto start = std::chrono::steady_clock::now();
    const QString line = waitForDryRun(
        [](DryRunDone done) {
            // The check blocks its own thread for 600 ms. The wait can end at its 200 ms limit
            // only if the check runs on a thread other than the caller's.
            std::this_thread::sleep_for(600ms);
            done(true, QStringLiteral("late"));
        },
        200ms);
    EXPECT_EQ(line, QStringLiteral("UPDATE-DRY-RUN FAIL timeout"));
    // The bound of 500 ms lies between the limit of 200 ms and the check's 600 ms, so it fails if
    // the wait stays until the check ends.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    // The late answer lands in a box nobody reads any more.
    std::this_thread::sleep_for(500ms);
    // By now about 700 ms have passed, so the late answer has been given; this runs anything it
    // queued for the main thread while the test is still in progress.
    QCoreApplication::processEvents();
}
