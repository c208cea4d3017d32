// The command-line dispatch and the update dry run's wait.
#include "shell/start_dispatch.h"
#include "shell/start_modes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <thread>

using namespace zuvo::app;
using namespace std::chrono_literals;

TEST(StartDispatch, FlagOrderAndArguments) {
    struct Case {
        const char* name;
        QStringList args; // after the program path
        std::optional<StartCommand> want;
    };
    using M = StartMode;
    const Case cases[] = {
        {"no flag", {}, std::nullopt},
        {"files only", {"a.wav"}, std::nullopt},
        {"earlier flag in the order wins",
         {"--multich-check", "a", "b", "--proc-check", "c"},
         StartCommand{M::procCheck, {"c"}}},
        {"multichannel alone", {"--multich-check", "a", "b"}, StartCommand{M::multichCheck, {"a", "b"}}},
        {"selftest beats everything", {"--render-concepts", "d", "--selftest"}, StartCommand{M::selftest, {}}},
        {"export path cannot swallow selftest", {"--diag-export", "--selftest"}, StartCommand{M::selftest, {}}},
        {"export without path is ignored", {"--diag-export"}, std::nullopt},
        {"arguments may look like flags",
         {"--diag-export", "--update-dry-run"},
         StartCommand{M::diagExport, {"--update-dry-run"}}},
        {"too few arguments: ignored, next flag tried",
         {"--multich-check", "x", "y", "--video-check", "d", "w"},
         StartCommand{M::multichCheck, {"x", "y"}}},
        {"video check with two arguments is ignored", {"--video-check", "d", "w"}, std::nullopt},
        {"only the first occurrence counts", {"--proc-check", "a", "--proc-check"}, StartCommand{M::procCheck, {"a"}}},
        {"a later flag may be an argument",
         {"--extract-check", "s", "--extract-check", "a"},
         StartCommand{M::extractCheck, {"s", "--extract-check", "a"}}},
        {"extra arguments are left", {"--render-segmented", "d", "e"}, StartCommand{M::renderSegmented, {"d"}}},
        {"exact case", {"--SELFTEST", "--Proc-check", "x"}, std::nullopt},
        {"dry run", {"x", "--update-dry-run"}, StartCommand{M::updateDryRun, {}}},
    };
    for (const Case& c : cases) {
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
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done] {
                QTimer::singleShot(100, QCoreApplication::instance(),
                                   [done] { done(true, QStringLiteral("0.6.3 verified")); });
            },
            Qt::QueuedConnection);
    });
    EXPECT_EQ(line, QStringLiteral("UPDATE-DRY-RUN OK 0.6.3 verified"));
    EXPECT_EQ(reportDryRun(line), 0);

    EXPECT_EQ(waitForDryRun([](DryRunDone done) { done(false, QStringLiteral("signature")); }),
              QStringLiteral("UPDATE-DRY-RUN FAIL signature"));
    EXPECT_EQ(reportDryRun(QStringLiteral("UPDATE-DRY-RUN FAIL signature")), 1);
}

TEST(StartDispatch, DryRunWithoutAnswerTimesOut) {
    const auto start = std::chrono::steady_clock::now();
    const QString line = waitForDryRun(
        [](DryRunDone done) {
            std::this_thread::sleep_for(600ms);
            done(true, QStringLiteral("late"));
        },
        200ms);
    EXPECT_EQ(line, QStringLiteral("UPDATE-DRY-RUN FAIL timeout"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    // The late answer lands in a box nobody reads any more.
    std::this_thread::sleep_for(500ms);
    QCoreApplication::processEvents();
}
