// Builds the return files of a long programme: eight Resolve tracks summed
// from twelve mono 32-bit float stems, as a send back to Resolve does after
// its render. Prints the time, the bytes written and the peak memory.
// Usage: resolve_return_bench [minutes=60] [folder=/tmp].

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "resolve/send/return_files.h"

using namespace zuvo::app;

namespace {

// Appends the bytes in the host's order. WAV fields are little-endian, so this relies on a
// little-endian machine.
void put32(QByteArray& b, std::uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); }
void put16(QByteArray& b, std::uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); }

// A mono float WAV of `frames` frames of a quiet tone, written in blocks.
bool writeStem(const QString& path, std::int64_t frames, double hz) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    const std::uint32_t data = static_cast<std::uint32_t>(frames * 4);
    QByteArray h;
    h.append("RIFF");
    // The RIFF size is the whole file less its first 8 bytes: 44 bytes of header give 36 plus the
    // data, so one second of 192000 bytes stores 192036.
    put32(h, 36 + data);
    h.append("WAVEfmt ");
    put32(h, 16);
    // Format 3 is IEEE float, followed by one channel, the rate, bytes per second, bytes per frame
    // and bits per sample. These must agree with the float samples written below.
    put16(h, 3);
    put16(h, 1);
    put32(h, 48000);
    put32(h, 48000 * 4);
    put16(h, 4);
    put16(h, 32);
    h.append("data");
    put32(h, data);
    f.write(h);
    std::vector<float> block(65536);
    const double step = 2 * M_PI * hz / 48000.0;
    // One block is reused, so memory stays flat at any length. The last may be shorter: 172800000
    // frames make 2636 full blocks and one of 47104.
    for (std::int64_t at = 0; at < frames; at += static_cast<std::int64_t>(block.size())) {
        const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(block.size()), frames - at);
        // The phase comes from the absolute position at + i, so the tone runs on without a jump
        // between blocks.
        for (std::int64_t i = 0; i < n; ++i) block[i] = static_cast<float>(0.1 * std::sin(step * double(at + i)));
        if (f.write(reinterpret_cast<const char*>(block.data()), n * 4) != n * 4) return false;
    }
    return true;
}

// The highest resident size of the process so far, a figure that never falls. The build's own use
// shows only where it exceeds the peak of writing the stems, which main prints beside it.
double peakMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0; // kilobytes on Linux
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const QString parent = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
    // Written as a negation so that NaN is refused too. At 360 minutes a stem holds 4147200000
    // bytes, which still fits the header's 32-bit sizes.
    if (!(minutes > 0) || minutes > 360) {
        std::fprintf(stderr, "minutes must be in (0, 360]\n");
        return 2;
    }
    // Deletes the folder with stems and results when main returns, on the error paths as well.
    QTemporaryDir dir(QDir(parent).filePath("resolve_return_bench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(parent));
        return 2;
    }
    const std::int64_t samples = std::llround(minutes * 60 * 48000);
    const QString stems = dir.filePath("stems");
    QDir().mkpath(stems);

    std::vector<ReturnTrack> groups;
    int stem = 0;
    for (int g = 1; g <= 8; ++g) {
        ReturnTrack t;
        t.index = g;
        t.name = QStringLiteral("Track %1").arg(g);
        // Tracks 1 to 4 take two stems and 5 to 8 one, twelve in all.
        for (int k = 0; k < (g <= 4 ? 2 : 1); ++k) {
            const QString id = QStringLiteral("s%1").arg(stem++);
            // `stem` has already moved on here, so s0 gets 220 Hz and s11 gets 1430 Hz.
            if (!writeStem(QDir(stems).filePath(id + ".wav"), samples, 110.0 * (stem + 1))) {
                std::fprintf(stderr, "cannot write the stems\n");
                return 1;
            }
            t.stemIDs << id;
        }
        groups.push_back(t);
    }
    const double stemPeak = peakMB();

    QElapsedTimer timer;
    // Started after the stems are written, so only the build is timed.
    timer.start();
    const Result<ReturnBuilt, ReturnError> result =
        ResolveReturn::build(groups, stems, samples, dir.filePath("return"), nlohmann::json::object(), 0);
    if (!result) {
        std::fprintf(stderr, "build failed: %s\n", qPrintable(result.error().text));
        return 1;
    }
    const ReturnBuilt& built = *result;
    const double seconds = timer.nsecsElapsed() / 1e9;
    // Computed from the file count, not read from disk: at 60 minutes each file counts as about
    // 1382 MB, eight as 11059 MB, in units of a million bytes.
    const double written = double(built.written) * double(56 + 8 * samples) / 1e6;
    std::printf("return of %.0f min, 8 tracks from %d mono float stems\n", minutes, stem);
    std::printf("build: %.2f s, %d files, %.0f MB written (%.0f MB/s)\n", seconds, built.written, written,
                written / seconds);
    std::printf("peak memory: %.1f MB (%.1f MB after writing the stems)\n", peakMB(), stemPeak);
    // Succeeds only when the build reports eight files, one per track.
    return built.written == 8 ? 0 : 1;
}
