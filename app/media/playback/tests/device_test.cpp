// The PortAudio output on a sound server of the test's own: a PulseAudio
// null sink at 48000 Hz float32, reached through ALSA's "pulse" device, and
// recorded from the sink's monitor. Skipped where PulseAudio is missing.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <vector>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "base/result.h"
#include "media/playback/null_output.h"
#include "media/playback/output_choice.h"
#include "media/playback/player.h"
#include "media/playback/player_engine.h"
#include "media/playback/portaudio_output.h"
#include "media/playback/tests/open_player.h"
#include "media/playback/tests/ramp_wav.h"

using namespace zuvo::app;

namespace {

constexpr char kSink[] = "zuvo_test";

// A PulseAudio server in a private runtime folder and home, ended by its
// process id when the test ends.
class PrivatePulse {
public:
    // Fails with the reason the server could not be started.
    Result<void, QString> start(const QTemporaryDir& dir) {
        const QString pulse = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        const QString parec = QStandardPaths::findExecutable(QStringLiteral("parec"));
        if (pulse.isEmpty() || parec.isEmpty()) {
            return QStringLiteral("pulseaudio or parec is not installed (pulseaudio pulseaudio-utils)");
        }
        const QString run = dir.filePath(QStringLiteral("run"));
        const QString home = dir.filePath(QStringLiteral("home"));
        QDir().mkpath(run);
        QDir().mkpath(home);
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The ALSA plug-in in this process and the recorder find the server
        // through these.
        qputenv("XDG_RUNTIME_DIR", run.toUtf8());
        qputenv("HOME", home.toUtf8());
        socket_ = run + QStringLiteral("/pulse/native");
        qputenv("PULSE_SERVER", ("unix:" + socket_).toUtf8());
        server_.setProgram(pulse);
        server_.setArguments({QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                              QStringLiteral("--use-pid-file=no"), QStringLiteral("--exit-idle-time=-1"),
                              QStringLiteral("-L"),
                              QStringLiteral("module-null-sink sink_name=%1 rate=48000 format=float32le "
                                             "channels=2")
                                  .arg(QLatin1String(kSink)),
                              QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix auth-anonymous=1")});
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start();
        if (!server_.waitForStarted(10000)) {
            return QStringLiteral("pulseaudio did not start: ") + server_.errorString();
        }
        const QDeadlineTimer deadline(20000);
        while (!QFileInfo::exists(socket_)) {
            if (deadline.hasExpired() || server_.state() != QProcess::Running) {
                return QStringLiteral("pulseaudio made no socket: ") + server_.readAll();
            }
            QThread::msleep(20);
        }
        return {};
    }
    ~PrivatePulse() {
        if (server_.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(server_.processId()), SIGTERM);
        if (!server_.waitForFinished(5000)) server_.kill();
        server_.waitForFinished(5000);
    }

private:
    QProcess server_;
    QString socket_;
};

// The sink's monitor as float32 stereo frames, read as they come.
class Recorder {
public:
    bool start() {
        rec_.start(QStandardPaths::findExecutable(QStringLiteral("parec")),
                   {QStringLiteral("--device=%1.monitor").arg(QLatin1String(kSink)),
                    QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                    QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=20")});
        return rec_.waitForStarted(10000);
    }
    ~Recorder() {
        if (rec_.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(rec_.processId()), SIGTERM);
        if (!rec_.waitForFinished(5000)) rec_.kill();
        rec_.waitForFinished(5000);
    }
    // Reads until `done` holds for the frames recorded, or 30 s have passed.
    template <class Done>
    bool waitFor(Done done) {
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            rec_.waitForReadyRead(50);
            bytes_ += rec_.readAllStandardOutput();
            if (done(frames())) return true;
        }
        return false;
    }
    std::vector<float> frames() const {
        std::vector<float> s(static_cast<std::size_t>(bytes_.size() / 8) * 2);
        std::memcpy(s.data(), bytes_.constData(), s.size() * sizeof(float));
        return s;
    }

private:
    QProcess rec_;
    QByteArray bytes_;
};

// The first frame that is not silent, or -1.
std::int64_t firstSound(const std::vector<float>& s, std::int64_t from = 0) {
    for (std::int64_t i = from; i < std::int64_t(s.size() / 2); ++i)
        if (s[2 * i] != 0.0f || s[2 * i + 1] != 0.0f) return i;
    return -1;
}

} // namespace

TEST(Device, SwitchOnPulseNullSinkIsSampleExactAtTheSetVolumes) {
    QTemporaryDir dir;
    PrivatePulse pulse;
    if (const auto started = pulse.start(dir); !started) GTEST_SKIP() << started.error().toStdString();

    constexpr std::int64_t kFrames = 240000; // 5 s
    const QString a = dir.filePath(QStringLiteral("a.wav"));
    const QString b = dir.filePath(QStringLiteral("b.wav"));
    ASSERT_TRUE(writeRamp(a, kFrames, 1.0f) && writeRamp(b, kFrames, -1.0f));
    // Volumes as the level match gives them: -6 dB against 0 dB.
    const float volA = 0.5011872f;
    const float volB = 1.0f;

    Recorder rec;
    ASSERT_TRUE(rec.start());
    PlayerEngine engine(std::make_unique<PortAudioOutput>(QStringLiteral("pulse")));
    auto pa = playerOf(Player::open(engine, a));
    auto pb = playerOf(Player::open(engine, b));
    ASSERT_TRUE(pa && pb);
    pa->setVolume(volA);
    pb->setVolume(volB);
    ASSERT_TRUE(pa->play()) << "PortAudio lists: " << PortAudioOutput::devices().join(", ").toStdString();

    // A for about a second of recorded sound, then B while playing.
    ASSERT_TRUE(rec.waitFor([](const std::vector<float>& s) {
        const std::int64_t first = firstSound(s);
        return first >= 0 && std::int64_t(s.size() / 2) - first > 48000;
    }));
    EXPECT_GT(engine.positionFrames(), 0);
    ASSERT_TRUE(pb->play());
    ASSERT_TRUE(rec.waitFor([](const std::vector<float>& s) {
        std::int64_t negatives = 0;
        for (std::size_t i = 0; i < s.size(); i += 2) negatives += s[i] < 0;
        return negatives > 24000;
    }));
    pb->pause();
    const std::int64_t heard = engine.positionFrames();

    const std::vector<float> s = rec.frames();
    // Every frame recorded is one of the ramp's at its volume, bit for bit.
    // Consecutive frames are consecutive ramp frames; a silent gap, where the
    // server ran dry on a busy machine, may be followed by a later frame. The
    // switch itself must fall between two consecutive frames.
    std::int64_t last = -1; // ramp frame of the previous sound frame
    bool gap = false;
    bool onB = false;
    std::int64_t framesA = 0;
    std::int64_t framesB = 0;
    int gaps = 0;
    for (std::size_t t = 0; t < s.size() / 2; ++t) {
        const float left = s[2 * t];
        if (left == 0.0f && s[2 * t + 1] == 0.0f) {
            gap = last >= 0;
            continue;
        }
        const bool b = left < 0;
        const float vol = b ? volB : volA;
        const std::int64_t frame = std::llround(std::abs(left) / vol * 131072.0f) - 1;
        ASSERT_GE(frame, 0);
        ASSERT_LT(frame, kFrames);
        const float want = (b ? -1.0f : 1.0f) * rampSample(frame) * vol;
        ASSERT_EQ(left, want) << "sample " << t;
        ASSERT_EQ(s[2 * t + 1], want) << "sample " << t;
        if (last >= 0 && (!gap || b != onB)) {
            ASSERT_EQ(frame, last + 1) << "sample " << t << (b != onB ? " at the switch" : "");
        }
        if (last >= 0 && gap) ++gaps;
        if (!b) {
            ASSERT_FALSE(onB) << "A again after B at sample " << t;
        }
        onB = b;
        (b ? framesB : framesA) += 1;
        last = frame;
        gap = false;
    }
    RecordProperty("gaps", gaps);
    EXPECT_GT(framesA, 24000);
    EXPECT_GT(framesB, 24000);
    // The pause keeps the frame being heard, within a block or two of the
    // last one recorded (the server plays out what it had taken).
    EXPECT_NEAR(double(heard), double(last + 1), 4800.0);
}

TEST(Device, MissingDeviceFailsToStartAndNothingPlays) {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.wav"));
    ASSERT_TRUE(writeRamp(a, 4800, 1.0f));
    PlayerEngine engine(std::make_unique<PortAudioOutput>(QStringLiteral("no such device")));
    auto p = playerOf(Player::open(engine, a));
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->play());
    EXPECT_FALSE(p->isPlaying());
    EXPECT_FALSE(engine.running());
    EXPECT_FALSE(p->play()); // and again, after PortAudio looked once more
}

TEST(Device, OutputIsChosenByTheEnvironment) {
    const SteadyClock clock;
    struct Case {
        const char* value; // nullptr: unset
        bool null;
        const char* device;
    };
    for (const Case& c :
         {Case{"null", true, ""}, Case{"pulse", false, "pulse"}, Case{"", false, ""}, Case{nullptr, false, ""}}) {
        if (c.value) qputenv("ZUVO_AUDIO_OUTPUT", c.value);
        else qunsetenv("ZUVO_AUDIO_OUTPUT");
        const auto out = chooseOutput(clock);
        const auto* pa = dynamic_cast<const PortAudioOutput*>(out.get());
        EXPECT_EQ(dynamic_cast<const NullOutput*>(out.get()) != nullptr, c.null) << c.value;
        if (!c.null) {
            ASSERT_TRUE(pa);
            EXPECT_EQ(pa->device(), QString::fromLatin1(c.device));
        }
    }
    qunsetenv("ZUVO_AUDIO_OUTPUT");
}
