#pragma once
// A non-WAV source decoded into one float WAV working copy per audio stream.

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

namespace zuvo::app {

struct DecodedStream {
    QString wav; // absolute path of the working copy
    int channels = 0;
    double rate = 0; // Hz, as the decoder reported it
    std::int64_t frames = 0;
    double startSeconds = 0; // first sample on the source's time axis
    bool operator==(const DecodedStream&) const = default;
};

struct DecodedSource {
    int v = 4;
    QString path;  // the source path as given
    QString stamp; // "?" when none was available
    std::vector<DecodedStream> streams;
    std::optional<QString> note; // a remark for the import report
    bool operator==(const DecodedSource&) const = default;
};

} // namespace zuvo::app
