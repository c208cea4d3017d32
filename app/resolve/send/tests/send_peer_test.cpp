// Sending back with the real engine and the ZUVO window in Resolve played by
// tools/resolve-peer.js: a hand-off of WAV clips made by the peer is
// imported, sent through the menu and acknowledged; the peer's options give
// the other endings.
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "controls/key_button.h"
#include "model/files/tests/scripted_dialogs.h"
#include "model/project_model.h"
#include "model/send_state.h"
#include "model/tests/model_fixture.h"
#include "resolve/handoff/resolve_import.h"
#include "resolve/send/send_flow.h"
#include "resolve/tests/stand_in_window.h"
#include "shell/app_menus.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"
#include "shell/shortcut_center.h"
#include "shell/theme/system_scheme.h"
#include "shell/zuvo_app.h"
#include "views/main_window/main_window.h"
#include "views/main_window/toolbar.h"

namespace zuvo::app {
namespace {

using nlohmann::json;
using P = SendCard::Phase;

// Runs the event loop in this thread while it polls, so timers, process output and the suspended
// send can move on. The result is false when `ms` pass without `done` becoming true.
bool waitFor(const std::function<bool()>& done, int ms = 90000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition met during the last turn of the loop still counts.
    return done();
}

// The peer serving the state folder of a hand-off base folder.
struct Peer {
    QProcess proc;
    // `options` go after the fixed arguments, which is how each test picks the ending it wants
    // from the peer.
    explicit Peer(const QString& base, const QStringList& options = {}) {
        proc.start(QStringLiteral(ZUVO_TEST_NODE),
                   QStringList{QStringLiteral(ZUVO_TEST_PEER), "serve", "--dir", base, "--interval", "50"} + options);
        // GoogleTest's ASSERT macros cannot be used in a constructor. A peer that does not start
        // is recorded here, and the test runs on into its own waits.
        EXPECT_TRUE(proc.waitForStarted(10000));
    }
    // Ends the process before the object goes: a polite request with 5 s to obey, then a kill and
    // a short wait for the exit. Tests rely on this to have one peer gone before the next serves
    // the same folder.
    ~Peer() {
        proc.terminate();
        if (!proc.waitForFinished(5000)) proc.kill();
        proc.waitForFinished(2000);
    }
};

// The wall clock held on one second until a pause lets it move on.
struct HeldClock final : SendClock {
    // Pauses and elapsed time still run, at the scaled rate; only the wall clock below is held.
    SystemSendClock real{0.5};
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0), Qt::UTC);
    int paused = 0;
    QDateTime nowUtc() const override { return now; }
    std::int64_t elapsedMs() const override { return real.elapsedMs(); }
    // Only a pause of exactly 250 ms moves the held time, and by a whole second: 10:00:00 becomes
    // 10:00:01. Other pauses wait without changing the stamp that a send would take.
    QCoro::Task<> pause(std::int64_t ms, SendCancelToken cancel) override {
        ++paused;
        if (ms == 250) now = now.addSecs(1); // waiting for a free stamp
        auto waiting = real.pause(ms, cancel);
        co_await waiting;
    }
};

// Makes a fresh hand-off for each test and offers two ways to send it: through a whole ZuvoApp, or
// through a ResolveSend on the model alone. The helpers then read the result from the model's
// card, from the returned folders on disk and from the log.
class SendPeer : public ModelFixture {
protected:
    // Set in the constructor, so it is in place before SetUp runs. The button labels below are
    // compared in English.
    SendPeer() { setup_.lang = "en"; }
    void SetUp() override {
        qputenv("ZUVO_NO_RESTORE", "1");
        // A fatal failure in the base SetUp only leaves that method; this check also stops here,
        // before the hand-off is made.
        ASSERT_NO_FATAL_FAILURE(ModelFixture::SetUp());
        handoff_ = makeHandoff();
    }
    // Users go before what they use: the app was built on the center, and the app, the send and
    // the import were all given the model and settings, so the base fixture is torn down after
    // them.
    void TearDown() override {
        app_.reset();
        send_.reset();
        // Only the menu test creates a center, hence the check. The filter is taken off while the
        // object still exists.
        if (center_) qApp->removeEventFilter(center_.get());
        center_.reset();
        import_.reset();
        ModelFixture::TearDown();
        qunsetenv("ZUVO_NO_RESTORE");
    }

    QString base() const { return path("rt"); }
    // The last part, h1, has to match the `--id` given to the peer in makeHandoff().
    QString returns() const { return path("rt/returns/h1"); }
    // Sorted by name. The folders are named by UTC stamps of fixed width, so this is also the
    // order of sending: [0] is the first send and the last entry the newest.
    QStringList folders() const { return QDir(returns()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); }
    json manifest(const QString& folder) const {
        return json::parse(readBytes(returns() + "/" + folder + "/return.json").toStdString());
    }

    // Two seconds of tone fill exactly the 50 frames at 25 fps that each clip asks for. A volume
    // of "0" gives a silent file.
    QString wav(const QString& name, const char* volume) {
        return soxWav(path(name), {"2", "sine", "440", "vol", volume}, 1, false);
    }

    // Three Resolve tracks of one WAV clip each, the last one silent.
    QString makeHandoff() {
        // Each clip starts on the timeline's start_frame and fills it to the end: 86400 + 50 =
        // 86450.
        const auto clip = [](const QString& file) {
            return json{{"name", QFileInfo(file).fileName().toStdString()},
                        {"start", 86400},
                        {"duration", 50},
                        {"left_offset", 0},
                        {"file", file.toStdString()},
                        {"audio_ch", "1"}};
        };
        json tracks = json::array();
        const std::pair<const char*, QString> sources[] = {
            {"Dialog", wav("dialog.wav", "0.3")}, {"Music", wav("music.wav", "0.2")}, {"Room", wav("room.wav", "0")}};
        for (const auto& [name, file] : sources)
            tracks.push_back({{"name", name}, {"sub_type", "mono"}, {"clips", {clip(file)}}});
        const json description = {{"project", {{"name", "Film"}, {"id", "P-1"}}},
                                  {"timeline",
                                   {{"name", "Cut"},
                                    {"id", "T-1"},
                                    {"start_frame", 86400},
                                    {"end_frame", 86450},
                                    {"start_timecode", "01:00:00:00"},
                                    {"frame_rate", 25},
                                    {"audio_tracks", tracks}}}};
        QFile f(path("timeline.json"));
        // EXPECT rather than ASSERT, because this method returns a value and ASSERT needs a void
        // function.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(description.dump()));
        // Closed before the peer starts, so that the other process reads the whole description
        // from disk.
        f.close();
        QProcess peer;
        peer.start(QStringLiteral(ZUVO_TEST_NODE),
                   {QStringLiteral(ZUVO_TEST_PEER), "handoff", "--timeline", path("timeline.json"), "--dir", base(),
                    "--id", "h1", "--no-range"});
        EXPECT_TRUE(peer.waitForFinished(30000));
        EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
        // The peer prints where it put the hand-off; the trim removes the line end. This text is
        // what importWith() hands to the importer.
        return QString::fromUtf8(peer.readAllStandardOutput()).trimmed();
    }

    // Importing goes on after the call returns, so this waits first for the importer and then for
    // the model to settle. The silent Room is still one of the three tracks at this point; it is
    // dropped only when sending.
    void importWith(ResolveImport& importer) {
        importer.importHandoff(handoff_);
        ASSERT_TRUE(waitFor([&] { return !importer.busy(); }));
        QCoro::waitFor(model_->settled());
        ASSERT_EQ(model_->tracks().size(), 3u);
        ASSERT_TRUE(model_->resolveRef() && model_->resolveRef()->originFrame);
    }

    // A send on the model alone, its pauses scaled down.
    void startPlain(SendClock* clock = nullptr) {
        import_ = std::make_unique<ResolveImport>(*model_, *settings_);
        importWith(*import_);
        // Without a clock of its own, a test gets the fixture's scaled one.
        send_ = std::make_unique<ResolveSend>(*model_, *settings_, clock ? *clock : fastClock_);
    }

    // Empty before the first send and again after the card is dismissed.
    const std::optional<SendCard>& card() const { return model_->send().card(); }
    // `waiting` is ruled out by name: by then the result is written and only the acknowledgement
    // is due, so a test that stopped there would miss the final phase.
    bool settled() const { return card() && !card()->busy() && card()->phase != P::waiting; }
    QString log() const { return appLog(dir_); }

    QString handoff_;
    SystemSendClock fastClock_{0.5};
    std::unique_ptr<ResolveImport> import_;
    std::unique_ptr<ResolveSend> send_;
    SystemScheme scheme_{ColorScheme::light, nullptr};
    std::unique_ptr<ShortcutCenter> center_;
    std::unique_ptr<ZuvoApp> app_;
};

// One session of four sends. The alert list grows through the test (1, still 1, 2, 3), while the
// answers are set anew before each send that asks. An answer is the index of a button, so 0 means
// something else whenever the offered buttons change.
TEST_F(SendPeer, MenuSendIsAcknowledgedThenAlreadySentForcedAndChanged) {
    center_ = std::make_unique<ShortcutCenter>(*settings_);
    app_ = std::make_unique<ZuvoApp>(*settings_, *model_, *center_, scheme_);
    app_->start();
    importWith(app_->resolveImport());
    auto peer = std::make_unique<Peer>(base());
    QAction* send = app_->menus()->resolveBackItem();
    ASSERT_TRUE(send->isEnabled());

    // No earlier set: send on new tracks.
    dialogs_.alertAnswers = {0};
    send->trigger();
    ASSERT_TRUE(card());
    // The card is there as soon as trigger() returns, with no turn of the event loop, so the first
    // phase can be checked without a wait.
    EXPECT_EQ(card()->phase, P::checking);
    auto* toolbar = app_->mainWindow()->findChild<ToolbarRow*>();
    ASSERT_TRUE(toolbar);
    // Asks whether the button would show if the toolbar did, which holds even when the window
    // itself is not on screen.
    EXPECT_TRUE(toolbar->sendButton()->isVisibleTo(toolbar));
    EXPECT_FALSE(toolbar->sendButton()->isEnabled()) << "busy";
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    ASSERT_EQ(dialogs_.alerts.size(), 1u);
    EXPECT_EQ(dialogs_.alerts[0].buttons, (QStringList{"Send on new tracks", "Cancel"}));
    // The question to the window in Resolve travels as a file in the state folder.
    EXPECT_TRUE(QFile::exists(base() + "/state/check_request.json"));
    ASSERT_EQ(card()->phase, P::done) << card()->cause.toStdString();
    EXPECT_TRUE(toolbar->sendButton()->isEnabled());
    ASSERT_EQ(folders().size(), 1u);
    const QString first = folders()[0];
    QStringList files = QDir(returns() + "/" + first).entryList(QDir::Files, QDir::Name);
    // The acknowledgement is not part of what was sent. Removing a name that is not in the list
    // does nothing.
    files.removeAll("ack.json");
    EXPECT_EQ(files, (QStringList{"01_Dialog.wav", "02_Music.wav", "return.json"})) << "the silent Room is left out";
    // Two seconds at 48000 Hz are 96000 frames; at 8 bytes each, plus 56 bytes before the audio, a
    // file comes to 768056 bytes.
    for (const char* f : {"01_Dialog.wav", "02_Music.wav"})
        EXPECT_EQ(QFileInfo(returns() + "/" + first + "/" + f).size(), 56 + 8 * 96000) << f;
    EXPECT_EQ(manifest(first)["mode"], "new");
    EXPECT_EQ(card()->folder, returns() + "/" + first);
    EXPECT_EQ(card()->names.size(), 2);
    EXPECT_FALSE(card()->tracksText.isEmpty());
    EXPECT_TRUE(waitFor([&] { return app_->mainWindow()->findChild<QWidget*>("names") != nullptr; }, 2000))
        << "the panel shows the placed tracks";
    // Named by the window in Resolve, prefix and all: shown once.
    if (auto* names = app_->mainWindow()->findChild<QLabel*>("names")) {
        EXPECT_EQ(names->text(), "ZUVO · Dialog, ZUVO · Music");
    }

    // The same result again: the card comes back as already sent, nothing is written.
    send->trigger();
    EXPECT_EQ(card()->phase, P::already);
    EXPECT_EQ(folders().size(), 1u);
    EXPECT_EQ(dialogs_.alerts.size(), 1u);

    // Send again from the panel: forced; the intact set may be updated.
    auto* again = app_->mainWindow()->findChild<KeyButton*>("again");
    ASSERT_TRUE(again);
    dialogs_.alertAnswers = {0};
    again->axPress();
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    ASSERT_EQ(dialogs_.alerts.size(), 2u);
    // This peer reports the first set as intact, so updating is offered. Answer 0 takes it, and
    // the manifest then names the first folder as the set to replace.
    EXPECT_EQ(dialogs_.alerts[1].buttons,
              (QStringList{"Update the previous result", "Create a new variant", "Cancel"}));
    ASSERT_EQ(card()->phase, P::done) << card()->cause.toStdString();
    ASSERT_EQ(folders().size(), 2u);
    EXPECT_EQ(manifest(folders()[1])["mode"], "update");
    EXPECT_EQ(manifest(folders()[1])["replace_set"], first.toStdString());

    // A changed setting makes a new send; a set changed in Resolve cannot be updated.
    {
        // The first peer must be gone before the second starts, or both would answer in the same
        // state folder.
        peer.reset();
        Peer changed(base(), {"--changed"});
        MasterSettings master = model_->master();
        // Without a changed setting the unforced send below would end as already sent.
        master.targetLufs = -20;
        model_->commit(Change::toMaster(master));
        QCoro::waitFor(model_->settled());
        dialogs_.alertAnswers = {0};
        send->trigger();
        ASSERT_TRUE(waitFor([&] { return settled(); }));
        ASSERT_EQ(dialogs_.alerts.size(), 3u);
        // Updating is no longer among the buttons, so the same answer 0 now creates a variant, and
        // the mode is "new" instead of "update".
        EXPECT_EQ(dialogs_.alerts[2].buttons, (QStringList{"Create a new variant", "Cancel"}));
        EXPECT_EQ(card()->phase, P::done) << card()->cause.toStdString();
        ASSERT_EQ(folders().size(), 3u);
        EXPECT_EQ(manifest(folders()[2])["mode"], "new");
    }
}

// Both failures come at the destination check, before the question to the user and before any
// audio is written, hence no alerts and no folders at the end. The peers live in separate blocks
// so that they never run together.
TEST_F(SendPeer, RefusalAndSilenceWriteNothing) {
    startPlain();
    {
        Peer peer(base(), {"--refuse", "timeline locked"});
        send_->sendToResolve(false);
        ASSERT_TRUE(waitFor([&] { return settled(); }));
        EXPECT_EQ(card()->phase, P::failed);
        // The reason given by the peer reaches the card word for word.
        EXPECT_EQ(card()->cause, "timeline locked");
        EXPECT_EQ(card()->recover, L(K::sendRecoverDest, Lang::en));
    }
    {
        Peer peer(base(), {"--silent"});
        send_->sendToResolve(true);
        ASSERT_TRUE(waitFor([&] { return settled(); }));
        EXPECT_EQ(card()->phase, P::failed);
        // The log line is Romanian although the interface language is English.
        EXPECT_TRUE(log().contains("verificare destinație: fără răspuns de la fereastra din Resolve"));
    }
    EXPECT_TRUE(dialogs_.alerts.empty());
    EXPECT_TRUE(folders().isEmpty());
    // The work folder may be absent or empty; either way nothing half made is left behind.
    EXPECT_FALSE(QDir(path("work/return")).exists() && !QDir(path("work/return")).isEmpty());
}

TEST_F(SendPeer, StaleAndCutAnswersAreReadAgain) {
    startPlain();
    QFile stale(base() + "/state/status.json");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // The id belongs to no request of this send. Were this answer taken as the reply, the send
    // would fail with "stale", so reaching `done` shows it was passed over.
    stale.write(R"({"request_id": "OLD", "ok": false, "reason": "stale"})");
    stale.close();
    Peer peer(base(), {"--cut-first"});
    dialogs_.alertAnswers = {0};
    send_->sendToResolve(false);
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    EXPECT_EQ(card()->phase, P::done) << card()->cause.toStdString();
}

TEST_F(SendPeer, ClosedWhileWaitingStaysClosed) {
    startPlain();
    Peer peer(base(), {"--ack", "never"});
    dialogs_.alertAnswers = {0};
    send_->sendToResolve(false);
    // With no acknowledgement ever coming, the card stays in this phase, which gives a stable
    // moment to close it.
    ASSERT_TRUE(waitFor([&] { return card() && card()->phase == P::waiting; }));
    send_->dismissSendCard();
    EXPECT_FALSE(card());
    // qWait keeps events running, so a send still at work in the background has every chance to
    // bring the card back.
    QTest::qWait(7000); // 14 s of the scaled clock, past the long-wait mark
    EXPECT_FALSE(card());
    send_->sendToResolve(false);
    ASSERT_TRUE(card());
    EXPECT_EQ(card()->phase, P::already) << "the result was written: the same send is not repeated";
}

TEST_F(SendPeer, AForcedSendInTheSameSecondTakesTheNextStamp) {
    HeldClock clock;
    startPlain(&clock);
    Peer peer(base());
    // The first send takes "Send on new tracks"; the second, forced one takes index 1, "Create a
    // new variant".
    dialogs_.alertAnswers = {0, 1};
    send_->sendToResolve(false);
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    ASSERT_EQ(card()->phase, P::done) << card()->cause.toStdString();
    send_->sendToResolve(true);
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    ASSERT_EQ(card()->phase, P::done) << card()->cause.toStdString();
    // Both sends begin at 10:00:00 on the held clock. The second finds that name in use and
    // pauses, which moves the clock to 10:00:01.
    EXPECT_EQ(folders(), (QStringList{"2026-03-01T100000Z", "2026-03-01T100001Z"}));
}

} // namespace
} // namespace zuvo::app
