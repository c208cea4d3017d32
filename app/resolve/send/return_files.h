#pragma once
// The files a send leaves for the ZUVO window in Resolve: one stereo 32-bit
// float WAV file per Resolve source track, summed from the engine's stems,
// and "return.json", written last.

#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/samples.h"
#include "model/records/project_refs.h"
#include "model/records/send_card.h"
#include "model/records/track.h"

namespace zuvo::app {

struct ReturnTrack {
    int index = 0; // the Resolve track index
    QString name;  // the group's name
    QStringList stemIDs;
    bool operator==(const ReturnTrack&) const = default;
};

struct ReturnGrouping {
    std::vector<ReturnTrack> groups; // by index, ascending
    int unmapped = 0;
};

// Tracks grouped by their Resolve track, in project order within a group.
ReturnGrouping groupReturnTracks(const std::vector<Track>& tracks);

// Largest frame count whose RIFF size fits in 32 bits.
inline constexpr std::int64_t kMaxReturnFrames = 536870905;

// The timeline's length in project samples (24 fps when it names no rate):
// tooLong past kMaxReturnFrames, noTracks when empty.
Result<SampleCount, SendFail> returnLength(const ResolveRef& ref);

// "2025-03-14T093000Z".
QString returnStamp(const QDateTime& utc);

// The manifest's keys known before the build.
nlohmann::json returnManifestStart(const ResolveRef& ref, std::int64_t origin, std::int64_t samples,
                                   const QString& mode, const QString& replace);

// Why return files could not be read or written: "<what> <path>", for the
// log. Its default, an empty text, is "no answer yet".
struct ReturnError {
    QString text;
    bool operator==(const ReturnError&) const = default;
};

struct ReturnWav {
    int channels = 0;
    std::int64_t frames = 0;
    std::vector<float> samples; // interleaved
};

struct ReturnBuilt {
    int written = 0;
    int silent = 0;
};

namespace ResolveReturn {

// Letters, marks, digits, "-" and "_" kept, anything else "_"; at most 40
// characters (grapheme clusters).
QString safe(const QString& name);
// "%02d_<safe name>.wav".
QString fileName(int index, const QString& name);
// The 56 bytes in front of `frames` stereo float frames.
QByteArray header(std::int64_t frames);
// Reads a 32-bit float WAV file.
Result<ReturnWav, ReturnError> read(const QString& path);
// Writes interleaved stereo samples as a return file.
Result<void, ReturnError> writeStereo(const std::vector<float>& samples, const QString& path);
// Creates `into` (which must not exist yet), writes one file per non-silent
// group from "<id>.wav" in `stems` and then "return.json". When every group
// is silent, nothing is created or written (written 0). A failure leaves no
// temporary file; the files placed before it stay.
Result<ReturnBuilt, ReturnError> build(const std::vector<ReturnTrack>& groups, const QString& stems,
                                       std::int64_t samples, const QString& into, nlohmann::json manifest,
                                       int unmapped);

} // namespace ResolveReturn

} // namespace zuvo::app
