// The hand-off import on the project model, with media made by sox and
// ffmpeg and the engine built in this tree: the status file of each row of
// the failure table, the replace question and the menu's import.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "base/app_version.h"
#include "model/files/session.h"
#include "model/files/source_stamp.h"
#include "model/import_queue.h"
#include "model/project_model.h"
#include "model/tests/model_fixture.h"
#include "resolve/handoff/import_status.h"
#include "resolve/handoff/resolve_import.h"
#include "resolve/tests/stand_in_window.h"
#include "shell/core/settings.h"
#include "shell/qt_dialogs.h"

namespace zuvo::app {
namespace {

using nlohmann::json;

// Dialogs whose alert runs a hook (a hand-off forwarded while it is open)
// before giving its scripted answer.
class HookDialogs final : public Dialogs {
public:
    // Each question asked, in order; tests read both the number of questions and their wording
    // from here.
    std::vector<Alert> alerts;
    std::vector<OpenPanel> opens;
    // The index of the button to press: for the replace question, 0 replaces the project and 1
    // cancels.
    int alertAnswer = 0;
    // Left empty, the open panel gives no path and importFromPanel returns without starting
    // anything.
    std::optional<QString> openAnswer;
    std::function<void()> duringAlert; // runs once

    std::optional<SaveAnswer> save(const SavePanel&) override { return std::nullopt; }
    std::optional<QString> open(const OpenPanel& panel) override {
        opens.push_back(panel);
        return openAnswer;
    }
    int alert(const Alert& alert) override {
        alerts.push_back(alert);
        // The hook is moved out before it is called, so an alert raised from inside it would not
        // run it a second time. The alert is recorded first, and the scripted answer is given only
        // after the hook has returned.
        if (const std::function<void()> hook = std::exchange(duringAlert, nullptr)) hook();
        return alertAnswer;
    }
};

// Holds every thread of the global pool while it lives: work handed to the
// pool meanwhile (a conversion's reading and decoding) waits for it, so that
// nothing finishes before the test has looked.
class PoolHold {
public:
    // Starts as many blocking tasks as the pool has threads and returns only when all of them run.
    // With 8 threads, the eighth release of `started` lets acquire(8) through; from then on no
    // pool thread is free. Work already running in the pool delays the constructor until its
    // threads are given back.
    PoolHold() : threads_(QThreadPool::globalInstance()->maxThreadCount()), gates_(std::make_shared<Gates>()) {
        // Each task holds the semaphores too: one that has not reached the
        // gate when the hold ends must not find them gone.
        for (int i = 0; i < threads_; ++i)
            QThreadPool::globalInstance()->start([gates = gates_] {
                gates->started.release();
                gates->gate.acquire();
            });
        gates_->started.acquire(threads_);
    }
    // One permit for each held thread. The destructor does not wait for the tasks to end, which is
    // why they share ownership of the semaphores.
    ~PoolHold() { gates_->gate.release(threads_); }
    PoolHold(const PoolHold&) = delete;
    PoolHold& operator=(const PoolHold&) = delete;

private:
    // Both semaphores begin with no permits: `started` is filled by the tasks as they begin,
    // `gate` only by the destructor.
    struct Gates {
        QSemaphore started;
        QSemaphore gate;
    };
    const int threads_;
    std::shared_ptr<Gates> gates_;
};

// Runs a real ResolveImport on the fixture's model, with scripted dialogs in place of windows. A
// test writes an inventory with handoff(), sends it through run(), which waits for the import to
// end, and reads the answer back with status(), log() and the model's notice or issue.
class HandoffTest : public ModelFixture {
public: // the rows of the failure table set the fixture up
    // English is set in the constructor, which runs before SetUp, because tests compare the
    // replace question word for word.
    HandoffTest() { setup_.lang = "en"; }
    using ModelFixture::path;
    void SetUp() override {
        // The importer takes references to the model and the settings, so a failed base setup must
        // stop here, before the two pointers are dereferenced.
        ASSERT_NO_FATAL_FAILURE(ModelFixture::SetUp());
        importer_ = std::make_unique<ResolveImport>(*model_, *settings_);
    }
    // The order matters: a running import ends first, then the model's own work, and the importer
    // goes while the model it refers to still exists.
    void TearDown() override {
        waitIdle();
        QCoro::waitFor(model_->settled());
        importer_.reset();
        ModelFixture::TearDown();
    }
    Dialogs& dialogs() override { return hooks_; }
    // Imports run as tasks on this thread, so they move on only while events are processed. After
    // 120 seconds the loop gives up without failing; the test then fails on what it expects. The
    // last call handles events posted as the import ended.
    void waitIdle() {
        QElapsedTimer t;
        t.start();
        while (importer_->busy() && t.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
    }
    // No helper creates this folder, so its existence shows that a status file was about to be
    // written.
    QString stateDir() const { return dir_.filePath("rt/state"); }

    QString wav(const QString& name) { return soxWav(path(name), {"2", "sine", "440", "gain", "-12"}); }
    // A source that has to be decoded, unlike wav(). It lasts 2 seconds, longer than the
    // one-second default clip, so a clip on it is not shortened.
    QString m4a(const QString& name) {
        QProcess ff;
        ff.start("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                            "sine=frequency=330:sample_rate=48000:duration=2", "-c:a", "aac", path(name)});
        EXPECT_TRUE(ff.waitForFinished(60000));
        EXPECT_EQ(ff.exitCode(), 0);
        return path(name);
    }

    // The default of 25 frames is one second at the 25 frames a second that handoff() writes.
    static json clip(const QString& source, int start = 0, int duration = 25) {
        return {
            {"name", "c"}, {"start", start}, {"duration", duration}, {"media", {{"File Path", source.toStdString()}}}};
    }
    // A hand-off file of one Resolve track per source.
    QString handoff(const QString& name, const QStringList& sources, json extra = json::object()) {
        json tracks = json::array();
        // Braced initialisers are evaluated from left to right, so `index` is already raised when
        // the name is built: the first track has index 1 and the name "A2", the second index 2 and
        // "A3". The expected texts below rely on these names.
        int index = 1;
        for (const QString& s : sources)
            tracks.push_back({{"index", index++},
                              {"name", "A" + std::to_string(index)},
                              {"sub_type", "mono"},
                              {"clips", {clip(s)}}});
        json block = {{"id", name.toStdString()},
                      {"state_dir", stateDir().toStdString()},
                      {"return_dir", path("rt/returns").toStdString()}};
        // Keys in `extra` replace those above or are added, so a test can give another "state_dir"
        // or a "destination".
        block.update(extra);
        const json doc = {{"project", "Film"},
                          {"timeline",
                           {{"name", "Main <b>"},
                            {"start_frame", 0},
                            {"end_frame", 50},
                            {"start_timecode", "01:00:00:00"},
                            {"frame_rate", 25}}},
                          {"audio_tracks", tracks},
                          {"handoff", block}};
        // `name` serves as the id and as the start of the file name, so a test of a bad id also
        // gives the file an odd name.
        const QString file = path(name + ".zuvo-resolve.json");
        // Closed by its destructor on return, which flushes the text before the import or the test
        // reads it.
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(doc.dump()));
        return file;
    }
    void run(const QString& file) {
        importer_->importHandoff(file);
        waitIdle();
    }
    // Nothing when the status file is absent or empty. Text that is not JSON throws out of the
    // parser and fails the test.
    std::optional<json> status(const QString& id) {
        const QByteArray text = readBytes(QDir(stateDir()).filePath("import_" + id + ".json"));
        if (text.isEmpty()) return std::nullopt;
        return json::parse(text.toStdString());
    }
    QString log() { return appLog(dir_); }
    // Gives the session one track, so that the next hand-off has to ask before it replaces the
    // project. It also leaves "old.wav" on disk, which a test can use as a source.
    void addTrack() {
        Track t;
        t.id = "old";
        t.url = QUrl::fromLocalFile(wav("old.wav"));
        model_->commit(Change::replace({t}).quiet());
    }

    using ModelFixture::model_;
    std::unique_ptr<ResolveImport> importer_;
    HookDialogs hooks_;
    bool ranAlready_ = false; // a row ran its hand-off itself
};

TEST(ImportStatusTest, TheStatusObjectHasThePartsKeysSorted) {
    ResolveImportOutcome outcome{ResolveImportKind::partial, {}, "m", "P", "T"};
    // The counts differ from one another and from the 4 session tracks below, so two values
    // written under each other's keys would show.
    outcome.report.clips = 3;
    outcome.report.tracks = 2;
    outcome.report.decodedSources = 1;
    outcome.report.skipped = {{"Dx", "c1", "/m/a.m4a", "cause"}};
    outcome.report.notes = {"n1"};
    const QByteArray text = importStatusJson("h1", outcome, {4, "SP", "ST"}, 12.25);
    const json j = json::parse(text.toStdString());
    json expected = json::parse(R"({"at": 12.25, "clips": 3, "decoded_sources": 1, "handoff": "h1",
        "kind": "partial", "message": "m", "notes": ["n1"], "ok": true, "project": "P", "session_project": "SP",
        "session_timeline": "ST", "session_tracks": 4, "skipped": [{"cause": "cause", "clip": "c1",
        "source": "/m/a.m4a", "track": "Dx"}], "timeline": "T", "tracks": 2})");
    // Taken from the constant, so that the expected object holds for every build.
    expected["build"] = kZuvoBuild;
    // This comparison ignores the order of the keys, so the order is checked on the text itself
    // below. importStatusJson lists "build" before "at", which makes that pair show the sorting.
    EXPECT_EQ(j, expected);
    EXPECT_LT(text.indexOf("\"at\""), text.indexOf("\"build\""));
    EXPECT_LT(text.indexOf("\"session_tracks\""), text.indexOf("\"skipped\""));
    EXPECT_TRUE(text.contains('\n'));

    for (const char* id : {"h-1", "A.b_c", "x"}) EXPECT_TRUE(isPlainHandoffId(id)) << id;
    // One bad id for each rule: empty, a leading dot, a slash, a space, a letter outside ASCII,
    // and line ends after, before and inside the name.
    for (const char* id : {"", ".x", "../x", "a/b", "a b", "é", "h1\n", "h1\r\n", "\nh1", "h1\nx"})
        EXPECT_FALSE(isPlainHandoffId(id)) << id;
    // The two sides of the length limit: 128 characters pass, 129 do not.
    EXPECT_TRUE(isPlainHandoffId(QString(128, 'a')));
    EXPECT_FALSE(isPlainHandoffId(QString(129, 'a')));
}

TEST_F(HandoffTest, ImportsAndAnswersThenReusesTheDecodedSources) {
    // One source of each sort: the WAV is used as it is and the M4A is decoded, hence two clips
    // but one decoded source.
    const QString file = handoff("h1", {wav("a.wav"), m4a("b.m4a")});
    run(file);
    const auto s = status("h1");
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)["ok"], true);
    EXPECT_EQ((*s)["kind"], "imported");
    EXPECT_EQ((*s)["clips"], 2);
    EXPECT_EQ((*s)["tracks"], 2);
    EXPECT_EQ((*s)["decoded_sources"], 1);
    EXPECT_EQ((*s)["session_tracks"], 2);
    EXPECT_EQ((*s)["session_project"], "Film");
    EXPECT_EQ((*s)["session_timeline"], "Main <b>");
    EXPECT_EQ((*s)["message"], "");
    EXPECT_EQ(model_->notice(), (Notice{K::resolveEditDone, "2 · 2"}));
    EXPECT_EQ(model_->tracks().size(), 2u);
    // One record beside the decoded copy, for the M4A alone.
    EXPECT_EQ(QDir(path("support/Imported")).entryList({"rs_*.json"}).size(), 1);
    EXPECT_TRUE(log().contains("transfer primit h1: Film / Main <b>, interval întreaga cronologie"));
    EXPECT_TRUE(log().contains("confirmare import scrisă: import_h1.json ok=true clipuri=2 piste=2"));

    // Handed over again: the session is replaced after the question, the
    // M4A is not decoded again.
    hooks_.alertAnswer = 0;
    // The paths are given with path(), since wav() and m4a() would write the files again and the
    // decoded copy is to be found for the very files of the first hand-off.
    run(handoff("h2", {path("a.wav"), path("b.m4a")}));
    ASSERT_EQ(hooks_.alerts.size(), 1u);
    EXPECT_EQ(hooks_.alerts[0].informative,
              "The ZUVO project has 2 tracks. The edit “Main <b>” from Resolve replaces it (sources are not "
              "deleted). Continue?");
    EXPECT_EQ(hooks_.alerts[0].buttons, QStringList({"Replace the project", "Cancel"}));
    EXPECT_EQ((*status("h2"))["kind"], "imported");
    // Two tracks and not four: the edit took the place of the first one instead of being added to
    // it.
    EXPECT_EQ(model_->tracks().size(), 2u);
    EXPECT_TRUE(log().contains("sursă b.m4a: copie decodată refolosită (1 flux)"));
}

// One way for a hand-off to fail. `setUp` may change the session, the sources, the extra keys of
// the hand-off block or the importer's decoding paths; the other fields are what the status file,
// the log and the model must show afterwards.
struct Row {
    const char* name;
    std::function<void(HandoffTest&, QStringList&, json&)> setUp;
    const char* kind;
    const char* message;
    const char* logLine; // "" when the row logs nothing of its own
    // Nothing when the row makes no claim about the model's issue.
    std::optional<K> issue;
};

// Lets the test framework print the row's name instead of the bytes of the object.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class FailureTable : public HandoffTest, public ::testing::WithParamInterface<Row> {};

// Each row leads to a status file for "h1" with `ok` false and leaves the number of tracks as it
// was. What the row prepares is in place before the hand-off is sent, and its decoding hooks act
// while the import runs.
TEST_P(FailureTable, EachRowAnswersWithItsStatusAndLog) {
    const Row& row = GetParam();
    QStringList sources{wav("a.wav"), m4a("b.m4a")};
    json extra = json::object();
    row.setUp(*this, sources, extra);
    // Counted after the row's setup, because some rows add a track: 1 for "declined", 0 for
    // "nothingBuilt".
    const size_t before = model_->tracks().size();
    // A row that had to send "h1" itself, from inside the question, must not have it sent a second
    // time.
    if (!ranAlready_) run(handoff("h1", sources, extra));
    waitIdle();
    const auto s = status("h1");
    ASSERT_TRUE(s) << row.name;
    EXPECT_EQ((*s)["kind"], row.kind);
    EXPECT_EQ((*s)["ok"], false);
    EXPECT_EQ((*s)["message"], row.message);
    EXPECT_EQ((*s)["session_tracks"], int(before));
    EXPECT_EQ(model_->tracks().size(), before);
    if (*row.logLine) {
        EXPECT_TRUE(log().contains(row.logLine)) << log().toStdString();
    }
    if (row.issue) {
        ASSERT_TRUE(model_->issue());
        EXPECT_EQ(model_->issue()->key, *row.issue);
    }
    EXPECT_FALSE(importer_->busy());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FailureTable,
    ::testing::Values(
        Row{"notWritable",
            [](HandoffTest&, QStringList&, json& e) {
                e["destination"] = {{"writable", false}};
            },
            "failed", "destinația din Resolve nu permite scrierea; sesiunea ZUVO neschimbată",
            "transfer h1 refuzat înainte de preluare: destinația nu permite scrierea; proiectul ZUVO neschimbat",
            K::importRefused},
        Row{"declined",
            [](HandoffTest& t, QStringList&, json&) {
                // Without a track in the session the question would not be asked and the edit
                // would simply be imported.
                t.addTrack();
                t.hooks_.alertAnswer = 1;
            },
            "cancelled", "anulat în ZUVO de utilizator; sesiunea ZUVO neschimbată",
            "transfer h1: anulat de utilizator, proiectul neschimbat", std::nullopt},
        Row{"cancelledWhileDecoding",
            [](HandoffTest& t, QStringList&, json&) {
                // The cancellation comes from inside the decoding, because importEditAsync resets
                // the flag when it starts and would lose an earlier one. The real decoder then
                // runs and reports that it was cancelled.
                t.importer_->aacPath = [&t](AacJob job) {
                    t.model_->imports().cancel();
                    return decodeAac(std::move(job));
                };
            },
            "cancelled", "importul a fost anulat; sesiunea ZUVO a rămas neschimbată", "", K::resolveImportFail},
        Row{"sessionClearedWhileDecoding",
            [](HandoffTest& t, QStringList&, json&) {
                // Here the decoding itself is left to finish; what stops the import is the changed
                // epoch, checked after the last source. The message therefore differs from that of
                // the row above.
                t.importer_->aacPath = [&t](AacJob job) {
                    t.model_->clearProject();
                    return decodeAac(std::move(job));
                };
            },
            "cancelled", "sesiunea ZUVO s-a schimbat în timpul pregătirii; nu s-a înlocuit nimic", "",
            K::resolveImportFail},
        Row{"nothingBuilt", [](HandoffTest& t, QStringList& sources, json&) { sources = {t.path("gone.m4a")}; },
            "failed", "gone.m4a: lipsește sursa (volum nemontat sau fișier mutat)",
            "NEREUȘIT; sesiunea neatinsă: gone.m4a: lipsește sursa (volum nemontat sau fișier mutat)",
            K::resolveImportFail},
        Row{"busy",
            [](HandoffTest& t, QStringList&, json&) {
                // A first hand-off still decoding when this one arrives; its
                // source fails, so the session stays as it was.
                const QString first = t.handoff("h0", {t.m4a("c.m4a")});
                // Both decoding paths are made to fail, since a working one could still give "h0"
                // a track and change the count that the test compares.
                t.importer_->aacPath = [](AacJob) -> QCoro::Task<ExtractResult> {
                    co_return ExtractError::reader("x");
                };
                t.importer_->extractPath = [](ExtractJob) -> QCoro::Task<ExtractResult> {
                    co_return ExtractError::reader("x");
                };
                t.importer_->importHandoff(first);
                // Shows that "h0" really is under way; otherwise "h1" would be imported instead of
                // refused.
                ASSERT_TRUE(t.importer_->busy());
            },
            "failed", "un alt import e în curs în ZUVO; încearcă din nou după ce se termină",
            "transfer h1 ignorat: un import e deja în curs", std::nullopt},
        Row{"forwardedWhileAsking",
            [](HandoffTest& t, QStringList&, json&) {
                // The question of an earlier hand-off is open when this one
                // is forwarded; the editor then declines the earlier one.
                t.addTrack();
                // The answer for "h0", given after the hook has sent "h1". Had it been 0, the
                // earlier edit would go on and replace the track.
                t.hooks_.alertAnswer = 1;
                const QString first = t.handoff("h0", {t.path("a.wav")});
                const QString second = t.handoff("h1", {t.path("a.wav")});
                t.ranAlready_ = true;
                // Runs inside the alert of "h0", when `busy_` is already set, so "h1" is refused
                // and its status file written before "h0" gets its answer. The hook has to be in
                // place before the first hand-off is sent.
                t.hooks_.duringAlert = [&t, second] { t.importer_->importHandoff(second); };
                t.importer_->importHandoff(first);
            },
            "failed", "un alt import e în curs în ZUVO; încearcă din nou după ce se termină",
            "transfer h1 ignorat: un import e deja în curs", std::nullopt}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Five files that fail the first check of importHandoff: text that is not JSON, an inventory
// without a hand-off block, an id leading out of the folder, an id with a line end, and a pipe.
// None of them may leave a status file, a log line about a received hand-off or a track.
TEST_F(HandoffTest, UnreadableHandoffsAndBadIdsWriteNothing) {
    QFile notJson(path("bad.zuvo-resolve.json"));
    ASSERT_TRUE(notJson.open(QIODevice::WriteOnly));
    notJson.write("{not json");
    notJson.close();
    const QString noBlock = handoff("h1", {wav("a.wav")});
    json doc = json::parse(readBytes(noBlock).toStdString());
    // What remains is an inventory that the menu could import, but as a hand-off it has no id and
    // no state folder.
    doc.erase("handoff");
    QFile f(noBlock);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray::fromStdString(doc.dump()));
    f.close();
    const QString dotted = handoff("../x", {path("a.wav")});
    const QString lineEnd = handoff("h1\n", {wav("a.wav")});
    // The pipe has no writer, so a plain blocking open for reading would hang the test here.
    ASSERT_EQ(0, mkfifo(QFile::encodeName(path("fifo.zuvo-resolve.json")).constData(), 0600));

    for (const QString& file :
         {path("bad.zuvo-resolve.json"), noBlock, dotted, lineEnd, path("fifo.zuvo-resolve.json")}) {
        SCOPED_TRACE(file.toStdString());
        // Cleared in each round, so that the issue found afterwards comes from this file and not
        // from the one before.
        model_->setIssue(std::nullopt);
        run(file);
        EXPECT_EQ(model_->issue(), (Notice{K::handoffBad, QFileInfo(file).fileName()}));
    }
    EXPECT_FALSE(QFileInfo::exists(stateDir()));
    EXPECT_FALSE(QFileInfo::exists(path("rt/x.json")));
    EXPECT_FALSE(log().contains("transfer primit"));
    EXPECT_TRUE(model_->tracks().empty());
}

// A pipe put in the hand-off file's place while it is being read is never
// waited on: another thread swaps the file and a pipe without a writer back
// and forth while the reader reads it again and again. Run in a child with
// a deadline, so that a read that waits fails the test instead of holding it.
TEST(HandoffReader, APipeSwappedInWhileReadingIsNeverWaitedOn) {
    QTemporaryDir dir;
    const QString file = dir.filePath("h.zuvo-resolve.json");
    const QString pipe = dir.filePath("pipe");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{}");
    f.close();
    ASSERT_EQ(0, ::mkfifo(QFile::encodeName(pipe).constData(), 0600));
    // Runs in the child process that EXPECT_EXIT starts. If a read waits on the pipe, the alarm
    // ends the child by a signal after 20 seconds, which is not an exit with code 0, and the test
    // fails.
    const auto child = [&] {
        ::alarm(20);
        std::atomic<bool> done{false};
        std::thread swapper([&] {
            // RENAME_EXCHANGE swaps the two names in one step, so both exist at every moment and
            // the reader meets either the file or the pipe, not a gap between them.
            while (!done)
                ::renameat2(AT_FDCWD, QFile::encodeName(file).constData(), AT_FDCWD,
                            QFile::encodeName(pipe).constData(), RENAME_EXCHANGE);
        });
        int read = 0;
        // Counts the reads that gave bytes. A refusal is fine here, as it is the right answer
        // whenever the pipe holds the name.
        for (int i = 0; i < 2000; ++i) read += readSmallRegularFile(file).has_value();
        done = true;
        swapper.join();
        // Prints 1 when at least one read succeeded. Without this, a reader that refused
        // everything would pass the test as well.
        std::fprintf(stderr, "read %d\n", int(read > 0));
        // Leaves at once, without running the exit handlers and static destructors that the child
        // has from its parent.
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "read 1");
}

// The missing answer must not stop the import: each round still builds its track and shows the
// notice.
TEST_F(HandoffTest, WithoutAnAbsoluteStateFolderNoStatusIsWritten) {
    for (const char* folder : {"", "rel/state"}) {
        SCOPED_TRACE(folder);
        // A relative folder would be made below the current one, so the current one is set to the
        // test's folder, where the last check looks for "rel".
        QDir::setCurrent(dir_.path());
        // The length of the folder text makes the ids differ: "h0" for the empty one and "h9" for
        // "rel/state".
        run(handoff(QString("h%1").arg(qstrlen(folder)), {wav("a.wav")}, {{"state_dir", folder}}));
        EXPECT_EQ(model_->notice(), (Notice{K::resolveEditDone, "1 · 1"}));
        // Leaves the session empty, so that the next round starts without the replace question.
        model_->clearProject();
    }
    EXPECT_FALSE(log().contains("confirmare import scrisă"));
    EXPECT_FALSE(QFileInfo::exists(path("rel")));
}

// The pipe exists, but it is not a regular file, so the import counts it as missing before any
// decoder opens it. The WAV beside it still gives its track, which makes the outcome partial
// instead of failed.
TEST_F(HandoffTest, AFifoSourceIsReportedMissingAtOnce) {
    ASSERT_EQ(0, mkfifo(QFile::encodeName(path("pipe.m4a")).constData(), 0600));
    run(handoff("h1", {wav("a.wav"), path("pipe.m4a")}));
    const auto s = status("h1");
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)["kind"], "partial");
    EXPECT_EQ((*s)["message"], "pipe.m4a: lipsește sursa (volum nemontat sau fișier mutat)");
    EXPECT_TRUE(log().contains("sursă lipsă: " + path("pipe.m4a")));
    ASSERT_TRUE(model_->notice());
    EXPECT_EQ(model_->notice()->key, K::resolveEditPartial);
    // One clip, one track and one clip left out, followed by the same summary as in the status
    // message.
    EXPECT_EQ(model_->notice()->extra, "1 · 1 · \u22121: pipe.m4a: lipsește sursa (volum nemontat sau fișier mutat)");
}

// Values of a hand-off that would give the engine a track it refuses are
// refused where they enter, naming the Resolve track and the key: a clip
// whose left_offset puts its start before its source, or a frame rate that
// places no clip at all (refused before any source is decoded).
TEST_F(HandoffTest, ValuesTheEngineRefusesAreRefusedAtTheImport) {
    // One altered value: `change` edits the inventory that handoff() wrote, and `tracks` is the
    // number of tracks the session holds afterwards.
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        const char* kind;
        QString message;
        size_t tracks;
    };
    // The frame rate concerns the whole timeline and leaves nothing to import. The offset concerns
    // only the clip on "a.wav", so the clip on "b.m4a" still gives one track. This order is
    // needed: the second case decodes "b.m4a", and the first checks that no decoded copy exists
    // yet.
    const Case cases[] = {
        {"frame_rate 1e300", [](json& doc) { doc["timeline"]["frame_rate"] = 1e300; }, "failed",
         "frame_rate 1e+300: în afara domeniului (1–48000 cadre pe secundă)", 0},
        {"left_offset -1e12", [](json& doc) { doc["audio_tracks"][0]["clips"][0]["left_offset"] = -1000000000000; },
         "partial", "a.wav: pista «A2»: left_offset -1000000000000: clipul ar începe înaintea sursei", 1},
    };
    const QString a = wav("a.wav");
    const QString b = m4a("b.m4a");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty session, so no question is asked and the track count is
        // that of this case alone.
        model_->clearProject();
        const QString id = QString("v%1").arg(n++);
        const QString file = handoff(id, {a, b});
        json doc = json::parse(readBytes(file).toStdString());
        c.change(doc);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::fromStdString(doc.dump()));
        f.close();
        run(file);
        const auto s = status(id);
        ASSERT_TRUE(s);
        EXPECT_EQ((*s)["kind"], c.kind);
        EXPECT_EQ(QString::fromStdString((*s)["message"].get<std::string>()), c.message);
        EXPECT_EQ(model_->tracks().size(), c.tracks);
        // The frame rate is checked before the source loop, so not even "b.m4a" may have been
        // decoded.
        if (c.tracks == 0) {
            EXPECT_EQ(model_->issue(), (Notice{K::resolveImportFail, c.message}));
            EXPECT_TRUE(QDir(ImportQueue::importDir()).entryList(QDir::Files).filter("rs_").isEmpty())
                << "no source decoded";
        } else {
            ASSERT_TRUE(model_->notice());
            EXPECT_EQ(model_->notice()->extra, "1 · 1 · \u22121: " + c.message);
        }
    }
}

// Sources that end before their 10-second clips, a FLAC cut short and a WAV
// and a FLAC of 5 s: each track keeps what its source holds, and the import
// is partial, naming each clip, its source and the two lengths. A source as
// long as its clip is taken whole.
TEST_F(HandoffTest, SourcesShorterThanTheirClipsMakeThePartialImportNameThem) {
    // Noise hardly compresses, so the first 100000 bytes hold only a small part of the 10 seconds.
    // The cut leaves the start of the file as it was, with the full length still stated there.
    const QString cut = soxWav(path("cut.flac"), {"10", "whitenoise", "vol", "0.5"}, 2);
    ASSERT_TRUE(QFile::resize(cut, 100000));
    const QString shortWav = soxWav(path("short.wav"), {"5", "sine", "440"});
    const QString shortFlac = soxWav(path("short.flac"), {"5", "sine", "550"});
    const QString whole = soxWav(path("whole.wav"), {"10", "sine", "660"});
    const QString file = handoff("h1", {cut, shortWav, shortFlac, whole});
    json doc = json::parse(readBytes(file).toStdString());
    for (json& track : doc["audio_tracks"]) track["clips"][0]["duration"] = 250; // 10 s at 25 fps
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray::fromStdString(doc.dump()));
    f.close();
    run(file);

    const auto s = status("h1");
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)["kind"], "partial");
    EXPECT_EQ((*s)["clips"], 4);
    ASSERT_EQ(model_->tracks().size(), 4u);
    // How much of the cut file can be decoded depends on the encoder, so the length is bounded
    // here and then used to build the expected text.
    const std::int64_t held = model_->tracks()[0].trimLen.value_or(-1);
    EXPECT_GT(held, 0);
    EXPECT_LT(held, 48000) << "100 KB of a 10-second FLAC hold less than a second";
    // At 48000 samples a second, 5 seconds are 240000 samples and the full 10 seconds 480000.
    EXPECT_EQ(model_->tracks()[1].trimLen, 240000);
    EXPECT_EQ(model_->tracks()[2].trimLen, 240000);
    EXPECT_EQ(model_->tracks()[3].trimLen, 480000);
    const QString cutCause = QString("sursa are %1 eșantioane (%2 s), clipul cere până la 480000 (10.00 s); pista "
                                     "păstrează ce are sursa")
                                 .arg(held)
                                 .arg(double(held) / 48000, 0, 'f', 2);
    const QString fiveSeconds =
        "sursa are 240000 eșantioane (5.00 s), clipul cere până la 480000 (10.00 s); pista păstrează ce are sursa";
    // In the order of the tracks. The fourth source is as long as its clip and therefore has no
    // entry.
    const json skipped = {
        {{"track", "A2"}, {"clip", "c"}, {"source", cut.toStdString()}, {"cause", cutCause.toStdString()}},
        {{"track", "A3"}, {"clip", "c"}, {"source", shortWav.toStdString()}, {"cause", fiveSeconds.toStdString()}},
        {{"track", "A4"}, {"clip", "c"}, {"source", shortFlac.toStdString()}, {"cause", fiveSeconds.toStdString()}},
    };
    EXPECT_EQ((*s)["skipped"], skipped);
    // The summary is sorted by text, so "short.flac" comes before "short.wav" here, although the
    // WAV is on the earlier track.
    const QString message = "cut.flac: " + cutCause + "; short.flac: " + fiveSeconds + "; short.wav: " + fiveSeconds;
    EXPECT_EQ(QString::fromStdString((*s)["message"].get<std::string>()), message);
    // Four clips on four tracks and still three in the last count: a shortened clip gives a track
    // and is listed among the skipped ones too.
    EXPECT_EQ(model_->notice(), (Notice{K::resolveEditPartial, "4 · 4 · \u22123: " + message}));
    EXPECT_TRUE(log().contains("scurtat: pista «A3» clip «c» sursa " + shortWav + ": " + fiveSeconds));
}

// Uses the real dialogs instead of the scripted ones, to see the message box as the user gets it.
// The timeline's name holds "<b>", which must appear as written and not turn the text bold.
TEST_F(HandoffTest, TheReplaceQuestionShowsItsTwoButtonsAndPlainNames) {
    addTrack();
    QtDialogs qt;
    model_->setDialogs(&qt);
    QStringList buttons;
    QString informative;
    // Queued before the hand-off is sent, because the question blocks run(). The timer fires in
    // the event loop of the message box, reads it and then presses Cancel.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        for (QAbstractButton* b : box->buttons()) buttons << b->text();
        informative = box->informativeText();
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        // The name Qt gives to the label inside the box. It is checked apart from the box, since
        // the timeline's name is shown in this label.
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        QDir().mkpath(ZUVO_ARTEFACTS_DIR);
        EXPECT_TRUE(box->grab().save(QString(ZUVO_ARTEFACTS_DIR) + "/replace_question.png"));
        for (QAbstractButton* b : box->buttons())
            if (b->text() == "Cancel") return b->click();
    });
    run(handoff("h1", {path("old.wav")}));
    // `qt` ends with this test while the model lives on until TearDown, so the scripted dialogs
    // are put back first.
    model_->setDialogs(&hooks_);
    // The order of the buttons depends on the platform's style, so both lists are compared sorted.
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"Cancel", "Replace the project"}));
    EXPECT_TRUE(informative.contains("“Main <b>”"));
    EXPECT_EQ((*status("h1"))["kind"], "cancelled");
}

// The picked file does hold a hand-off block with a state folder, which shows that the menu
// ignores it. The old track stays and no question is asked, because this way adds to the project.
TEST_F(HandoffTest, TheMenuImportAddsTheEditAndWritesNoStatus) {
    addTrack();
    hooks_.openAnswer = handoff("h1", {m4a("b.m4a")});
    importer_->importFromPanel();
    ASSERT_EQ(hooks_.opens.size(), 1u);
    EXPECT_EQ(hooks_.opens[0].message, "inventory_timeline.json");
    // The M4A has to be decoded, so the import is still running when importFromPanel returns.
    EXPECT_TRUE(importer_->busy());
    importer_->importFromPanel(); // dropped while the first runs
    waitIdle();
    EXPECT_TRUE(hooks_.alerts.empty());
    EXPECT_EQ(model_->tracks().size(), 2u);
    EXPECT_FALSE(status("h1"));
    EXPECT_EQ(model_->notice(), (Notice{K::resolveEditDone, "1 · 1"}));
}

// A track whose working copy is being rebuilt keeps its id: an edit that
// arrives meanwhile, through the menu or as a hand-off into the project that
// looks empty, picks other ids, and the session stays readable.
TEST_F(HandoffTest, TracksBeingRebuiltKeepTheirIds) {
    ASSERT_TRUE(QProcess::execute("sox", {"-n", "-r", "48000", "-c", "1", "-b", "16", path("s.aiff"), "synth", "2",
                                          "sine", "300"}) == 0);
    Track rebuilt;
    // The edit built below has its first clip on the first track and would take this very id if it
    // were free.
    rebuilt.id = "rs01_01"; // the id the edit's first clip asks for
    rebuilt.url = QUrl::fromLocalFile(path("Imported/s.wav"));
    rebuilt.role = Role::Dialogue;
    // The track's working copy is "s.wav", which does not exist yet; it can be made again from
    // this AIFF, and that is the rebuild the test needs.
    rebuilt.source = QUrl::fromLocalFile(path("s.aiff"));
    rebuilt.sourceStamp = sourceStamp(path("s.aiff"));
    ProjectFile doc;
    doc.tracks = {rebuilt};

    const QString edit = handoff("h1", {wav("a.wav")});
    // The two ways an edit comes in. Both end up with `replace` false here, the hand-off because
    // the session holds no track at that moment, so both have to respect the ids still in use.
    const std::vector<std::pair<const char*, std::function<void()>>> routes{
        {"menu",
         [&] {
             hooks_.openAnswer = edit;
             importer_->importFromPanel();
         }},
        {"hand-off", [&] { importer_->importHandoff(edit); }},
    };
    for (const auto& [name, route] : routes) {
        SCOPED_TRACE(name);
        model_->clearProject();
        // The first round leaves a rebuilt copy behind; without removing it, the second round
        // would have nothing to rebuild.
        QFile::remove(path("Imported/s.wav"));
        {
            // The rebuild's conversion cannot end before the edit arrives.
            const PoolHold hold;
            model_->apply(doc.encode(), SessionFile::label());
            ASSERT_EQ(model_->imports().regenCurrent().size(), 1u) << "the rebuild runs";
            // The track is not in the session until its copy is ready, so its id can be learned
            // only from takenTrackIds().
            ASSERT_TRUE(model_->tracks().empty());
            // Sent while the pool is held, so that the edit meets a rebuild that is still
            // unfinished. The hold ends with this block, and only then can the conversion go on.
            route();
        }
        waitIdle();
        // The import ending is not enough: the rebuilt track joins the session only when the queue
        // has finished as well.
        ASSERT_TRUE(QTest::qWaitFor([this] { return model_->imports().idle(); }, 60000));
        QStringList ids;
        for (const Track& t : model_->tracks()) ids << t.id;
        ids.sort();
        // The rebuilt track keeps "rs01_01" and the new clip, finding it taken, gets an underscore
        // at the end. Sorting makes the order in which the two arrived irrelevant.
        EXPECT_EQ(ids, (QStringList{"rs01_01", "rs01_01_"}));
        const auto session = SessionFile::read();
        ASSERT_TRUE(session);
        EXPECT_NO_THROW(ProjectFile::decode(*session)) << "the next start reads the session";
    }
}

} // namespace
} // namespace zuvo::app
