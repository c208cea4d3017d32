// The whole send on the project model with the engine built in this tree and
// a stand-in for the ZUVO window in Resolve that answers through the files.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/files/tests/scripted_dialogs.h"
#include "model/project_model.h"
#include "model/send_state.h"
#include "model/tests/model_fixture.h"
#include "resolve/send/send_flow.h"
#include "resolve/tests/stand_in_window.h"
#include "shell/core/settings.h"

namespace zuvo::app {
namespace {

using nlohmann::json;

// Answers every new check with `answer` and acknowledges every complete return folder.
struct Panel {
    QString state;
    QString returns;
    // Tests change these two replies before or between sends; the timer reads them at the moment
    // it answers.
    json answer = {{"ok", true}, {"destination", {{"project", "DP"}, {"timeline", "DT"}, {"kind", "copy"}}}};
    json ack = {{"status", "ok"},
                {"project", "DP"},
                {"timeline", "DT"},
                {"tracks", {{{"track", 4}, {"name", "ZUVO · Dialog"}}}}};
    QTimer timer;
    // The request file can still be there at the next tick, so its id is remembered: each check is
    // answered once, and the counter gives the number of checks made, not of ticks.
    QString lastId;
    int checks = 0;

    void start() {
        timer.setInterval(2);
        // The timer fires only while events are processed, in practice inside settle(). The lambda
        // holds a pointer to this object, which is fine because the timer that calls it is a
        // member and goes with it.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (const std::optional<json> req = checkRequest(state)) {
                const QString id = QString::fromStdString((*req)["id"].get<std::string>());
                if (id != lastId) {
                    lastId = id;
                    ++checks;
                    putBytes(state + "/status.json", checkAnswer(answer, *req));
                }
            }
            for (const QString& d : QDir(returns).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const QString folder = returns + "/" + d;
                // "return.json" marks a folder as complete, so nothing is acknowledged before it
                // is there. The second test keeps an acknowledged folder from being answered again
                // at every tick.
                if (QFile::exists(folder + "/return.json") && !QFile::exists(folder + "/ack.json"))
                    putBytes(folder + "/ack.json", QByteArray::fromStdString(ack.dump()));
            }
        });
        timer.start();
    }
};

// Runs real sends on a small project in a temporary folder. SetUp() builds the model, the send and
// the folders shared with the panel, but does not start the panel, so a test can change its
// replies first. A test then queues its alert answers, calls sendToResolve() and lets settle() run
// the event loop until the card comes to rest.
class SendFlow : public ModelFixture {
protected:
    // Set in the constructor because the base SetUp() runs after it, and the texts expected below
    // are English.
    SendFlow() { setup_.lang = "en"; }
    void SetUp() override {
        // A fatal failure in the base SetUp() returns only from that function; without this
        // wrapper the lines below would go on to use a model that may not exist.
        ASSERT_NO_FATAL_FAILURE(ModelFixture::SetUp());
        send_ = std::make_unique<ResolveSend>(*model_, *settings_, sendClock_);
        QDir().mkpath(dir_.filePath("rt/state"));
        QDir().mkpath(dir_.filePath("rt/returns"));
        panel_.state = dir_.filePath("rt/state");
        panel_.returns = dir_.filePath("rt/returns");

        std::vector<Track> tracks;
        // The three tracks cover the cases of a send: "a" sounds and goes to Resolve track 2, "b"
        // sounds but has no Resolve track, "c" has one but is silent. Tests reach them by
        // position, 0 to 2.
        tracks.push_back(track("a", sine("a.wav"), 2, "Dialog"));
        tracks.push_back(track("b", sine("b.wav"), std::nullopt, std::nullopt));
        tracks.push_back(track("c", silence("c.wav"), 5, std::nullopt));
        model_->commit(Change::replace(tracks).quiet());
        ResolveRef ref;
        ref.project = "P";
        ref.timeline = "T";
        ref.frameRate = 24;
        // 48 frames at 24 fps are two seconds, the 96000 samples expected in the returned file.
        ref.frames = 48;
        ref.originFrame = 86400;
        ref.handoffID = "h1";
        ref.stateDir = panel_.state;
        ref.returnDir = panel_.returns;
        model_->setResolveRef(ref);
    }
    void TearDown() override {
        // The send was built on the model and the settings, so it has to go before the base class
        // takes those down.
        send_.reset();
        ModelFixture::TearDown();
    }
    QString make(const QString& name, const QStringList& synth) {
        return soxWav(path(name), QStringList{"2"} + synth, 1, false);
    }
    QString sine(const QString& name) { return make(name, {"sine", "440", "vol", "0.3"}); }
    // Same tone at zero volume: the track has a real file and passes through the render, and is
    // found silent only from its samples.
    QString silence(const QString& name) { return make(name, {"sine", "440", "vol", "0"}); }
    static Track track(const QString& id, const QString& path, std::optional<int> index, std::optional<QString> label) {
        Track t;
        t.id = id;
        t.url = QUrl::fromLocalFile(path);
        t.role = Role::Dialogue;
        t.resolveIndex = index;
        t.label = label;
        return t;
    }
    // Waits until the card leaves its busy and waiting phases.
    void settle() {
        QElapsedTimer t;
        t.start();
        // The limit keeps a stuck send from hanging the run. Nothing is reported when it is
        // reached; the caller's check of the phase fails instead. A card that has gone away, as
        // after a cancel, also ends the wait.
        while (t.elapsed() < 60000) {
            const auto& c = send_->sendCard();
            if (!c || (!c->busy() && c->phase != SendCard::Phase::waiting)) break;
            // This drives everything the send waits for, the panel's timer included. The card is
            // fetched again on each pass because handling events can replace or remove it.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    QStringList returnFolders() const {
        return QDir(panel_.returns).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    SystemSendClock sendClock_{0.01};
    std::unique_ptr<ResolveSend> send_;
    Panel panel_;
};

TEST_F(SendFlow, SendsAcknowledgedThenAlreadySentThenForced) {
    panel_.start();
    // Answers are button positions, queued before the send because the alert comes up while
    // settle() is running. Here 0 is "Send on new tracks".
    dialogs_.alertAnswers = {0};
    send_->sendToResolve(false);
    ASSERT_TRUE(send_->sendCard());
    EXPECT_EQ(send_->sendCard()->phase, SendCard::Phase::checking);
    EXPECT_EQ(send_->sendCard()->montage, QString("3 clips on 2 tracks from “P / T”"));
    send_->sendToResolve(false); // ignored while checking
    settle();
    ASSERT_TRUE(send_->sendCard());
    const SendCard done = *send_->sendCard();
    EXPECT_EQ(done.phase, SendCard::Phase::done) << done.cause.toStdString();
    EXPECT_EQ(done.tracksText, "4");
    EXPECT_EQ(done.names, QStringList{"ZUVO · Dialog"});
    EXPECT_EQ(done.dest, "DP / DT");
    EXPECT_EQ(done.written, 1);
    ASSERT_EQ(dialogs_.alerts.size(), 1u);
    EXPECT_EQ(dialogs_.alerts[0].buttons, (QStringList{"Send on new tracks", "Cancel"}));
    EXPECT_TRUE(dialogs_.alerts[0].informative.contains("work copy"));

    const QStringList folders = returnFolders();
    ASSERT_EQ(folders.size(), 1);
    const QString out = panel_.returns + "/" + folders[0];
    EXPECT_EQ(done.folder, out);
    const std::int64_t samples = 96000;
    // 56 header bytes plus 8 for each stereo frame, 768056 in all. "b" is counted as unmapped and
    // "c" as silent, so this is the only audio file.
    EXPECT_EQ(readBytes(out + "/02_Dialog.wav").size(), 56 + 8 * samples);
    EXPECT_FALSE(QFile::exists(out + "/05_Pista_5.wav")); // silent
    const json m = json::parse(readBytes(out + "/return.json").toStdString());
    EXPECT_EQ(m["mode"], "new");
    EXPECT_EQ(m["record_frame"], 86400);
    EXPECT_EQ(m["samples"], samples);
    EXPECT_EQ(m["skipped_silent"], 1);
    EXPECT_EQ(m["skipped_unmapped"], 1);
    EXPECT_FALSE(QDir(dir_.filePath("work/return/" + folders[0])).exists()); // render folder removed

    // Unchanged: shown again as already sent, nothing checked or written.
    send_->sendToResolve(false);
    // No settle() is needed: the card is set before the call returns. The check count staying at 1
    // also shows that the second call, made while the first was checking, did nothing.
    EXPECT_EQ(send_->sendCard()->phase, SendCard::Phase::already);
    EXPECT_EQ(panel_.checks, 1);
    EXPECT_EQ(returnFolders().size(), 1);

    // Forced, with an earlier intact set: update offered first; a new folder of its own.
    panel_.answer["zuvo_sets"] = {
        {{"stamp", folders[0].toStdString()}, {"intact", true}, {"tracks", {{{"name", "ZUVO · Dialog"}}}}}};
    // With an intact earlier set in the answer the alert has three buttons, and 0 now means
    // updating that set instead of sending on new tracks.
    dialogs_.alertAnswers = {0};
    send_->sendToResolve(true);
    settle();
    EXPECT_EQ(send_->sendCard()->phase, SendCard::Phase::done);
    ASSERT_EQ(dialogs_.alerts.size(), 2u);
    EXPECT_EQ(dialogs_.alerts[1].buttons,
              (QStringList{"Update the previous result", "Create a new variant", "Cancel"}));
    const QStringList two = returnFolders();
    ASSERT_EQ(two.size(), 2);
    // Folder names are stamps and the list is sorted by name, so the second entry is the newer
    // send. Its manifest names the first folder as the set to replace.
    const json m2 = json::parse(readBytes(panel_.returns + "/" + two[1] + "/return.json").toStdString());
    EXPECT_EQ(m2["mode"], "update");
    EXPECT_EQ(m2["replace_set"], folders[0].toStdString());

    // A changed setting makes a new send.
    MasterSettings master = model_->master();
    // The master settings are part of the fingerprint, so this unforced send is not taken for one
    // already made and goes on to a third check. Cancelling then removes the card and leaves no
    // fingerprint remembered.
    master.limiterOn = !master.limiterOn;
    model_->commit(Change::toMaster(master));
    dialogs_.alertAnswers = {2}; // cancel
    send_->sendToResolve(false);
    settle();
    EXPECT_FALSE(send_->sendCard());
    EXPECT_EQ(panel_.checks, 3);
    EXPECT_FALSE(model_->send().lastSentFingerprint());
}

TEST_F(SendFlow, RefusedAcknowledgementAllowsASecondSend) {
    // The status is compared exactly: "OK" is not "ok", so this counts as a refusal and its
    // message becomes the cause on the card.
    panel_.ack = {{"status", "OK"}, {"message", "read-only"}};
    panel_.start();
    dialogs_.alertAnswers = {0};
    send_->sendToResolve(false);
    settle();
    ASSERT_TRUE(send_->sendCard());
    EXPECT_EQ(send_->sendCard()->phase, SendCard::Phase::failed);
    EXPECT_EQ(send_->sendCard()->cause, "read-only");
    EXPECT_EQ(send_->sendCard()->recover, L(K::sendRecover, Lang::en));
    // Button 1 of the two-button alert is "Cancel". The second send only has to get as far as its
    // check, which it would not if the refused one had been remembered as sent.
    dialogs_.alertAnswers = {1};
    send_->sendToResolve(false);
    settle();
    EXPECT_EQ(panel_.checks, 2); // not refused as already sent
}

TEST_F(SendFlow, RefusalAndMissingReturnFolder) {
    panel_.answer = {{"ok", false}, {"reason", "timeline locked"}};
    panel_.start();
    send_->sendToResolve(false);
    settle();
    EXPECT_EQ(send_->sendCard()->phase, SendCard::Phase::failed);
    EXPECT_EQ(send_->sendCard()->cause, "timeline locked");
    // A refusal at the check carries other advice than a refused acknowledgement, and comes before
    // the alert, so the user is asked nothing.
    EXPECT_EQ(send_->sendCard()->recover, L(K::sendRecoverDest, Lang::en));
    EXPECT_TRUE(dialogs_.alerts.empty());

    // No return folder, or one that is not absolute: said at once, before any check.
    panel_.answer = {{"ok", true}};
    // Puts the working directory back however the test ends, including when a fatal assertion
    // leaves the loop early; later tests in the process share it.
    const auto back = qScopeGuard([before = QDir::currentPath()] { QDir::setCurrent(before); });
    // A relative return folder would be resolved against the working directory. Moving that into
    // the test's folder makes a stray "rel" show up in the check at the end.
    QDir::setCurrent(dir_.path());
    for (const std::optional<QString>& folder :
         {std::optional<QString>(), std::optional<QString>(""), std::optional<QString>("rel/returns")}) {
        SCOPED_TRACE(folder.value_or("none").toStdString());
        ResolveRef ref = *model_->resolveRef();
        ref.returnDir = folder;
        model_->setResolveRef(ref);
        send_->sendToResolve(false);
        ASSERT_TRUE(send_->sendCard());
        EXPECT_EQ(send_->sendCard()->phase, SendCard::Phase::failed);
        EXPECT_EQ(send_->sendCard()->cause, noReturnFolderText(Lang::en));
        EXPECT_EQ(send_->sendCard()->montage, QString("3 clips on 2 tracks from “P / T”"));
        // The card has already failed, so this returns at once; the count of 1 is still the
        // refused check from the start of the test.
        settle();
        EXPECT_EQ(panel_.checks, 1);
    }
    EXPECT_TRUE(dialogs_.alerts.empty());
    EXPECT_TRUE(returnFolders().isEmpty());
    EXPECT_FALSE(QDir(dir_.filePath("work/return")).exists());
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("rel")));

    model_->setResolveRef(std::nullopt);
    send_->sendToResolve(false);
    EXPECT_EQ(send_->sendCard()->cause, L(K::sendNoRef, Lang::en));
}

// Every track that would go back is silent: the editor is told, and the window
// in Resolve is handed nothing.
TEST_F(SendFlow, AllSilentSendsNothing) {
    std::vector<Track> tracks = model_->tracks();
    // "a" is muted but "c" is not, so one Resolve track still counts as audible. The send
    // therefore passes its first test, is checked and rendered, and finds the silence only in the
    // result.
    tracks[0].mute = true; // "c" is silent already; "b" sounds but has no Resolve track
    model_->commit(Change::replace(tracks).quiet());
    panel_.start();
    dialogs_.alertAnswers = {0};
    send_->sendToResolve(false);
    settle();
    ASSERT_TRUE(send_->sendCard());
    EXPECT_EQ(send_->sendCard()->phase, SendCard::Phase::failed);
    EXPECT_EQ(send_->sendCard()->cause, sendFailText(SendFail::allSilent, Lang::en));
    EXPECT_TRUE(send_->sendCard()->recover.isEmpty());
    EXPECT_TRUE(returnFolders().isEmpty());
    EXPECT_TRUE(QDir(dir_.filePath("work/return")).isEmpty()); // render folder removed
    EXPECT_FALSE(model_->send().lastSentFingerprint());
    // The log is in Romanian even though the card is in English, so these texts do not follow the
    // language setting.
    const QString log = appLog(dir_);
    EXPECT_TRUE(log.contains("toate cele 2 piste sunt tăcute, nimic de trimis")) << log.toStdString();
    EXPECT_TRUE(log.contains("trimitere eșuată: allSilent"));
    EXPECT_FALSE(log.contains("întoarcere scrisă"));

    // Every Resolve track muted or left out by a solo: said at once, nothing checked or written.
    const int checks = panel_.checks;
    for (const bool bySolo : {false, true}) {
        SCOPED_TRACE(bySolo ? "solo" : "mute");
        tracks = model_->tracks();
        // Both flags are set on each pass, so the mutes of the first are lifted in the second.
        // There the solo on "b" alone silences "a" and "c", and "b" has nowhere to go in Resolve.
        tracks[0].mute = tracks[2].mute = !bySolo;
        tracks[1].solo = bySolo; // the one track without a Resolve track
        model_->commit(Change::replace(tracks).quiet());
        send_->sendToResolve(false);
        ASSERT_TRUE(send_->sendCard());
        EXPECT_EQ(send_->sendCard()->phase, SendCard::Phase::failed);
        EXPECT_EQ(send_->sendCard()->cause, sendFailText(SendFail::allSilent, Lang::en));
        settle();
        EXPECT_EQ(panel_.checks, checks);
    }
    EXPECT_TRUE(returnFolders().isEmpty());
}

// A send whose render fails says what the engine met, with the track it
// names; a timeline longer than a WAV file holds is refused before any work.
TEST_F(SendFlow, AFailedSendSaysWhatHappened) {
    panel_.start();
    struct Case {
        const char* why;
        QByteArray line;
        std::int64_t frames;
        QString en;
    };
    const Case cases[] = {
        {"no space",
         R"({"code":"E_IO","event":"error","message":"m","reason":"no_space","path":"/media/work",)"
         R"("needed_bytes":2100000000,"free_bytes":350000000})",
         48,
         "Not enough free space in /media/work: processing needs 2.1 GB and 350 MB are free. Free some space on "
         "that disk and try again."},
        {"a name too long",
         R"({"code":"E_IO","event":"error","message":"m","reason":"name_too_long","path":"/w/stems/long.wav"})", 48,
         "A file name is too long for the disk: long.wav. Give the track's file a shorter name and import it "
         "again."},
        {"a source that cannot be read",
         R"({"code":"E_IO","event":"error","message":"m","reason":"read","path":"/x/a.wav","track":"a"})", 48,
         "Track “a”: Cannot read an audio file of the project (missing, locked or not accessible). Remove the "
         "track or check the file."},
        {"an engine that died without a word", "", 48, L(K::sendRenderFail, Lang::en)},
        {"a timeline past the WAV limit", "", 268435452,
         "The Resolve timeline is longer than a WAV file can hold (4 GB): at most 3:06:24. In Resolve, set In and "
         "Out marks around a shorter part and open it in ZUVO again."},
    };
    int n = 0;
    for (const Case& c : cases) {
        qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(failingEngine(dir_, QString("engine-%1").arg(++n), c.line)));
        ResolveRef ref = *model_->resolveRef();
        ref.frames = c.frames;
        model_->setResolveRef(ref);
        dialogs_.alertAnswers = {0};
        // Forced, so that no case can be answered from an earlier send.
        send_->sendToResolve(true);
        settle();
        ASSERT_TRUE(send_->sendCard()) << c.why;
        EXPECT_EQ(send_->sendCard()->phase, SendCard::Phase::failed) << c.why;
        EXPECT_EQ(send_->sendCard()->cause, c.en) << c.why;
        EXPECT_TRUE(send_->sendCard()->recover.isEmpty()) << c.why;
    }
    EXPECT_TRUE(returnFolders().isEmpty());
    EXPECT_TRUE(appLog(dir_).contains("trimitere eșuată: tooLong"));
}

// The send's texts follow "lang" at each use; a language it does not have is Romanian.
TEST_F(SendFlow, TextsFollowTheLanguageSettingFrenchIsRomanian) {
    const DestCheck check;
    // Only the raw setting changes between cases while the send object stays the same, so a
    // language stored when it was built would fail here. An empty setting falls back to Romanian
    // just as "fr" does.
    const std::pair<const char*, Lang> cases[] = {{"fr", Lang::ro}, {"es", Lang::es}, {"", Lang::ro}};
    for (const auto& [raw, lang] : cases) {
        settings_->setText("lang", raw);
        EXPECT_EQ(send_->langNow(), lang) << raw;
        EXPECT_EQ(send_->choiceAlert(check).alert.message,
                  lang == Lang::es ? "Enviar a DaVinci Resolve" : "Trimite în DaVinci Resolve")
            << raw;
        model_->setResolveRef(std::nullopt);
        send_->sendToResolve(false);
        EXPECT_EQ(send_->sendCard()->cause, L(K::sendNoRef, lang)) << raw;
    }
}

TEST(SendTexts, MontageAndFingerprint) {
    ResolveRef ref;
    ref.project = "P";
    ref.timeline = "T";
    ref.imported = std::vector<std::int64_t>{12, 3, 0, 1, 2, 0};
    // The first two numbers are clips and tracks; the skipped 3 is the sum of those after them, 0
    // + 1 + 2 + 0. When that sum is zero the skipped part is left out, as the next case shows
    // along with the singular forms.
    EXPECT_EQ(montageText(ref, {}, Lang::en), QString("12 clips on 3 tracks from “P / T” · skipped 3"));
    ref.imported = std::vector<std::int64_t>{1, 1, 0, 0, 0, 0};
    EXPECT_EQ(montageText(ref, {}, Lang::ro), QString("1 clip pe 1 pistă din «P / T»"));
    ref.imported.reset();
    // Without import counts the text is worked out from the tracks: all five count as clips, but
    // only the distinct Resolve indexes, 1 and 2, count as tracks.
    std::vector<Track> tracks(5);
    tracks[0].resolveIndex = 1;
    tracks[1].resolveIndex = 1;
    tracks[2].resolveIndex = 2;
    EXPECT_EQ(montageText(ref, tracks, Lang::en), QString("5 clips on 2 tracks from “P / T”"));

    MasterSettings master;
    const QString a = sendFingerprint(tracks, master, ref);
    EXPECT_EQ(a.size(), 64);
    EXPECT_EQ(a, sendFingerprint(tracks, master, ref));
    ref.handoffID = "h";
    const QString b = sendFingerprint(tracks, master, ref);
    EXPECT_NE(a, b);
    // This track has no Resolve index, yet its gain still changes the fingerprint: an edit to a
    // track that would not be returned also makes a new send.
    tracks[4].gainDb = 1;
    EXPECT_NE(b, sendFingerprint(tracks, master, ref));
    master.on = !master.on;
    EXPECT_NE(sendFingerprint(tracks, master, ref), sendFingerprint(tracks, MasterSettings{}, ref));
}

} // namespace
} // namespace zuvo::app
