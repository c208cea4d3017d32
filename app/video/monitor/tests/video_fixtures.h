#pragma once
// Small videos made with the ffmpeg command line on first use, kept in one
// temporary folder for the test program's life.

#include <cmath>

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace zuvo::app::test {

inline QTemporaryDir& fixtureDir() {
    static QTemporaryDir dir;
    return dir;
}

// Runs ffmpeg with `args` (after the common ones) making `name`; its path,
// empty when ffmpeg failed.
inline QString makeVideo(const QString& name, QStringList args) {
    const QString out = fixtureDir().filePath(name);
    if (QFileInfo::exists(out)) return out;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    args.prepend("error");
    args.prepend("-v");
    args.prepend("-y");
    args << out;
    p.start("ffmpeg", args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", p.readAll().constData());
        return {};
    }
    return out;
}

// 10 s at 25 fps whose brightness is the frame number (lossless).
inline QString framesClip() {
    return makeVideo("frames.mp4",
                     {"-f", "lavfi", "-i", "color=black:s=320x240:r=25:d=10,geq=lum='mod(N\\,256)':cb=128:cr=128",
                      "-c:v", "libx264", "-qp", "0"});
}

// 1080p, two PCM audio streams, MOV.
inline QString twoStreamClip() {
    return makeVideo("two.mov", {"-f",      "lavfi",     "-i",   "color=gray:s=1920x1080:r=25:d=2",
                                 "-f",      "lavfi",     "-i",   "sine=f=440:d=2:sample_rate=48000",
                                 "-f",      "lavfi",     "-i",   "sine=f=660:d=2:sample_rate=48000",
                                 "-map",    "0",         "-map", "1",
                                 "-map",    "2",         "-c:v", "libx264",
                                 "-preset", "ultrafast", "-c:a", "pcm_s16le"});
}

// Two audio streams in MOV: 2 s of PCM, then 20 min of 8 kHz AAC, long
// enough that a cancel sent at its first progress report finds it running.
inline QString longSecondStreamClip() {
    return makeVideo("long_second.mov", {"-f",     "lavfi",     "-i",     "color=gray:s=64x64:r=25:d=2",
                                         "-f",     "lavfi",     "-i",     "sine=f=440:d=2:sample_rate=48000",
                                         "-f",     "lavfi",     "-i",     "sine=f=660:d=1200:sample_rate=8000",
                                         "-map",   "0",         "-map",   "1",
                                         "-map",   "2",         "-c:v",   "libx264",
                                         "-c:a:0", "pcm_s16le", "-c:a:1", "aac",
                                         "-b:a:1", "16k"});
}

// 720p test pattern with a moving sweep and one PCM audio stream, MOV: a
// picture that reads as one in grabs.
inline QString patternClip() {
    return makeVideo("pattern.mov", {"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=25:d=4", "-f", "lavfi", "-i",
                                     "sine=f=440:d=4:sample_rate=48000", "-c:v", "libx264", "-preset", "ultrafast",
                                     "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le"});
}

// 320 × 240 stored, shown turned by 90 degrees.
inline QString rotatedClip() {
    const QString plain =
        makeVideo("plain.mp4", {"-f", "lavfi", "-i", "color=red:s=320x240:r=25:d=1", "-c:v", "libx264"});
    return makeVideo("rotated.mp4", {"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90"});
}

inline QString audioOnlyMp4() {
    return makeVideo("sound.mp4", {"-f", "lavfi", "-i", "sine=d=1:sample_rate=48000", "-c:a", "aac"});
}

// AAC sound and a PNG cover picture.
inline QString coverArtMp4() {
    return makeVideo("cover.mp4", {"-f",
                                   "lavfi",
                                   "-i",
                                   "sine=d=1:sample_rate=48000",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "color=blue:s=64x64:d=1",
                                   "-map",
                                   "0",
                                   "-map",
                                   "1",
                                   "-frames:v",
                                   "1",
                                   "-c:a",
                                   "aac",
                                   "-c:v",
                                   "png",
                                   "-disposition:v:0",
                                   "attached_pic"});
}

inline QString ntscClip() {
    return makeVideo("ntsc.mp4", {"-f", "lavfi", "-i", "color=gray:s=320x240:r=30000/1001:d=1", "-c:v", "libx264"});
}

// PCM audio that starts 0.5 s after the picture.
inline QString lateAudioMov() {
    return makeVideo("late.mov",
                     {"-f", "lavfi", "-i", "color=gray:s=320x240:r=25:d=2", "-itsoffset", "0.5", "-f", "lavfi", "-i",
                      "sine=d=1.5:sample_rate=48000", "-c:v", "libx264", "-c:a", "pcm_s16le"});
}

// The frame number a pixel of the frames clip shows: its brightness in the
// limited range, which the conversion to RGB may round down.
inline int frameNumberOf(QRgb pixel) { return int(std::lround((qRed(pixel) + 0.5) * 219.0 / 255.0 + 16)); }

} // namespace zuvo::app::test
