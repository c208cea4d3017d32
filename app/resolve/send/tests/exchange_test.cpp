/*
 * Checks the file exchange with the Resolve window: the parsers for its answers, the choice of the
 * state folder and the two polling tasks, with temporary folders in place of the real ones.
 * FakePanel answers from a Qt timer while QCoro::waitFor runs the event loop, so both sides share
 * one thread. Scaled clocks shrink the long limits to milliseconds, while the cancellation cases
 * run at scale 1 to show that a pause really ends early.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>

#include "resolve/send/exchange.h"
#include "resolve/tests/stand_in_window.h"
#include "shell/core/lang.h"

using namespace zuvo::app;
using nlohmann::json;

namespace {

// A stand-in for the Resolve window: `answerAfterMs` after its start it
// answers the request with `answer` (cut in half the first time when
// `cutFirst`), then stops.
struct FakePanel {
    QString state;
    json answer;
    // Counted on the scaled clock: 3000 at scale 0.01 is 30 real milliseconds.
    int answerAfterMs = 0;
    bool cutFirst = false;
    QTimer timer;
    // Counts answers while cutFirst is set, not timer ticks; without cutFirst it stays zero.
    int ticks = 0;
    std::optional<json> request;
    std::int64_t started = 0;

    // Call it after filling the fields. The clock is captured by reference and has to outlive the
    // timer.
    void start(SendClock& clock) {
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this, &clock] {
            if (clock.elapsedMs() - started < answerAfterMs) return;
            const std::optional<json> r = checkRequest(state);
            // No request has been written yet, so the next tick tries again.
            if (!r) return;
            request = r;
            const QByteArray bytes = checkAnswer(answer, *request);
            // The timer keeps running after the half file, so the whole answer follows on a later
            // tick; until then a reader finds JSON that does not parse.
            if (cutFirst && ticks++ == 0) {
                putBytes(state + "/status.json", bytes.left(bytes.size() / 2));
                return;
            }
            putBytes(state + "/status.json", bytes);
            timer.stop();
        });
        started = clock.elapsedMs();
        timer.start();
    }
};

// Works in `dir` for its lifetime, then returns to where it was.
struct InFolder {
    // Initialised before the constructor body changes the folder, so it holds the old one. Declare
    // the object after the QTemporaryDir, so that the folder is left before it is deleted.
    QString before = QDir::currentPath();
    explicit InFolder(const QString& dir) { QDir::setCurrent(dir); }
    ~InFolder() { QDir::setCurrent(before); }
};

// Leaves returnDir unset, so the state folder can only come from `state`.
ResolveRef refWith(const QString& state) {
    ResolveRef ref;
    ref.handoffID = "h1";
    ref.stateDir = state;
    return ref;
}

} // namespace

// An answer is accepted only as a JSON object whose request_id is the expected text. Beyond that
// the parser is lenient: missing or mistyped fields fall back to defaults instead of rejecting the
// answer.
TEST(DestCheckAnswer, ParsesTheStatusFile) {
    const QString id = "ID";
    EXPECT_FALSE(parseStatus("{\"request_id\":\"ID\"", id)); // cut file
    EXPECT_FALSE(parseStatus("[1]", id));                    // not an object
    EXPECT_FALSE(parseStatus("{\"request_id\":\"OTHER\",\"ok\":true}", id));
    EXPECT_FALSE(parseStatus("{\"request_id\":5,\"ok\":true}", id));

    const auto bare = parseStatus("{\"request_id\":\"ID\",\"ok\":\"true\"}", id);
    ASSERT_TRUE(bare);
    // The text "true" is not a JSON boolean, so it does not count as approval.
    EXPECT_FALSE(bare->ok);
    EXPECT_EQ(bare->source, "? / ?");
    EXPECT_EQ(bare->dest, "? / ?");
    EXPECT_TRUE(bare->project.isEmpty() && bare->timeline.isEmpty() && bare->kind.isEmpty());

    // Mixes good and mistyped values: the numeric source timeline has to read as "?", and the
    // track that has only an id has to be missing from set A's names.
    const json full = {{"request_id", "ID"},
                       {"ok", true},
                       {"reason", "fine"},
                       {"identity", "<b>x</b>"},
                       {"source", {{"project", "SP"}, {"timeline", 3}}},
                       {"destination", {{"project", "DP"}, {"timeline", "DT"}, {"kind", "copy"}}},
                       {"zuvo_sets",
                        {{{"stamp", "A"}, {"tracks", {{{"name", "Dialog"}}, {{"id", 4}}}}},
                         {{"stamp", "B"}, {"intact", true}, {"tracks", {{{"name", "M"}}, 5}}}}}};
    const auto c = parseStatus(QByteArray::fromStdString(full.dump()), id);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->ok);
    EXPECT_EQ(c->source, "SP / ?");
    EXPECT_EQ(c->dest, "DP / DT");
    EXPECT_EQ(c->kind, "copy");
    EXPECT_EQ(c->identity, "<b>x</b>");
    ASSERT_EQ(c->sets.size(), 2u);
    EXPECT_EQ(c->sets[0], (ZuvoSet{"A", false, {"Dialog"}}));
    EXPECT_EQ(c->sets[1], (ZuvoSet{"B", true, {}})); // a non-object entry: no tracks
    EXPECT_EQ(destLogLine(*c), "destinație: OK — sursă SP / ? → DP / DT: fine");

    json mixed = full;
    // One entry that is not an object empties the whole list, including the two good sets.
    mixed["zuvo_sets"].push_back(1);
    EXPECT_TRUE(parseStatus(QByteArray::fromStdString(mixed.dump()), id)->sets.empty());
}

TEST(DestCheckAnswer, StateFolder) {
    QTemporaryDir dir;
    ResolveRef ref;
    EXPECT_EQ(sendStateDir(ref), "");
    ref.returnDir = dir.filePath("X/Y/ret");
    EXPECT_EQ(sendStateDir(ref), ""); // derived, but not there: never created
    // The derived folder lies two levels above the return folder: X/Y/ret leads to X/state.
    QDir().mkpath(dir.filePath("X/state"));
    EXPECT_EQ(sendStateDir(ref), QDir::cleanPath(dir.filePath("X/state")));
    ref.stateDir = "/s";
    EXPECT_EQ(sendStateDir(ref), "/s");
    // Relative folders name none: the derived one, then nothing.
    ref.stateDir = "rel/state";
    EXPECT_EQ(sendStateDir(ref), QDir::cleanPath(dir.filePath("X/state")));
    ref.returnDir = "X/Y/ret";
    // From inside the temporary folder the relative X/Y/ret would reach the existing X/state, so
    // an empty result proves that relative paths are refused, not merely not found.
    const InFolder here(dir.path());
    EXPECT_EQ(sendStateDir(ref), "");

    // The request carries seconds, so 1500 ms becomes 1.5.
    const json r =
        json::parse(checkRequestJson("A-B", "h1", QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC)).toStdString());
    EXPECT_EQ(r, (json{{"id", "A-B"}, {"handoff", "h1"}, {"at", 1.5}}));
}

TEST(DestCheckAnswer, ReadsOnlySmallRegularFiles) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("status.json");
    // Opening a FIFO that has no writer blocks a plain reader, so the file has to be refused by
    // its type.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    EXPECT_FALSE(readAnswerFile(fifo));
    const QString big = dir.filePath("big.json");
    // One byte over 1 MiB, 1048577 in all; the same path is accepted below once it is small.
    putBytes(big, QByteArray((1 << 20) + 1, ' '));
    EXPECT_FALSE(readAnswerFile(big));
    putBytes(big, "{}");
    EXPECT_EQ(readAnswerFile(big), QByteArray("{}"));
}

TEST(DestCheckPoll, AnswerAfterAStaleOneAndACutFile) {
    QTemporaryDir dir;
    SystemSendClock clock(0.01);
    // This old answer is there from the first poll, and its foreign id must keep the task waiting.
    putBytes(dir.filePath("status.json"), R"({"request_id":"OLD","ok":true})");
    FakePanel panel;
    panel.state = dir.path();
    panel.answer = {{"ok", true}, {"destination", {{"project", "DP"}, {"timeline", "DT"}}}};
    panel.answerAfterMs = 3000;
    panel.cutFirst = true;
    panel.start(clock);
    auto cancel = std::make_shared<SendCancel>();
    auto task = checkDestination(refWith(dir.path()), clock, cancel, Lang::en);
    const DestCheck c = QCoro::waitFor(task);
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.dest, "DP / DT");
    ASSERT_TRUE(panel.request);
    const QString id = QString::fromStdString((*panel.request)["id"].get<std::string>());
    // 36 characters is the length of a UUID's text without braces.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ((*panel.request)["handoff"], "h1");
}

TEST(DestCheckPoll, FailuresWithoutAnswer) {
    QTemporaryDir dir;
    // At this scale one real millisecond counts as a second, so the timeout comes quickly.
    SystemSendClock clock(0.001);
    auto cancel = std::make_shared<SendCancel>();

    ResolveRef noId;
    noId.stateDir = dir.path();
    auto t1 = checkDestination(noId, clock, cancel, Lang::en);
    EXPECT_EQ(QCoro::waitFor(t1).reason, L(K::sendNoRef, Lang::en));
    ResolveRef noState;
    noState.handoffID = "h1";
    auto t2 = checkDestination(noState, clock, cancel, Lang::en);
    EXPECT_EQ(QCoro::waitFor(t2).reason, L(K::sendNoRef, Lang::en));
    // A relative state folder is no state folder: nothing lands where the application was started.
    const InFolder here(dir.path());
    auto t2b = checkDestination(refWith("rel/state"), clock, cancel, Lang::en);
    EXPECT_EQ(QCoro::waitFor(t2b).reason, L(K::sendNoRef, Lang::en));
    // Has to come before the next case, which leaves its request file in this folder.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    auto t3 = checkDestination(refWith(dir.path()), clock, cancel, Lang::en);
    const DestCheck silent = QCoro::waitFor(t3);
    EXPECT_FALSE(silent.ok);
    EXPECT_EQ(silent.reason, L(K::sendCheckTimeout, Lang::en));
    EXPECT_TRUE(QFile::exists(dir.filePath("check_request.json")));

    // A cancellation ends a long pause at once.
    SystemSendClock slow(1.0);
    QTimer::singleShot(20, [cancel] { cancel->cancel(); });
    QElapsedTimer took;
    took.start();
    auto t4 = checkDestination(refWith(dir.path()), slow, cancel, Lang::en);
    // A cancelled check gives the same reason as a timeout, so a caller has to look at the token
    // to tell them apart, as sendTask does.
    EXPECT_EQ(QCoro::waitFor(t4).reason, L(K::sendCheckTimeout, Lang::en));
    EXPECT_LT(took.elapsed(), 2000);
}

TEST(Ack, ParsesTheFile) {
    EXPECT_FALSE(parseAck("{\"status\":", Lang::en));
    EXPECT_FALSE(parseAck("\"ok\"", Lang::en));
    const auto ok = parseAck(R"({"status":"ok","project":"P","timeline":"T","message":"m",
        "tracks":[{"track":7,"name":"A"},{"track":5.0,"name":"B"},{"track":6.5}]})",
                             Lang::en);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->ok);
    // The text spans the lowest to the highest whole number, whatever their order: 5.0 counts as 5
    // and 6.5 is dropped.
    EXPECT_EQ(ok->tracksText, QString("5") + QChar(0x2013) + "7");
    EXPECT_EQ(ok->names, (QStringList{"A", "B"}));
    EXPECT_EQ(ok->note, "m");
    EXPECT_EQ(parseAck(R"({"status":"ok","tracks":[{"track":9}]})", Lang::en)->tracksText, "9");
    // An entry that is not an object voids the track text, even beside a valid number.
    EXPECT_TRUE(parseAck(R"({"status":"ok","tracks":[{"track":9},3]})", Lang::en)->tracksText.isEmpty());

    // The status is compared with its case, so "OK" is a refusal. Without a message it gets the
    // general cause; with one, as below, the message is the cause.
    const auto upper = parseAck(R"({"status":"OK"})", Lang::en);
    EXPECT_FALSE(upper->ok);
    EXPECT_EQ(upper->cause, L(K::sendResolveRefused, Lang::en));
    EXPECT_EQ(upper->recover, L(K::sendRecover, Lang::en));
    EXPECT_EQ(parseAck(R"({"status":"no","message":"read-only"})", Lang::en)->cause, "read-only");
    EXPECT_EQ(ackTracksText({}), "");
}

TEST(Ack, WaitsLongThenDone) {
    QTemporaryDir dir;
    SystemSendClock clock(0.005);
    auto cancel = std::make_shared<SendCancel>();
    QTimer late;
    late.setInterval(1);
    const std::int64_t start = clock.elapsedMs();
    QObject::connect(&late, &QTimer::timeout, [&] {
        // 20000 ms at scale 0.005 is 100 real milliseconds.
        if (clock.elapsedMs() - start < 20000) return;
        putBytes(dir.filePath("ack.json"),
                 R"({"status":"ok","project":"P","timeline":"T","tracks":[{"track":3,"name":"A"}]})");
        late.stop();
    });
    late.start();
    int asked = 0;
    bool flag = false;
    // Behaves like the callback in sendTask: true once, then false. It may be asked again
    // afterwards, so only a lower bound is checked.
    auto task = awaitAck(dir.path(), clock, cancel, Lang::en, [&] {
        ++asked;
        if (flag) return false;
        flag = true;
        return true;
    });
    const std::optional<AckResult> a = QCoro::waitFor(task);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->ok);
    EXPECT_EQ(a->tracksText, "3");
    EXPECT_TRUE(flag);
    EXPECT_GE(asked, 1);
}

TEST(Ack, CancelledOrTimedOut) {
    QTemporaryDir dir;
    auto cancel = std::make_shared<SendCancel>();
    SystemSendClock slow(1.0);
    QTimer::singleShot(20, [cancel] { cancel->cancel(); });
    auto task = awaitAck(dir.path(), slow, cancel, Lang::en, {});
    EXPECT_FALSE(QCoro::waitFor(task));
    putBytes(dir.filePath("ack.json"), R"({"status":"ok"})");
    auto again = awaitAck(dir.path(), slow, cancel, Lang::en, {}); // a cancelled send never reads
    EXPECT_FALSE(QCoro::waitFor(again));

    // The leftover acknowledgement would end the next wait at once, and that one has to time out.
    QFile::remove(dir.filePath("ack.json"));
    // 3600000 ms times 0.0002 is 720 ms.
    SystemSendClock fast(0.0002); // an hour in under a second
    // The first token stays cancelled, so the timeout case needs its own.
    auto fresh = std::make_shared<SendCancel>();
    auto timed = awaitAck(dir.path(), fast, fresh, Lang::en, {});
    EXPECT_FALSE(QCoro::waitFor(timed));
}
