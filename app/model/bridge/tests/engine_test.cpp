// The bridge against the real engine built in this tree (its path comes in
// ZUVO_TEST_CLI). Sub-commands the engine does not offer yet are skipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include "media/playback/tests/wav_header.h"
#include "model/bridge/engine.h"
#include "model/records/opened_tracks.h"
#include "model/records/tests/test_tracks.h"
#include "shell/core/log.h"
#include "shell/core/tests/test_files.h"

using namespace zuvo::app;

namespace {

// An unset variable gives an empty string, which SetUp() turns into a failure before the test body
// runs.
QString cli() { return qEnvironmentVariable("ZUVO_TEST_CLI"); }

// Runs the engine directly; its exit status and standard error.
std::pair<int, QString> runCli(const QStringList& args) {
    QProcess p;
    p.start(cli(), args);
    // Standard error is read after this wait, so the text holds what the engine wrote up to its
    // end.
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

// Starts the sub-command with no further arguments and looks for the engine's "not yet available"
// text in standard error. Any other complaint, such as one about missing arguments, still counts
// as offered, so the exit status is not looked at.
bool offers(const QString& subcommand) { return !runCli({subcommand}).second.contains("nu este încă disponibilă"); }

// A mono 32-bit float WAV of a quiet sine.
void writeSine(const QString& path, int rate, qint64 frames) {
    // Four bytes for each mono float frame. The bytes can start uninitialized because the loop
    // below writes every one of them.
    QByteArray data(frames * 4, Qt::Uninitialized);
    // WAV samples are little-endian, so each float is converted whatever the byte order of the
    // host. Frame i lands at byte 4 * i: frame 10 at byte 40.
    for (qint64 i = 0; i < frames; ++i)
        qToLittleEndian(float(0.25 * std::sin(2 * M_PI * 440.0 * double(i) / rate)), data.data() + i * 4);
    QFile f(path);
    // A failed ASSERT returns from the function it stands in without a value, so this helper has
    // to return void.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(wavHeader(WavSamples::Float, 1, rate, 32, quint32(data.size())) + data);
}

// Gives each test an empty temporary folder and points the app at the engine under test and at a
// work folder inside it, both through environment variables. The tests then call Engine as the app
// does, and use runCli() only where they need the engine's raw output.
class RealEngine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(cli().isEmpty()) << "ZUVO_TEST_CLI is not set";
        ASSERT_TRUE(dir_.isValid());
        qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(cli()));
        qputenv("ZUVO_WORK_DIR", QFile::encodeName(dir_.filePath("work")));
    }
    // The variables belong to the whole process, so they would otherwise carry over into later
    // tests of the same binary.
    void TearDown() override {
        qunsetenv("ZUVO_ENGINE_PATH");
        qunsetenv("ZUVO_WORK_DIR");
    }
    // The engine's fixture files, or a skip while it cannot write them.
    QString fixtures() {
        const QString d = dir_.filePath("fixtures");
        // An empty string stands for a failed write. The tests check for it with ASSERT_FALSE
        // before they build tracks from the folder.
        return writeFixtures(cli(), d) == 0 ? d : QString();
    }

    // googletest makes a new fixture object for each test, so output names need to be distinct
    // only within one test. The folder is deleted with the object.
    QTemporaryDir dir_;
};

} // namespace

TEST_F(RealEngine, RenderReportsProgressInOrderAndReturnsTheReportFile) {
    if (!offers("render") || !offers("fixtures")) GTEST_SKIP() << "the engine has no render or fixtures yet";
    const QString d = fixtures();
    ASSERT_FALSE(d.isEmpty());
    std::vector<double> progress;
    std::vector<PlannedWork> planned;
    RenderOptions o;
    o.outDir = dir_.filePath("out/1/p");
    o.stemsDir = dir_.filePath("stems");
    o.onProgress = [&](double f) { progress.push_back(f); };
    // Asks for the original's figure in the plan as well, which is why `original` must be set
    // further down.
    o.planOriginal = true;
    o.onPlanned = [&](const PlannedWork& w) { planned.push_back(w); };
    const EngineResult<RenderOutput> r =
        QCoro::waitFor(Engine::run(std::make_shared<EngineJob>(), fixtureTracks(d), MasterSettings{}, o));

    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), 1.0);
    // Equal neighbours pass and a step back fails. With the two checks above, progress has to run
    // from 0 to 1.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // ASSERT rather than EXPECT, because the next lines index the vector.
    ASSERT_EQ(planned.size(), 1u) << "told once, with the original's render";
    EXPECT_GT(planned[0].seconds, 0.0);
    ASSERT_TRUE(planned[0].original);
    EXPECT_GT(*planned[0].original, 0.0);

    const QDir out(o.outDir);
    // Read before the result is checked, so even a run that fails for want of peaks.json must have
    // left a report that decodes.
    const Report fromFile = decodeJson<Report>(readAll(out.filePath("report.json"))).value();
    // Both conditions are needed to skip: a run that fails although peaks.json is there goes on to
    // the ASSERT below and fails the test.
    if (!r.ok() && !out.exists("peaks.json")) GTEST_SKIP() << "the engine writes no peak table yet";
    ASSERT_TRUE(r.ok()) << r.error().text().toStdString();
    EXPECT_EQ(r.value().report, fromFile);
    EXPECT_EQ(r.value().report.interval_start, -4800); // the union starts with the effects
    ASSERT_EQ(r.value().report.tracks.size(), 3u);
    EXPECT_EQ(r.value().report.tracks[1].source_rate, 96000);
    // Default master settings leave this section out of the report; MasterBusReportDecodes covers
    // the case where it is present.
    EXPECT_FALSE(r.value().report.master);
    EXPECT_EQ(r.value().peaks.bins, 1600);
    EXPECT_EQ(r.value().peaks.interval_samples, r.value().report.interval_samples);
    EXPECT_GT(r.value().peaks.mixPeak(), 0.5f);
    EXPECT_TRUE(QFile::exists(r.value().mix));
    EXPECT_TRUE(QFile::exists(QDir(*o.stemsDir).filePath("music.wav")));
}

TEST_F(RealEngine, MasterBusReportDecodes) {
    if (!offers("render") || !offers("fixtures")) GTEST_SKIP() << "the engine has no render or fixtures yet";
    const QString d = fixtures();
    ASSERT_FALSE(d.isEmpty());
    RenderOptions o;
    o.outDir = dir_.filePath("out/4/p");
    // The preset is picked by its position, so reordering MixPreset::all() changes what this test
    // renders.
    const MasterSettings film = MixPreset::all()[2].settings;
    const EngineResult<RenderOutput> r =
        QCoro::waitFor(Engine::run(std::make_shared<EngineJob>(), fixtureTracks(d), film, o));
    ASSERT_TRUE(r.ok()) << r.error().text().toStdString();
    ASSERT_TRUE(r.value().report.master);
    EXPECT_EQ(r.value().report.master->latency_samples, 72); // the limiter ran
    EXPECT_EQ(r.value().report, decodeJson<Report>(readAll(QDir(o.outDir).filePath("report.json"))).value());
}

TEST_F(RealEngine, ProcessedTrackReportsItsChain) {
    if (!offers("render") || !offers("fixtures")) GTEST_SKIP() << "the engine has no render or fixtures yet";
    const QString d = fixtures();
    ASSERT_FALSE(d.isEmpty());
    std::vector<Track> tracks = fixtureTracks(d);
    tracks[0].proc = ProcSpec::startingSet(Role::Dialogue, ProcSpec{}); // high-pass, compressor, peak
    RenderOptions o;
    o.outDir = dir_.filePath("out/5/p");
    const EngineResult<RenderOutput> r =
        QCoro::waitFor(Engine::run(std::make_shared<EngineJob>(), tracks, MasterSettings{}, o));
    // The code alone does not tell what is unsupported, so the log must also name the clean-up
    // chain. E_UNSUPPORTED for another reason still fails the test.
    if (!r.ok() && r.error() == EngineError::failed("E_UNSUPPORTED") &&
        QString::fromUtf8(readAll(Log::url())).contains("lanțul de curățare nu este disponibil"))
        GTEST_SKIP() << "the engine has no clean-up chain yet";
    ASSERT_TRUE(r.ok()) << r.error().text().toStdString();
    const std::optional<Report::Chain>& chain = r.value().report.tracks[0].chain;
    // Two optionals are opened here: the track may have no chain, and a chain may have no stages.
    ASSERT_TRUE(chain && chain->stages);
    QStringList names;
    for (const Report::Stage& stage : *chain->stages) names << stage.name;
    // The comparison covers order as well as names, so the stages must be reported in this
    // sequence.
    EXPECT_EQ(names, QStringList({"highpass", "compressor", "peak_control"}));
    EXPECT_FALSE(r.value().report.tracks[1].chain); // music sends no chain
    EXPECT_EQ(r.value().report, decodeJson<Report>(readAll(QDir(o.outDir).filePath("report.json"))).value());
}

TEST_F(RealEngine, FailedRenderCarriesTheEngineCode) {
    if (!offers("render")) GTEST_SKIP() << "the engine has no render yet";
    RenderOptions o;
    o.outDir = dir_.filePath("out/2/p");
    // No file is ever written at this path, so the track is well formed and only reading it can
    // fail.
    const auto missing = track("gone", dir_.filePath("gone.wav"), Role::Dialogue, 0);
    ErrorCause unread; // and which file of which track could not be read
    unread.reason = "read";
    unread.path = dir_.filePath("gone.wav");
    unread.track = "gone";
    EXPECT_EQ(QCoro::waitFor(Engine::run(std::make_shared<EngineJob>(), {missing}, MasterSettings{}, o)).error(),
              EngineError::failed("E_IO", unread));
    // An empty track list is refused as a bad request, with a code of its own and no file to name
    // in a cause.
    EXPECT_EQ(QCoro::waitFor(Engine::run(std::make_shared<EngineJob>(), {}, MasterSettings{}, o)).error(),
              EngineError::failed("E_SPEC"));
}

// Values the engine refuses, each with its exit status and error line; the
// same tracks, once refused or mapped where they enter the app, render.
TEST_F(RealEngine, ValuesTheEngineRefusesNeverReachItFromTheApp) {
    if (!offers("render") || !offers("fixtures")) GTEST_SKIP() << "the engine has no render or fixtures yet";
    const QString d = fixtures();
    ASSERT_FALSE(d.isEmpty());
    // One bad value, tried along two routes: `sent` writes it straight into the request JSON, past
    // the app's checks, and `opened` puts it into a Track that passes through checkOpenedTracks()
    // first.
    struct Case {
        const char* name;
        std::function<void(Json&)> sent;    // the value as the app used to send it
        std::function<void(Track&)> opened; // the same value in an opened track; none: refused at import
        // A part of the expected error message, searched for and not compared whole.
        const char* message;
    };
    // In the last case, 1e12 frames of 1920 samples each make 1920000000000000, which still fits a
    // signed 64-bit integer. The engine therefore sees an integer and refuses it for its sign.
    const Case cases[] = {
        {"role voice", [](Json& j) { j["role"] = "voice"; }, [](Track& t) { t.role = OrText<Role>::read("voice"); },
         "unknown variant `voice`, expected one of `dialogue`, `music`, `sfx`, `unassigned`"},
        {"clean medium",
         [](Json& j) {
             j["chain"] = Json{{"enabled", true}, {"clean", "medium"}};
         },
         [](Track& t) { t.clean = OrText<CleanMode>::read("medium"); },
         "unknown variant `medium`, expected one of `off`, `gentle`, `firm`, `custom`"},
        {"trimStart -100", [](Json& j) { j["trim_start"] = -100; }, [](Track& t) { t.trimStart = -100; },
         "invalid value: integer `-100`, expected an unsigned 64-bit integer"},
        {"channel -1", [](Json& j) { j["channel"] = -1; }, [](Track& t) { t.channel = -1; },
         "invalid value: integer `-1`, expected an unsigned 32-bit integer"},
        {"a hand-off left_offset of -1e12 frames", [](Json& j) { j["trim_start"] = -1920000000000000; }, nullptr,
         "invalid value: integer `-1920000000000000`, expected an unsigned 64-bit integer"},
    };
    // Numbers a case's spec file and output folder alike; it moves on where the folder name is
    // built.
    int n = 0;
    for (const Case& c : cases) {
        const Track sfx = track("sfx", d + "/sfx_48k_mono_pcm16.wav", Role::Sfx, 0);
        // Starts from a request the app builds for one good track, so the value that `sent` puts
        // in is the only thing the engine can object to.
        Json request = Engine::renderRequest({sfx}, MasterSettings{}, RenderOptions{}, dir_.filePath("cache"));
        c.sent(request["tracks"][0]);
        const QString spec = dir_.filePath(QString("refused%1.json").arg(n));
        writeFile(spec, QByteArray::fromStdString(request.dump()));
        const auto [status, err] = runCli({"render", "--spec", spec, "--out", dir_.filePath("refused.wav")});
        EXPECT_EQ(status, 2) << c.name;
        // The error event is taken from the last line. Without trimmed(), a closing newline would
        // make the last piece of the split empty.
        const Json line = Json::parse(err.trimmed().split('\n').constLast().toStdString(), nullptr, false);
        EXPECT_EQ(line.value("code", ""), "E_SPEC") << c.name;
        EXPECT_EQ(line.value("event", ""), "error") << c.name;
        EXPECT_NE(line.value("message", "").find(c.message), std::string::npos) << c.name << ": " << err.toStdString();
        if (!c.opened) continue;

        Track t = sfx;
        // The bad value goes into a copy of the good track, and checkOpenedTracks() has to turn it
        // into something the engine accepts.
        c.opened(t);
        RenderOptions o;
        o.outDir = dir_.filePath(QString("out/refused%1/p").arg(n++));
        const auto rendered = QCoro::waitFor(
            Engine::run(std::make_shared<EngineJob>(), checkOpenedTracks({t}).tracks, MasterSettings{}, o));
        EXPECT_TRUE(rendered.ok()) << c.name;
    }
}

TEST_F(RealEngine, CancelledRenderEndsWithStatus130) {
    if (!offers("render")) GTEST_SKIP() << "the engine has no render yet";
    std::vector<Track> tracks;
    // Four one-minute files of 2,646,000 frames each give the engine enough to do that the cancel
    // arrives while it is still rendering.
    for (int i = 0; i < 4; ++i) {
        const QString path = dir_.filePath(QString("long%1.wav").arg(i));
        writeSine(path, 44100, 44100 * 60);
        tracks.push_back(track(QString("t%1").arg(i), path, Role::Music, i * 48000));
    }
    auto job = std::make_shared<EngineJob>();
    RenderOptions o;
    o.outDir = dir_.filePath("out/3/p");
    // The job is created before the options so that this callback can hold it. The first progress
    // report already cancels, which means the engine is running by then.
    o.onProgress = [job](double) { job->cancel(); };
    const EngineResult<RenderOutput> r = QCoro::waitFor(Engine::run(job, tracks, MasterSettings{}, o));
    EXPECT_EQ(r.error(), EngineError::cancelled());
    // The result says only that the run was cancelled. The log line shows that a real process,
    // with a pid other than 0, ended with this status.
    EXPECT_TRUE(
        QString::fromUtf8(readAll(Log::url())).contains(QRegularExpression("încheiat pid [1-9][0-9]* stare 130")));
    EXPECT_FALSE(QFile::exists(QDir(o.outDir).filePath("mix.wav")));
}

TEST_F(RealEngine, ProbeDescribesAFixture) {
    if (!offers("probe") || !offers("fixtures")) GTEST_SKIP() << "the engine has no probe or fixtures yet";
    const QString d = fixtures();
    ASSERT_FALSE(d.isEmpty());
    const EngineResult<WavProbe> p = QCoro::waitFor(Engine::probe(d + "/music_96k_stereo_f32.wav"));
    ASSERT_TRUE(p.ok()) << p.error().text().toStdString();
    EXPECT_EQ(p.value().rate, 96000);
    EXPECT_EQ(p.value().channels, 2);
    // Two seconds at 96000 frames a second; the count is per channel, not the total over both.
    EXPECT_EQ(p.value().frames, 192000);
    EXPECT_EQ(p.value().bits, 32);
    EXPECT_EQ(p.value().sample_format, "float");
    ASSERT_EQ(p.value().peak_db.size(), 2u);
    // A peak of 0.8 of full scale is 20 * log10(0.8), about -1.938 dB.
    EXPECT_NEAR(p.value().peak_db[0].value(), 20 * std::log10(0.8), 1e-4);
    EXPECT_EQ(QCoro::waitFor(Engine::probe(dir_.filePath("none.wav"))).error(), EngineError::failed("E_IO"));
}

TEST_F(RealEngine, SourceWavesWriteOneFilePerKey) {
    if (!offers("wave") || !offers("fixtures")) GTEST_SKIP() << "the engine has no wave or fixtures yet";
    const QString d = fixtures();
    ASSERT_FALSE(d.isEmpty());
    const std::vector<Track> t = fixtureTracks(d);
    const QString out = dir_.filePath("work/wave/src");
    // The key given with each track becomes the name of its wave file and its entry in index.json.
    const EngineStatus s = QCoro::waitFor(Engine::sourceWaves({{"k-dialog", t[0]}, {"k-music", t[1]}}, out));
    ASSERT_TRUE(s.ok()) << s.error().text().toStdString();
    EXPECT_TRUE(QFile::exists(out + "/k-dialog.zuwv"));
    EXPECT_TRUE(QFile::exists(out + "/k-music.zuwv"));
    const Json index = parseJson(readAll(out + "/index.json")).value();
    EXPECT_EQ(index["kind"], "source");
    EXPECT_TRUE(index["tracks"].contains("k-music"));
    // No request file may stay behind in the folder once the waves are written.
    EXPECT_EQ(QDir(out).entryList({"spec-*.json"}, QDir::Files).size(), 0);
}
