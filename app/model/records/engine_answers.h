#pragma once
// The peak table of a render and the engine's description of one WAV file.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "model/records/json_fields.h"

namespace zuvo::app {

// One [min, max] pair per bin; a null the engine wrote for a value that was
// not finite reads as NaN.
using MinMaxTable = std::vector<std::vector<float>>;

struct Peaks {
    std::int64_t interval_start = 0;   // samples
    std::int64_t interval_samples = 0; // samples
    int bins = 0;
    std::map<QString, MinMaxTable> tracks;
    std::optional<QStringList> muted;
    MinMaxTable mix; // empty when the table has none

    // Largest absolute value among the first two numbers of each mix bin.
    float mixPeak() const;

    bool operator==(const Peaks&) const = default;
    static Decoded<Peaks> fromJson(const Json& v);
};

struct WavProbe {
    std::int64_t rate = 0; // Hz
    int channels = 0;
    std::int64_t frames = 0;
    int bits = 0;
    QString sample_format; // "int" or "float"
    std::vector<std::optional<QString>> names;
    std::optional<QString> names_source;        // "ixml" or "mask"
    std::vector<std::optional<double>> peak_db; // dBFS; absent for a silent channel
    std::optional<std::vector<std::optional<QString>>> functions;

    bool operator==(const WavProbe&) const = default;
    static Decoded<WavProbe> fromJson(const Json& v);
};

} // namespace zuvo::app
