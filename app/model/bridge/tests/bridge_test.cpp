// The engine bridge: the request it writes, the event lines it reads, and
// its jobs against a fake engine that plays every way a child can end.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "model/bridge/engine.h"
#include "model/bridge/engine_events.h"
#include "model/bridge/render_queue.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"
#include "shell/core/tests/small_disk.h"
#include "shell/core/tests/test_files.h"

using namespace zuvo::app;

namespace {

// The path follows from the id, so "a" gives /media/a.wav; the expected requests below spell out
// those paths.
Track track(const QString& id, Role role = Role::Dialogue) {
    Track t;
    t.id = id;
    t.url = QUrl::fromLocalFile("/media/" + id + ".wav");
    t.role = role;
    return t;
}

// A file that cannot be opened reads as empty, so callers cannot tell a missing file from an empty
// one. The checks that no child ran build on this, through seenArgs().
QByteArray bridgeFileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads the whole log afresh on each call, including what earlier tests left in it. A test that
// counts lines has to note the length first and look at what came after.
QString logText() { return QString::fromUtf8(bridgeFileBytes(Log::url())); }

// Sets an environment variable for one scope and puts the earlier state back at its end. The name
// is kept as a bare pointer, so it must outlive the guard; the string literals used here do.
class EnvGuard {
public:
    // The old state is taken in the initialisers, before the body overwrites the variable. The
    // separate flag is needed because qgetenv gives an empty array both for an unset variable and
    // for an empty one.
    EnvGuard(const char* name, const QByteArray& value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    // A variable that was not set before is unset again, not left behind as an empty one.
    ~EnvGuard() { had_ ? qputenv(name_, old_) : qunsetenv(name_); }

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

} // namespace

// Checks how track fields are turned into request fields. The solo on "a" makes "b" go out muted
// although its own mute is off, while "a" stays muted by its own flag. The left side of a pair
// becomes pan -1.0, and fields "b" leaves unset, such as trim and channel, are missing from its
// object.
TEST(RenderRequest, TrackObjects) {
    Track solo = track("a");
    solo.solo = true;
    solo.mute = true;
    solo.side = PairSide::Left;
    // A negative fade goes out as 0, unlike the negative start sample of "b", which is kept as
    // -4800.
    solo.fadeIn = -5;
    solo.trimStart = 0;
    solo.trimLen = 4800;
    solo.channel = 2;
    solo.channelR = 3;
    Track other = track("b", Role::Music);
    other.gainDb = -2.5;
    other.fadeOut = 960;
    other.startSample = -4800;
    RenderOptions o;
    // The interval may begin before zero: -100 reaches the request unchanged.
    o.interval = RenderInterval{-100, 960000};
    const Json r = Engine::renderRequest({solo, other}, MasterSettings{}, o, "/w/cache");
    EXPECT_EQ(r, Json::parse(R"({"contract":"zuvo.contract/0","tracks":[
        {"id":"a","path":"/media/a.wav","role":"dialogue","start_sample":0,"gain_db":0.0,
         "pan":-1.0,"mute":true,"fade_in":0,"fade_out":0,"trim_start":0,"trim_len":4800,
         "channel":2,"channel_r":3},
        {"id":"b","path":"/media/b.wav","role":"music","start_sample":-4800,"gain_db":-2.5,
         "pan":0.0,"mute":true,"fade_in":0,"fade_out":960}],
        "cache_dir":"/w/cache","interval_start":-100,"interval_len":960000})"));
    EXPECT_EQ(r.dump().find(' '), std::string::npos); // compact
}

// Walks one pair of tracks through three states: master on with a chain override, master changed
// and then off, and finally the original without processing. The same master and options objects
// are altered step by step, so the order of the blocks matters.
TEST(RenderRequest, ChainsMasterAndOriginal) {
    Track d = track("d");
    d.chain = true;
    Track m = track("m", Role::Music);
    ProcSpec hp;
    hp.hpOn = true;
    MasterSettings master;
    master.on = true;
    // A limiter that is off is sent as a null ceiling, whereas a loudness target of 0 leaves
    // target_lufs out of the object altogether.
    master.limiterOn = false;
    master.targetLufs = 0;
    master.balance = true;
    RenderOptions o;
    // Track "m" has no chain set on itself; its chain in the request comes from this override,
    // looked up by track id.
    o.overrides = {{"m", hp}};
    const Json r = Engine::renderRequest({d, m}, master, o, "/w/cache");
    EXPECT_EQ(r["tracks"][0]["chain"], d.engineChain(std::nullopt).value());
    EXPECT_EQ(r["tracks"][1]["chain"], hp.engineChain().value());
    EXPECT_EQ(r["master"], Json::parse(R"({"enabled":true,"true_peak_ceiling_db":null,
        "ducking":{"depth_db":-9.0,"attack_ms":40.0,"hold_ms":300.0,"release_ms":700.0},
        "balance":{"music_vs_dialogue_lu":-12.0,"sfx_vs_dialogue_lu":-8.0}})"));
    EXPECT_FALSE(r.contains("interval_start"));

    // The reverse of the first case: without ducking its whole object disappears, the limiter now
    // gives a ceiling of -1.0, and a target other than 0 shows up as target_lufs.
    master.duck = false;
    master.limiterOn = true;
    master.targetLufs = -23;
    EXPECT_EQ(Engine::masterObject(master).value(), Json::parse(R"({"enabled":true,
        "true_peak_ceiling_db":-1.0,"balance":{"music_vs_dialogue_lu":-12.0,
        "sfx_vs_dialogue_lu":-8.0},"target_lufs":-23.0})"));
    // With the master off the key is left out, not sent with "enabled" false.
    master.on = false;
    EXPECT_FALSE(Engine::renderRequest({d}, master, RenderOptions{}, "/c").contains("master"));

    // The master is switched back on and the override is still in the options, so the missing keys
    // below can come only from asking for the original.
    master.on = true;
    o.original = true;
    const Json orig = Engine::renderRequest({d, m}, master, o, "/w/cache");
    EXPECT_FALSE(orig.contains("cache_dir"));
    EXPECT_FALSE(orig.contains("master"));
    EXPECT_FALSE(orig["tracks"][0].contains("chain"));
    EXPECT_FALSE(orig["tracks"][1].contains("chain"));
}

// Texts this version does not know, kept from a newer file, go to the
// engine as what it takes: a role as dialogue (with the chain a dialogue
// track derives), a clean-up strength as "gentle".
TEST(RenderRequest, UnknownTextsGoAsTheEngineTakesThem) {
    struct Case {
        const char* name;
        std::function<void(Track&)> change;
        const char* role;
        // Empty when the request must hold no chain for the track.
        std::optional<Json> chain;
    };
    ProcSpec noise;
    noise.noiseOn = true;
    ProcSpec medium = noise;
    medium.clean = OrText<CleanMode>::read("medium");
    // The expected result for the unknown strength: a track with "medium" has to produce the same
    // chain as one set to gentle outright.
    ProcSpec gentle = noise;
    gentle.clean = CleanMode::Gentle;
    // Supplies the chain a plain dialogue track derives, against which the track with the unknown
    // role is compared.
    Track dialogueChain = track("x");
    dialogueChain.chain = true;
    const Case cases[] = {
        {"role voice", [](Track& t) { t.role = OrText<Role>::read("voice"); }, "dialogue", std::nullopt},
        {"role voice, legacy chain",
         [](Track& t) {
             t.role = OrText<Role>::read("voice");
             t.chain = true;
         },
         "dialogue", dialogueChain.engineChain(std::nullopt)},
        {"legacy clean medium on music",
         [](Track& t) {
             t.role = Role::Music;
             t.clean = OrText<CleanMode>::read("medium");
         },
         "music", Json::parse(R"({"enabled":true,"preset":false,"clean":"gentle"})")},
        {"proc clean medium", [&](Track& t) { t.proc = medium; }, "dialogue", gentle.engineChain()},
    };
    for (const Case& c : cases) {
        Track t = track("x");
        c.change(t);
        const Json r = Engine::renderRequest({t}, MasterSettings{}, RenderOptions{}, "/c");
        EXPECT_EQ(r["tracks"][0]["role"], c.role) << c.name;
        // A missing chain reads as null on the left and an empty expectation becomes null on the
        // right, so one comparison covers both kinds of case.
        EXPECT_EQ(r["tracks"][0].value("chain", Json()), c.chain.value_or(Json())) << c.name;
        // The request for source waves is built by another function and has to map the role in the
        // same way.
        EXPECT_EQ(Engine::sourceWaveRequest({{"k", t}})["tracks"][0]["role"], c.role) << c.name;
    }
}

TEST(RenderRequest, ArgumentVector) {
    RenderOptions o;
    o.outDir = "/w/out/7/p";
    o.cacheMaxMB = 512;
    EXPECT_EQ(Engine::renderArguments(o, "/w/cache"),
              QStringList({"render", "--spec", "/w/out/7/p/spec.json", "--out", "/w/out/7/p/mix.wav", "--report",
                           "/w/out/7/p/report.json", "--peaks", "/w/out/7/p/peaks.json", "--bins", "1600",
                           "--cancel-on-stdin", "--progress", "--cache-max-mb", "512", "--kernels-dir", "/w/cache"}));
    o.stemsDir = "/s";
    o.waveDir = "/v";
    // The basic arguments number 17, counting "render" and the values after the switches, so
    // mid(17) leaves just what the two folders add. These add four more, which is why the next
    // check starts at 21.
    EXPECT_EQ(Engine::renderArguments(o, "/w/cache").mid(17), QStringList({"--stems", "/s", "--wave-dir", "/v"}));
    o.planOriginal = true;
    EXPECT_EQ(Engine::renderArguments(o, "/w/cache").mid(21), QStringList({"--plan-original"}));
}

// A stored 0 is a valid limit and is kept, while a negative number, one too large for int and a
// text all fall back to 2048.
TEST(RenderRequest, CacheLimitReadsTheSettingElse2048) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Row {
        const char* name;
        std::function<void(Settings&)> store;
        int expected;
    };
    const Row rows[] = {
        {"absent", [](Settings&) {}, 2048},
        {"chosen", [](Settings& s) { s.setInteger("cacheMaxMB", 10240); }, 10240},
        {"zero", [](Settings& s) { s.setInteger("cacheMaxMB", 0); }, 0},
        {"negative", [](Settings& s) { s.setInteger("cacheMaxMB", -1); }, 2048},
        {"past int", [](Settings& s) { s.setInteger("cacheMaxMB", qint64(1) << 31); }, 2048},
        {"text", [](Settings& s) { s.setText("cacheMaxMB", "4096"); }, 2048},
    };
    for (const Row& row : rows) {
        // Each row has a settings file of its own, so the value stored for one row cannot be read
        // by the next.
        Settings settings(dir.filePath(QString("%1.json").arg(row.name)));
        row.store(settings);
        EXPECT_EQ(cacheMaxMB(settings), row.expected) << row.name;
    }
}

// A track line gives (index + share of its phase) / tracks, capped at 0.97 so that the end is left
// to the finished event. With 4 tracks, index 2 in "chain" is (2 + 0.5) / 4 = 0.625, and index 3
// in "place" would be 3.9 / 4 = 0.975 but is held at 0.97.
TEST(EngineEvents, Fractions) {
    struct Case {
        const char* event;
        long long tracks;
        std::optional<double> fraction;
    };
    // The later rows are lines that say nothing about progress: no percent, no tracks to divide
    // by, an index given as text, a missing phase, or another event. A finished event counts as
    // 1.0 even with no tracks.
    const std::vector<Case> cases{
        {R"({"event":"track","index":2,"id":"x","phase":"chain"})", 4, 0.625},
        {R"({"event":"track","index":3,"id":"x","phase":"place"})", 4, 0.97}, // capped
        {R"({"event":"track","index":4,"id":"master","phase":"master"})", 4, 0.97},
        {R"({"event":"track","index":0,"id":"x","phase":"resample"})", 1, 0.25},
        {R"({"event":"finished","samples":10})", 4, 1.0},
        {R"({"event":"progress","percent":50})", 4, 0.5},
        {R"({"event":"progress","percent":100})", 1, 1.0},
        {R"({"event":"progress"})", 4, std::nullopt},
        {R"({"event":"finished","samples":10})", 0, 1.0},
        {R"({"event":"started","tracks":4})", 4, std::nullopt},
        {R"({"event":"track","index":0,"phase":"read"})", 0, std::nullopt}, // no tracks
        {R"({"event":"track","index":"0","phase":"read"})", 2, std::nullopt},
        {R"({"event":"track","index":0})", 2, std::nullopt},
        {R"({"event":1})", 2, std::nullopt},
        {R"({"code":"E_IO","event":"error"})", 2, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Engine::fraction(Json::parse(c.event), c.tracks), c.fraction) << c.event;
}

// Once the engine tells the work done, its percents alone move the bar,
// through the placing and the master bus as through the chains: the
// phases, which come ahead of their work, no longer do, and it never steps
// back. The work planned is no progress of its own.
TEST(EngineEvents, RenderProgressFollowsTheWorkOnceTold) {
    struct Step {
        const char* event;
        // Empty when the line gives nothing to show; that is different from repeating the last
        // value, as the track lines do here.
        std::optional<double> shown;
    };
    // By its phase alone, "b" in "chain" would show 1.5 / 2 = 0.75, but a percent has been told,
    // so 0.0 stays. The drop from 98 to 30 leaves 0.98 in place.
    const Step steps[] = {
        {R"({"event":"started","tracks":2})", std::nullopt},
        {R"({"event":"progress","percent":0})", 0.0},
        {R"({"event":"planned","seconds":2.5,"original":1.0})", std::nullopt},
        {R"({"event":"track","index":0,"id":"a","phase":"read"})", 0.0},
        {R"({"event":"track","index":1,"id":"b","phase":"chain"})", 0.0},
        {R"({"event":"progress","percent":40})", 0.4},
        {R"({"event":"track","index":0,"id":"a","phase":"place"})", 0.4},
        {R"({"event":"progress","percent":55})", 0.55},
        {R"({"event":"track","index":2,"id":"master","phase":"master"})", 0.55},
        {R"({"event":"progress","percent":98})", 0.98},
        {R"({"event":"progress","percent":30})", 0.98},
        {R"({"event":"progress","percent":100})", 1.0},
        {R"({"event":"finished","samples":10})", 1.0},
    };
    // One reader takes the steps in order, because what it shows depends on the lines before:
    // whether a percent was seen and how far the bar has come.
    RenderProgress progress(2);
    for (const Step& s : steps) EXPECT_EQ(progress.read(Json::parse(s.event)), s.shown) << s.event;
    // Without work told, the phases as before.
    RenderProgress phases(2);
    // A fresh reader that has seen no percent goes by the phase: (1 + 0.5) / 2 = 0.75.
    EXPECT_EQ(phases.read(Json::parse(R"({"event":"track","index":1,"id":"b","phase":"chain"})")), 0.75);
}

// The work planned: the render's seconds, and the original's when told;
// nothing from another line or from figures that are not seconds.
TEST(EngineEvents, PlannedWork) {
    struct Case {
        const char* line;
        std::optional<PlannedWork> work;
    };
    // The two figures are judged apart: a bad "original" is dropped and the seconds are kept, but
    // without usable seconds there is no result. The last row is an array, which must be read as
    // no match and not throw.
    const Case cases[] = {
        {R"({"event":"planned","seconds":2.5})", PlannedWork{2.5, std::nullopt}},
        {R"({"event":"planned","seconds":2.5,"original":0.75})", PlannedWork{2.5, 0.75}},
        {R"({"event":"planned","seconds":2.5,"original":"x"})", PlannedWork{2.5, std::nullopt}},
        {R"({"event":"planned","seconds":-1})", std::nullopt},
        {R"({"event":"planned"})", std::nullopt},
        {R"({"event":"progress","percent":3})", std::nullopt},
        {R"([1,2])", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(plannedWork(Json::parse(c.line)), c.work) << c.line;
}

// The first error event decides, even when a later one has a better code: a line without a code,
// or with a number as its code, gives E_UNKNOWN. Without any error event the whole text becomes
// the message, so what a panicking child printed is not lost.
TEST(EngineEvents, FirstErrorEvent) {
    const QString io = R"({"code":"E_IO","contract":"zuvo.contract/0","event":"error","message":"lipsă"})";
    EXPECT_EQ(Engine::parseFailure("noise\n" + io + "\n"), (EngineFailure{"E_IO", "lipsă"}));
    EXPECT_EQ(Engine::parseFailure(R"({"event":"error","message":"m"})"
                                   "\n" +
                                   io),
              (EngineFailure{"E_UNKNOWN", "m"}));
    EXPECT_EQ(Engine::parseFailure(R"({"event":"error","code":5})"), (EngineFailure{"E_UNKNOWN", ""}));
    EXPECT_EQ(Engine::parseFailure("panic: x\n[1]\n"), (EngineFailure{"E_UNKNOWN", "panic: x\n[1]\n"}));
}

// What the error line says beside code and message; a member of another
// type is left out, not guessed.
TEST(EngineEvents, ErrorEventCause) {
    // The expected causes name just the members that should survive; the rest keep their defaults,
    // which is also how a line without any cause compares equal.
    ErrorCause space;
    space.reason = "no_space";
    space.path = "/disk/gen";
    space.neededBytes = 770048;
    space.freeBytes = 716800;
    ErrorCause track;
    track.reason = "read";
    track.track = "boom";
    struct Case {
        const char* line;
        ErrorCause cause;
    };
    // In the third row the negative max_samples, the text in free_bytes and the number in path are
    // dropped, so the result equals that of the second row.
    const Case cases[] = {
        {R"({"code":"E_IO","event":"error","free_bytes":716800,"message":"m","needed_bytes":770048,)"
         R"("path":"/disk/gen","reason":"no_space"})",
         space},
        {R"({"code":"E_IO","event":"error","message":"m","reason":"read","track":"boom"})", track},
        {R"({"code":"E_IO","event":"error","message":"m","reason":"read","track":"boom","max_samples":-1,)"
         R"("free_bytes":"7","path":5})",
         track},
        {R"({"code":"E_IO","event":"error","message":"m"})", ErrorCause{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Engine::parseFailure(c.line), (EngineFailure{"E_IO", "m", c.cause})) << c.line;
}

// Feeds a line cut inside a character, to show that the splitter holds back bytes until the line
// feed arrives. Decoding each piece by itself would spoil the "ș", whose two bytes arrive in
// different calls.
TEST(EngineEvents, LinesAreWholeBeforeDecoding) {
    LineSplitter s;
    const QByteArray line = QString(R"({"message":"fișier"})").toUtf8();
    const qsizetype cut = line.indexOf("\xc8") + 1; // inside the two bytes of "ș"
    EXPECT_TRUE(s.feed(line.left(cut)).isEmpty());
    // The rest completes the held line, the blank line gives no entry, and "part" has no line feed
    // yet, so it waits for finish(). The second finish() finds nothing left.
    EXPECT_EQ(s.feed(line.mid(cut) + "\n\nnext\npart"), QByteArrayList({line, "next"}));
    EXPECT_EQ(s.finish(), QByteArrayList({"part"}));
    EXPECT_TRUE(s.finish().isEmpty());
}

// A million characters of junk must leave the text within its cap, and an error event that comes
// after them must still be found. A child that prints a lot before failing would otherwise lose
// its code.
TEST(EngineEvents, ErrorTextKeepsErrorEventsPastItsCap) {
    ErrorText t;
    const QString junk(1000, 'x');
    for (int i = 0; i < 1000; ++i) t.append(junk);
    EXPECT_LE(t.text().size(), ErrorText::kMaxChars);
    t.append(R"({"code":"E_SPEC","event":"error","message":"m"})");
    EXPECT_EQ(Engine::parseFailure(t.text()).code, "E_SPEC");
}

TEST(EngineFolders, WorkFolderIsMadeOnEveryCall) {
    QTemporaryDir dir;
    {
        // None of a, b and work exists yet, so the call has to make the parents as well. The guard
        // ends with this block, before the next one saves the variable.
        EnvGuard work("ZUVO_WORK_DIR", QFile::encodeName(dir.filePath("a/b/work")));
        EXPECT_EQ(Engine::workDir(), dir.filePath("a/b/work"));
        EXPECT_TRUE(QDir(dir.filePath("a/b/work")).exists());
    }
    // The guard is there to remember the old value; the variable is then removed, since this part
    // is about it being absent. Its destructor restores it all the same.
    EnvGuard work("ZUVO_WORK_DIR", "");
    qunsetenv("ZUVO_WORK_DIR");
    EnvGuard cache("XDG_CACHE_HOME", QFile::encodeName(dir.filePath("cache")));
    EXPECT_EQ(Engine::workDir(), dir.filePath("cache/ZUVO"));
    EXPECT_TRUE(QDir(dir.filePath("cache/ZUVO")).exists());
}

// Runs the real engine code against a fake child process, steered through environment variables:
// one picks how it behaves, others tell it where to record its arguments and find its data. The
// work folder also lies in the temporary folder, so tests share no files there.
class FakeEngine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        engine_ = std::make_unique<EnvGuard>("ZUVO_ENGINE_PATH", QFile::encodeName(FAKE_ENGINE));
        work_ = std::make_unique<EnvGuard>("ZUVO_WORK_DIR", QFile::encodeName(dir_.filePath("work")));
        args_ = std::make_unique<EnvGuard>("FAKE_ENGINE_ARGS", QFile::encodeName(argsFile()));
        data_ = std::make_unique<EnvGuard>("FAKE_ENGINE_DATA", QFile::encodeName(dir_.path()));
    }
    // A plain assignment would build the new guard first, which saves the old mode, and then
    // destroy the old guard, which would write the earlier environment over the new mode.
    void mode(const char* m) {
        mode_.reset(); // restores before the next one saves
        mode_ = std::make_unique<EnvGuard>("FAKE_ENGINE_MODE", m);
    }
    QString argsFile() const { return dir_.filePath("args.txt"); }
    // The arguments are read one to a line, so a path with a space stays whole. An empty list
    // means no child has recorded any.
    QStringList seenArgs() const {
        return QString::fromUtf8(bridgeFileBytes(argsFile())).split('\n', Qt::SkipEmptyParts);
    }
    RenderOptions options() const {
        RenderOptions o;
        o.outDir = dir_.filePath("out/1/p");
        return o;
    }
    // Waits in a running event loop, so that the signals and timers a test sets up still fire.
    // Options without an outDir are replaced as a whole, so a test that sets other options must
    // set outDir too.
    EngineResult<RenderOutput> render(std::shared_ptr<EngineJob> job = std::make_shared<EngineJob>(),
                                      RenderOptions o = {}) {
        if (o.outDir.isEmpty()) o = options();
        return QCoro::waitFor(Engine::run(job, {track("t0"), track("t1")}, MasterSettings{}, o));
    }
    // A failed assertion leaves only this helper, and the test itself goes on. The files go where
    // FAKE_ENGINE_DATA points.
    void writeData(const char* name, const char* text) {
        QFile f(dir_.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // Declared before the guards and so destroyed after them: the environment is restored before
    // the folder it points to is removed.
    QTemporaryDir dir_;
    std::unique_ptr<EnvGuard> engine_, work_, args_, data_, mode_;
};

// The full path of a render that succeeds: request written, arguments passed, progress reported,
// report and peaks read back, and the cache line logged.
TEST_F(FakeEngine, RenderReportsProgressAndReadsItsFiles) {
    mode("render-ok");
    writeData("report.json", R"({"interval_start":0,"interval_samples":10,"duration_seconds":0.1,
        "warnings":[],"tracks":[],"master":null,"mix_levels":{}})");
    writeData("peaks.json", R"({"bins":1,"interval_start":0,"interval_samples":10,"tracks":{},
        "mix":[[-0.5,0.5]],"muted":[]})");
    std::vector<double> progress;
    RenderOptions o = options();
    // Called while render() waits, so the vector it refers to is still there. With two tracks, the
    // "place" of the first would be 0.9 / 2 = 0.45, below the 0.625 already reached, and is
    // reported as 0.625 again.
    o.onProgress = [&](double f) { progress.push_back(f); };
    const EngineResult<RenderOutput> r = render(std::make_shared<EngineJob>(), o);
    ASSERT_TRUE(r.ok()) << r.error().text().toStdString();
    EXPECT_EQ(r.value().mix, QDir(o.outDir).filePath("mix.wav"));
    EXPECT_EQ(r.value().report.interval_samples, 10);
    EXPECT_EQ(r.value().peaks.mixPeak(), 0.5f);
    // read/resample of two tracks, then place: 0, .125, .5, .625, .625 (not .45), .95, 1
    EXPECT_EQ(progress, (std::vector<double>{0, 0.125, 0.5, 0.625, 0.625, 0.95, 1.0}));
    EXPECT_EQ(seenArgs(), Engine::renderArguments(o, QDir(Engine::workDir()).filePath("cache")));
    // The request is still in the output folder after the render, so what was written can be
    // compared with what the builder returns for the same input.
    const Json spec = parseJson(bridgeFileBytes(QDir(o.outDir).filePath("spec.json"))).value();
    EXPECT_EQ(spec, Engine::renderRequest({track("t0"), track("t1")}, MasterSettings{}, o,
                                          QDir(Engine::workDir()).filePath("cache")));
    EXPECT_TRUE(logText().contains("[cache]"));
    EXPECT_TRUE(logText().contains("curățare: {\"bytes_after\":0"));
}

TEST_F(FakeEngine, NoEngineWritesNothing) {
    // Ends the fixture's guard first; the next one then saves the state from outside the test and
    // the variable is removed, so no engine path is set at all.
    engine_.reset();
    EnvGuard none("ZUVO_ENGINE_PATH", "x");
    qunsetenv("ZUVO_ENGINE_PATH");
    const RenderOptions o = options();
    // The job here is null. The missing engine is reported before any folder is made, as the next
    // check shows.
    EXPECT_EQ(render({}, o).error(), EngineError::missing());
    EXPECT_FALSE(QDir(o.outDir).exists());
    EXPECT_EQ(QCoro::waitFor(Engine::probe("/x.wav")).error(), EngineError::missing());
    EXPECT_EQ(QCoro::waitFor(Engine::sourceWaves({}, dir_.filePath("w"))).error(), EngineError::missing());
    EXPECT_FALSE(QDir(dir_.filePath("w")).exists());
}

// A path that is set but leads nowhere is a failed start with E_UNKNOWN, not the "missing" error
// of an unset path. The local guard hides the fixture's path and gives it back when the test ends.
TEST_F(FakeEngine, EnginePathThatDoesNotExistFailsUnknown) {
    EnvGuard bad("ZUVO_ENGINE_PATH", QFile::encodeName(dir_.filePath("nowhere/zuvo-cli")));
    EXPECT_EQ(render().error(), EngineError::failed("E_UNKNOWN"));
    EXPECT_EQ(QCoro::waitFor(Engine::probe("/x.wav")).error(), EngineError::failed("E_UNKNOWN"));
}

TEST_F(FakeEngine, ErrorLineWrittenInPiecesIsFound) {
    mode("split-error");
    // The second pass leaves out the final line feed, so the error line is still incomplete when
    // the child ends and has to be taken from what remains.
    for (const bool finalLineFeed : {true, false}) {
        std::unique_ptr<EnvGuard> noLf;
        if (!finalLineFeed) noLf = std::make_unique<EnvGuard>("FAKE_NO_FINAL_LF", "1");
        EXPECT_EQ(render().error(), EngineError::failed("E_IO")) << finalLineFeed;
        EXPECT_TRUE(logText().contains("randare EȘUATĂ (ieșire 2) E_IO: fișier lipsă"));
    }
}

TEST_F(FakeEngine, AFailureKeepsWhatTheLineSaysBesideItsCode) {
    mode("track-error");
    const EngineError error = render().error();
    ErrorCause cause;
    // The track is the second one render() passes, so the id in the error line has to come through
    // unchanged.
    cause.reason = "read";
    cause.path = "/x/boom.wav";
    cause.track = "t1";
    EXPECT_EQ(error, EngineError::failed("E_IO", cause));
    EXPECT_EQ(error.token(), ErrorToken(ErrorCode::IO).withCause(cause));
}

// There is no error event to read, so the child's own output becomes the message and reaches the
// log behind E_UNKNOWN.
TEST_F(FakeEngine, CrashWithoutErrorLineIsUnknown) {
    mode("crash");
    EXPECT_EQ(render().error(), EngineError::failed("E_UNKNOWN"));
    EXPECT_TRUE(logText().contains("E_UNKNOWN: panic: model bundle broken"));
}

// A report that cannot be read is an error of kind File, not a failure code from the engine.
TEST_F(FakeEngine, MissingReportIsAFileError) {
    mode("no-report");
    EXPECT_EQ(render().error().kind(), EngineError::Kind::File);
}

TEST_F(FakeEngine, RequestThatCannotBeWrittenIsAFileErrorAndStartsNothing) {
    mode("render-ok");
    const RenderOptions o = options();
    const QString spec = QDir(o.outDir).filePath("spec.json");
    // A folder of that name cannot be opened for writing by any user, so this also holds when the
    // tests run as root.
    ASSERT_TRUE(QDir().mkpath(spec)); // a folder where the request goes
    const EngineResult<RenderOutput> r = render(std::make_shared<EngineJob>(), o);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), EngineError::Kind::File);
    EXPECT_TRUE(r.error().detail().startsWith(spec + ": ")) << r.error().text().toStdString();
    // The 2 stands for ": ", so the detail must hold at least one character of reason after the
    // path.
    EXPECT_GT(r.error().detail().size(), spec.size() + 2); // the system's reason follows
    EXPECT_TRUE(seenArgs().isEmpty());
}

// A folder of the job's own that cannot be made (here a file in the way,
// which no user passes) names the folder and the system's reason for the
// call that failed, and starts nothing.
TEST_F(FakeEngine, AFolderThatCannotBeMadeSaysTheSystemsReason) {
    mode("render-ok");
    writeData("in-the-way", "a file");
    const QString blocked = dir_.filePath("in-the-way");
    RenderOptions o = options();
    // The path leads through a plain file, for which the system answers ENOTDIR.
    o.outDir = blocked + "/1/p";
    // Both calls run here, while the list is filled; the loop afterwards looks only at their
    // results.
    const std::pair<EngineError, QString> failed[] = {
        {render(std::make_shared<EngineJob>(), o).error(), o.outDir},
        {QCoro::waitFor(Engine::sourceWaves({}, blocked + "/w")).error(), blocked + "/w"},
    };
    for (const auto& [error, folder] : failed) {
        EXPECT_EQ(error.kind(), EngineError::Kind::File);
        EXPECT_TRUE(error.detail().startsWith(folder + ": the folder cannot be made")) << error.text().toStdString();
        EXPECT_TRUE(error.detail().endsWith(": " + QString::fromLocal8Bit(std::strerror(ENOTDIR)) + ")"))
            << error.text().toStdString();
    }
    EXPECT_TRUE(seenArgs().isEmpty());
}

// A cancelled job ends as cancelled however its child leaves, even if that exits with 0 and would
// otherwise count as a success. Cancelling from the started signal makes sure that the child is
// running by then.
TEST_F(FakeEngine, CancelledRunsEndCancelled) {
    for (const char* m : {"honour-cancel", "exit0-after-cancel"}) {
        mode(m);
        auto job = std::make_shared<EngineJob>();
        QObject::connect(&job->process(), &QProcess::started, job.get(), [job] { job->cancel(); });
        EXPECT_EQ(render(job).error(), EngineError::cancelled()) << m;
        job->cancel(); // after the end: nothing but the flag
    }
}

TEST_F(FakeEngine, CancelLineIntoAClosedInputIsAbsorbed) {
    mode("closed-input");
    auto job = std::make_shared<EngineJob>();
    QObject::connect(&job->process(), &QProcess::started, job.get(),
                     [job] { QTimer::singleShot(300, job.get(), [job] { job->cancel(); }); });
    EXPECT_EQ(render(job).error(), EngineError::cancelled());
}

// The mode is one that would succeed, so a child started by mistake would show in the result and
// leave an arguments file. Cancelling twice must do no more than once.
TEST_F(FakeEngine, CancelBeforeStartStartsNothing) {
    mode("render-ok");
    auto job = std::make_shared<EngineJob>();
    job->cancel();
    job->cancel();
    EXPECT_EQ(render(job).error(), EngineError::cancelled());
    EXPECT_FALSE(QFile::exists(argsFile()));
}

TEST_F(FakeEngine, ChildIgnoringCancelIsTerminatedAfterThreeSeconds) {
    mode("ignore-cancel");
    auto job = std::make_shared<EngineJob>();
    QElapsedTimer clock;
    QObject::connect(&job->process(), &QProcess::started, job.get(), [job, &clock] {
        // The clock starts with the cancel and not with the launch, so a slow start of the child
        // does not count towards the wait.
        clock.start();
        job->cancel();
    });
    EXPECT_EQ(render(job).error(), EngineError::cancelled());
    // The 50 ms allow for a timer that fires a little early.
    EXPECT_GE(clock.elapsed(), EngineJob::kTerminateAfterMs - 50);
    EXPECT_LT(clock.elapsed(), 20000); // well before the child's own 30 s
}

// Goes through the ways a probe can answer: readable, readable among noise, unreadable, and failed
// with a code. The space in the first path shows that it arrives as one argument.
TEST_F(FakeEngine, Probe) {
    mode("probe-ok");
    const EngineResult<WavProbe> ok = QCoro::waitFor(Engine::probe("/media/a b.wav"));
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value().rate, 44100);
    EXPECT_EQ(seenArgs(), QStringList({"probe", "/media/a b.wav"}));

    mode("probe-noisy");
    const EngineResult<WavProbe> noisy = QCoro::waitFor(Engine::probe("/x.wav"));
    EXPECT_TRUE(noisy.ok());

    // An answer that cannot be read fails as E_UNKNOWN, and the log line names the file without
    // its folder.
    mode("probe-garbage");
    EXPECT_EQ(QCoro::waitFor(Engine::probe("/x/odd.wav")).error(), EngineError::failed("E_UNKNOWN"));
    EXPECT_TRUE(logText().contains("probe odd.wav: răspuns necitibil: "));

    mode("probe-fail");
    EXPECT_EQ(QCoro::waitFor(Engine::probe("/x/bad.wav")).error(), EngineError::failed("E_WAV_FORMAT"));
    EXPECT_TRUE(logText().contains("probe bad.wav EȘUAT E_WAV_FORMAT: antet stricat"));
}

// A probe whose job is cancelled ends as cancelled: before its child starts,
// starting nothing; while it runs, killing it at once where a render's child
// is asked to stop and terminated later (this one ignores both).
TEST_F(FakeEngine, CancelledProbeEndsItsChildAtOnce) {
    mode("probe-hang");
    // Cancelled before use, so the probe must return without a child; the missing arguments file
    // proves it. This has to come before the second half, whose child does start.
    auto before = std::make_shared<EngineJob>();
    before->cancel();
    EXPECT_EQ(QCoro::waitFor(Engine::probe("/x.wav", before)).error(), EngineError::cancelled());
    EXPECT_FALSE(QFile::exists(argsFile()));

    auto running = std::make_shared<EngineJob>();
    QObject::connect(&running->process(), &QProcess::started, running.get(), [job = running.get()] { job->cancel(); });
    EXPECT_EQ(QCoro::waitFor(Engine::probe("/x.wav", running)).error(), EngineError::cancelled());
    // On Unix QProcess reports a child ended by a signal as a crash, with the signal's number as
    // exit code. SIGKILL therefore tells that it was killed outright; a terminate request would
    // have left SIGTERM.
    EXPECT_EQ(running->process().exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(running->process().exitCode(), SIGKILL);
    EXPECT_TRUE(logText().contains("probe x.wav anulat"));
}

// A source wave shows the file itself, so the start goes out as 0 and the gain is left out, while
// trim and channel, which choose what is read, are kept. The track takes the pair's key "k1" as
// its id.
TEST_F(FakeEngine, SourceWaves) {
    mode("wave-ok");
    Track t = track("t0", Role::Music);
    t.startSample = 4800;
    t.gainDb = -6;
    t.trimLen = 100;
    t.channel = 1;
    const QString dir = dir_.filePath("wave/src");
    const EngineStatus waves = QCoro::waitFor(Engine::sourceWaves({{"k1", t}}, dir));
    ASSERT_TRUE(waves.ok());
    // The request is deleted once the job ends, so its content is checked through seen-spec.json
    // in the wave folder.
    EXPECT_EQ(parseJson(bridgeFileBytes(QDir(dir).filePath("seen-spec.json"))).value(),
              Json::parse(R"({"contract":"zuvo.contract/0","tracks":[{"id":"k1",
                  "path":"/media/t0.wav","role":"music","start_sample":0,"trim_len":100,
                  "channel":1}]})"));
    const QStringList args = seenArgs();
    // Stops the test here if the count is wrong, since the lines below index into the list.
    ASSERT_EQ(args.size(), 5);
    EXPECT_TRUE(args[2].startsWith(dir + "/spec-"));
    EXPECT_FALSE(QFile::exists(args[2])); // the request is removed afterwards
    EXPECT_EQ(args[4], dir);

    mode("wave-fail"); // no error line
    EXPECT_EQ(QCoro::waitFor(Engine::sourceWaves({{"k1", t}}, dir)).error(), EngineError::failed("E_UNKNOWN"));
    EXPECT_TRUE(logText().contains("sursă: ieșire 2 E_UNKNOWN: "));
}

// A probe and a wave job that fail keep what the error line says beside its
// code, as a render does; a wave job's line names the pair's key, which
// becomes the id of its track.
TEST_F(FakeEngine, ProbeAndWaveFailuresKeepTheirCause) {
    const QString dir = dir_.filePath("wave/src");
    // Keys and track ids differ on purpose: an error line about "k2" has to come back as a cause
    // naming "t1", the track behind that key.
    const std::vector<SourceWave> pairs{{"k1", track("t0")}, {"k2", track("t1")}};
    const auto cause = [](const char* reason, const QString& path, const char* trackID) {
        ErrorCause c;
        c.reason = QString::fromLatin1(reason);
        c.path = path;
        c.track = QString::fromLatin1(trackID);
        return c;
    };
    struct Case {
        const char* mode;
        // Held as a function and not as a result, because the job may run only after the loop has
        // set its mode.
        std::function<EngineError()> job;
        EngineError expected;
        const char* logged;
    };
    const auto probe = [] { return QCoro::waitFor(Engine::probe("/media/locked.wav")).error(); };
    const auto waves = [&] { return QCoro::waitFor(Engine::sourceWaves(pairs, dir)).error(); };
    const Case cases[] = {
        {"probe-fail-read", probe, EngineError::failed("E_IO", cause("read", "/media/locked.wav", "")),
         "probe locked.wav EȘUAT E_IO: Permission denied (os error 13)"},
        {"wave-fail-space", waves, EngineError::failed("E_IO", cause("no_space", dir + "/k2.zuwv", "t1")),
         "sursă: ieșire 2 E_IO: No space left on device (os error 28)"},
        {"wave-fail-read", waves, EngineError::failed("E_IO", cause("read", "/media/t1.wav", "t1")),
         "sursă: ieșire 2 E_IO: Is a directory (os error 21)"},
        {"wave-fail-unnamed", waves, EngineError::failed("E_IO", cause("read", "", "")), "sursă: ieșire 2 E_IO: m"},
    };
    for (const Case& c : cases) {
        mode(c.mode);
        EXPECT_EQ(c.job(), c.expected) << c.mode;
        EXPECT_TRUE(logText().contains(QString::fromUtf8(c.logged))) << c.mode;
    }
}

// The generations a render folder no longer needs go, but an editor's
// folder mounted at one of them (a folder of the same disk) or linked in
// one's place is never entered: the mounted one stays, the link goes. The
// log names the place kept once, however many sweeps find it.
TEST(RenderQueueSweep, OldGenerationsGoWithoutEnteringAMountPointOrALink) {
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    const QString mounted = dir.filePath("editor's mounted");
    const QString linked = dir.filePath("editor's linked");
    for (const QString& editors : {mounted, linked}) writeFile(editors + "/mix.wav", "the editor's");
    // Folder 1 gets contents of its own before the mount covers it, and number 2 is left free for
    // the link.
    for (const char* gen : {"1", "3", "4", "5"}) writeFile(out + "/" + gen + "/p/mix.wav", "ours");
    ASSERT_TRUE(QFile::link(linked, out + "/2"));
    const BoundFolder bound(mounted, out + "/1");
    // Mounting needs rights that not every machine gives, so the test is skipped there instead of
    // failing.
    if (!bound.mounted()) GTEST_SKIP() << "no folder can be mounted here";
    // The log already holds lines from other tests, so what counts below starts at this length.
    const qsizetype logged = logText().size();
    RenderQueue queue;
    queue.sweep(out, 5);
    // With 5 as the newest, numbers below 4 are due: 3 and the link 2 go, and 1 is busy and stays.
    EXPECT_EQ(entries(out), (QStringList{"1", "4", "5"}));
    for (const QString& editors : {mounted, linked}) EXPECT_EQ(readAll(editors + "/mix.wav"), "the editor's");
    // Now 4 is due as well, and 1 is tried and refused a second time. The same queue is used, as
    // it remembers which places it has told of; the count of 1 below depends on that.
    queue.sweep(out, 6);
    EXPECT_EQ(entries(out), (QStringList{"1", "5"}));
    const QString log = logText().mid(logged);
    const QString told = "generația veche " + out + "/1 rămâne neatinsă acolo unde este montat altceva";
    EXPECT_EQ(log.count(told), 1) << log.toStdString();
    EXPECT_TRUE(log.contains("ștergere " + out + "/1: ")) << log.toStdString();
}
