/*
 * Exercises Result made by default, made from a value or an error, emptied by a move, and carried
 * through a future and a coroutine. `Refusal` gives its default a readable text, so a result that
 * never got an answer can be told from a real failure.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include "base/result.h"

namespace zuvo::app {
namespace {

// An error type whose default is its "no answer yet".
struct Refusal {
    std::string why = "no answer yet";
    bool operator==(const Refusal&) const = default;
};

using Text = Result<std::string, Refusal>;

// The lambda captures `succeed` by value because it runs on another thread. Its string and its
// Refusal each convert to a Text through the implicit constructors.
QCoro::Task<Text> onWorker(bool succeed) {
    QFuture<Text> done = QtConcurrent::run([succeed]() -> Text {
        if (succeed) return std::string("mix.wav");
        return Refusal{"disk full"};
    });
    co_return co_await done;
}

TEST(Result, DefaultStateIsTheErrorsNoAnswerYet) {
    const Text awaiting;
    EXPECT_FALSE(awaiting.ok());
    EXPECT_FALSE(awaiting);
    EXPECT_EQ(awaiting.error(), Refusal{});

    // The void form stores just an optional error, so an empty one means success.
    const Result<void, Refusal> nothingToWaitFor;
    EXPECT_TRUE(nothingToWaitFor.ok());
}

TEST(Result, HoldsWhatItWasMadeFrom) {
    const Text value = std::string("a");
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(*value, "a");
    EXPECT_EQ(value->size(), 1u);

    const Text error = Refusal{"gone"};
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error.error().why, "gone");

    const Result<void, Refusal> failed = Refusal{"gone"};
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().why, "gone");
}

TEST(Result, MovesAMoveOnlyValueOut) {
    Result<std::unique_ptr<int>, Refusal> r = std::make_unique<int>(7);
    // `std::move` selects the rvalue overload of `value()`; the lvalue one yields a reference,
    // from which a unique_ptr cannot be copied.
    std::unique_ptr<int> taken = std::move(r).value();
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, 7);
}

// The machinery's default is replaced by the answer once it arrives.
TEST(Result, ArrivesThroughAFutureAndAWait) {
    const Text good = QCoro::waitFor(onWorker(true));
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, "mix.wav");

    const Text bad = QCoro::waitFor(onWorker(false));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().why, "disk full");
}

} // namespace
} // namespace zuvo::app
