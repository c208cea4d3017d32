// From an edit to the new mix being playable, through the project model and
// the zuvo-cli built in this tree: a master-bus edit of a project of six
// 10-minute tracks (two processed dialogue tracks), once with the chain
// cache emptied before the edit and once with it warm; then the same project
// with the neural clean-up on both dialogue tracks. Prints seconds.
//
//   model_render_bench [minutes=10] [folder=/tmp]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <qcoro/qcorotask.h>

#include "media/playback/player.h"
#include "media/playback/tests/wav_header.h"
#include "model/project_model.h"
#include "shell/base/settings.h"

using namespace zuvo::app;

namespace {

// A mono 16-bit WAV: a tone with a slow level drift and a little noise.
bool writeTrack(const QString& path, qint64 frames, int seed) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(wavHeader(WavSamples::Pcm, 1, 48000, 16, quint32(frames * 2)));
    QByteArray block(48000 * 2, Qt::Uninitialized);
    std::uint32_t noise = 12345u + seed;
    const double hz = 110.0 * (seed + 1);
    for (qint64 at = 0; at < frames; at += 48000) {
        const qint64 n = std::min<qint64>(48000, frames - at);
        for (qint64 i = 0; i < n; ++i) {
            const double t = double(at + i) / 48000;
            noise = noise * 1664525u + 1013904223u;
            const double v = (0.2 + 0.1 * std::sin(t * 0.3 + seed)) * std::sin(2 * M_PI * hz * t) +
                             0.01 * (double(noise >> 8) / double(1 << 24) - 0.5);
            qToLittleEndian(qint16(std::lround(v * 32767)), block.data() + i * 2);
        }
        f.write(block.constData(), n * 2);
    }
    return true;
}

// Seconds from a master edit until the render it asked for has ended.
double settleSeconds(ProjectModel& model, const MasterSettings& m) {
    const auto start = std::chrono::steady_clock::now();
    model.setMaster(m);
    QCoreApplication::processEvents(); // the render the edit asked for
    QCoro::waitFor(model.settled());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double timeEdit(ProjectModel& model, int depthDb) {
    MasterSettings m = model.master();
    m.depth = depthDb;
    const double s = settleSeconds(model, m);
    if (!model.player() || model.error()) {
        std::fprintf(stderr, "render failed: %s\n", qPrintable(model.error().value_or("no player")));
        std::exit(1);
    }
    return s;
}

// Builds the project in `folder` and prints its first render and the edit
// with a cold and a warm chain cache.
bool measure(const QString& folder, int minutes, bool neural) {
    QDir().mkpath(folder);
    qputenv("ZUVO_WORK_DIR", QFile::encodeName(QDir(folder).filePath("work")));
    const qint64 frames = qint64(minutes) * 60 * 48000;
    const char* roles[] = {"dialogue", "dialogue", "music", "music", "sfx", "sfx"};
    std::vector<Track> tracks;
    for (int i = 0; i < 6; ++i) {
        Track t;
        t.id = QString("t%1").arg(i);
        t.url = QUrl::fromLocalFile(QDir(folder).filePath(t.id + ".wav"));
        t.role = roles[i];
        if (!writeTrack(t.url.toLocalFile(), frames, i)) return false;
        if (i < 2) {
            ProcSpec p;
            p.hpOn = p.compOn = p.peakOn = true;
            p.noiseOn = neural;
            t.proc = p;
        }
        tracks.push_back(t);
    }

    Settings settings(QDir(folder).filePath("settings.json"));
    ProjectModel model(false, settings);
    model.replaceTracks(tracks);
    MasterSettings m = model.master();
    m.on = true;
    std::printf("project: 6 tracks x %d min, dialogue chains %s; first render with the original mix: %.2f s\n", minutes,
                neural ? "with the neural clean-up" : "without the neural clean-up", settleSeconds(model, m));

    QDir(QDir(folder).filePath("work/cache")).removeRecursively();
    const double cold = timeEdit(model, -10);
    const double warm = timeEdit(model, -11);
    std::printf("edit to playable mix, chain cache cold: %.2f s\n", cold);
    std::printf("edit to playable mix, chain cache warm: %.2f s\n", warm);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
    QTemporaryDir dir(QDir(argc > 2 ? argv[2] : "/tmp").filePath("model_bench_XXXXXX"));
    if (!dir.isValid()) return 1;
    qputenv("ZUVO_LOG_FILE", QFile::encodeName(dir.filePath("ZUVO.log")));
    if (qEnvironmentVariableIsEmpty("ZUVO_ENGINE_PATH")) qputenv("ZUVO_ENGINE_PATH", ZUVO_CLI_PATH);

    if (!measure(dir.filePath("plain"), minutes, false)) return 1;
    QDir(dir.filePath("plain")).removeRecursively();
    if (!measure(dir.filePath("neural"), minutes, true)) return 1;
    return 0;
}
