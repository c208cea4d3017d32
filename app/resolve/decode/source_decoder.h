#pragma once
// Decoding a non-WAV source of a Resolve edit into one float WAV working copy
// per audio stream, described by the manifest "rs_<key>.json" in the
// working-copy folder and reused while the source is unchanged.

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include "base/result.h"
#include "resolve/decode/aac_decode.h"
#include "resolve/decoded_source.h"
#include "video/extract/extract_audio.h"

namespace zuvo::app {

// A DecodedSource or the ExtractError that stopped the decoding.
using DecodeResult = Result<DecodedSource, ExtractError>;

struct SourceDecoding {
    QString dir;                       // the working-copy folder, existing
    std::shared_ptr<ExtractFlag> flag; // the import's cancel flag
    QPointer<QObject> receiver;        // progress is called on its thread
    // The first stream of an AAC file goes through `aac`; when that fails it
    // and every other stream go through `extract`. Tests replace them.
    std::function<QCoro::Task<ExtractResult>(AacJob)> aac = decodeAac;
    std::function<QCoro::Task<ExtractResult>(ExtractJob)> extract = extractAudio;
};

// The path as the imports compare it: absolute and cleaned, links kept.
QString standardPath(const QString& path);

// 12 lower-case hexadecimal digits: the first 6 bytes of the SHA-256 of the
// standardised path, "|" and the stamp (nothing after "|" without one).
QString decodeKey(const QString& path, const std::optional<QString>& stamp);

// Reuses the manifest of the unchanged source or decodes it anew; progress
// receives 0..1 over all streams. Each stream starts where the extraction
// places it, counted from the file's first sample (stream_origin.h).
QCoro::Task<DecodeResult> decodeResolveSource(SourceDecoding how, QString path, std::function<void(double)> progress);

// The Romanian cause recorded for the clips of a source that failed.
QString causeText(const ExtractError& error);

} // namespace zuvo::app
