// The player engine on the null output, driven by a fake clock.
#include <gtest/gtest.h>

#include <cmath>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "media/playback/null_output.h"
#include "media/playback/player.h"
#include "media/playback/player_engine.h"
#include "media/playback/tests/open_player.h"
#include "media/playback/tests/wav_header.h"
#include "media/playback/wave_file.h"

using namespace zuvo::app;

namespace {

// A stereo 32-bit float WAV whose every sample on both sides is `value`.
QString writeConstant(const QTemporaryDir& dir, const QString& name, float value, qint64 frames, int rateHz = 48000) {
    // A frame takes 8 bytes, two channels of 4-byte float. The array can start uninitialized
    // because the loop fills all of its frames * 2 samples.
    QByteArray data(frames * 8, Qt::Uninitialized);
    for (qint64 i = 0; i < frames * 2; ++i) qToLittleEndian(value, data.data() + i * 4);
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(wavHeader(WavSamples::Float, 2, rateHz, 32, quint32(data.size())) + data);
    return path;
}

// A player engine on a null output paced by a fake clock.
class Rig {
public:
    Rig() {
        // The engine takes ownership of the output, so its address is kept first: the tests still
        // need it to call pump().
        auto out = std::make_unique<NullOutput>(clock);
        output = out.get();
        engine = std::make_unique<PlayerEngine>(std::move(out));
    }
    // Declared first and so destroyed last: the engine, with the output it owns, goes before the
    // clock.
    FakeClock clock;
    NullOutput* output = nullptr;
    std::unique_ptr<PlayerEngine> engine;
};

} // namespace

TEST(Player, PlaysPacedByTheClockAndStopsAtTheEnd) {
    QTemporaryDir dir;
    Rig rig;
    auto p = playerOf(Player::open(*rig.engine, writeConstant(dir, "a.wav", 0.5f, 48000)));
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->duration(), 1.0);
    // 0.25 s is frame 12000, and the 500 ms pumped below are 24000 frames more: 36000 / 48000
    // gives 0.75 s.
    ASSERT_TRUE(p->playAt(0.25));
    EXPECT_TRUE(p->isPlaying());
    rig.clock.advanceMs(500);
    EXPECT_EQ(rig.output->pump(), 24000);
    EXPECT_DOUBLE_EQ(p->currentTime(), 0.75);
    // A second asks for 48000 frames but only 12000 are left, so playing ends by itself and the
    // time stays at the file's end.
    rig.clock.advanceMs(1000);
    rig.output->pump();
    EXPECT_FALSE(p->isPlaying());
    EXPECT_DOUBLE_EQ(p->currentTime(), 1.0);
}

TEST(Player, SwitchingMixesKeepsTheFrameCounterAndVolumeActsAtOnce) {
    QTemporaryDir dir;
    Rig rig;
    auto a = playerOf(Player::open(*rig.engine, writeConstant(dir, "a.wav", 0.5f, 96000)));
    auto b = playerOf(Player::open(*rig.engine, writeConstant(dir, "b.wav", -0.25f, 96000)));
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->play());
    rig.clock.advanceMs(100);
    rig.output->pump();
    const std::int64_t before = rig.engine->positionFrames();
    EXPECT_EQ(before, 4800);
    ASSERT_TRUE(b->play()); // takes over at the next sample
    // The position belongs to the engine, not to a player: b goes on from a's frame 4800, not from
    // its own start.
    EXPECT_EQ(rig.engine->positionFrames(), before);
    EXPECT_FALSE(a->isPlaying());
    EXPECT_TRUE(b->isPlaying());
    b->setVolume(0.5f);
    EXPECT_FLOAT_EQ(b->volume(), 0.5f);
    // NaN is ignored and leaves 0.5 in place, while 3.0 below is clamped to 1.
    b->setVolume(std::nanf(""));
    EXPECT_FLOAT_EQ(b->volume(), 0.5f);
    b->setVolume(3.0f);
    EXPECT_FLOAT_EQ(b->volume(), 1.0f);
    rig.clock.advanceMs(100);
    rig.output->pump();
    EXPECT_EQ(rig.engine->positionFrames(), 9600);
    b->pause();
    EXPECT_FALSE(b->isPlaying());
    a.reset(); // a player that goes away while not heard changes nothing
    EXPECT_EQ(rig.engine->positionFrames(), 9600);
}

TEST(Player, SamplesAreReadWithTheirVolume) {
    QTemporaryDir dir;
    const WavOpening wav = WavData::open(writeConstant(dir, "a.wav", 0.5f, 10));
    ASSERT_TRUE(wav) << wav.error().toStdString();
    std::vector<float> out(2 * 16, 0.0f);
    // From frame 4 of 10 only 6 frames are left of the 16 asked for. They fill out[0] to out[11]
    // with 0.5 * 0.5 = 0.25, and out[12] keeps its zero.
    EXPECT_EQ((*wav)->addStereo(4, 16, 0.5f, out.data()), 6);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[11], 0.25f);
    EXPECT_FLOAT_EQ(out[12], 0.0f);
}

TEST(Player, RefusesWhatIsNotAPlayableWav) {
    QTemporaryDir dir;
    Rig rig;
    QFile junk(dir.filePath("junk.wav"));
    junk.open(QIODevice::WriteOnly);
    junk.write("RIFF....WAVEjunk");
    junk.close();
    // The junk has the RIFF and WAVE marks but no chunk. The last file is a sound WAV that
    // WavData::open would take at any rate, so its 44100 Hz must be refused by Player::open.
    for (const QString& path :
         {junk.fileName(), dir.filePath("absent.wav"), writeConstant(dir, "b.wav", 0.5f, 10, 44100)}) {
        const PlayerOpening opened = Player::open(*rig.engine, path);
        ASSERT_FALSE(opened) << path.toStdString();
        EXPECT_FALSE(opened.error().isEmpty()) << path.toStdString();
    }
    EXPECT_FALSE(WaveFile::open(junk.fileName()));
}
