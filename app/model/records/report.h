#pragma once
// The engine's render report as the application reads it.
//
// Fields are spelled like the engine's keys. Keys the application does not
// read are ignored. The engine writes null for a float that is not finite;
// the fields where it can do so hold that as an absent value.

#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include <QString>
#include <QStringList>

#include "model/records/json_fields.h"

namespace zuvo::app {

// One value of a stage parameter: a number, a text, a Boolean or null.
struct JSONScalar {
    std::variant<std::monostate, double, QString, bool> value;

    static JSONScalar num(double v) { return {v}; }
    static JSONScalar str(const QString& v) { return {v}; }
    static JSONScalar boolean(bool v) { return {v}; }
    static JSONScalar null() { return {}; }

    std::optional<double> asNum() const;
    bool operator==(const JSONScalar&) const = default;

    // Objects and lists become null; never fails.
    static JSONScalar fromJson(const Json& v);
};

struct Report {
    struct Levels {
        std::optional<double> integrated_lufs;  // LUFS
        std::optional<double> true_peak_dbtp;   // dBTP
        std::optional<double> sample_peak_dbfs; // dBFS
        bool operator==(const Levels&) const = default;
        static Decoded<Levels> fromJson(const Json& v);
    };

    struct Stage {
        QString name; // "clean", "highpass", "compressor", "voice_space", "peak_control"
        std::map<QString, JSONScalar> params;
        // "max_reduction_db" when it is a number.
        std::optional<double> maxReductionDb() const;
        bool operator==(const Stage&) const = default;
        static Decoded<Stage> fromJson(const Json& v);
    };

    struct Chain {
        bool bypassed = false;
        bool cache_hit = false;
        std::int64_t total_latency_samples = 0;
        std::optional<double> realtime_factor;
        std::optional<std::vector<Stage>> stages;
        bool operator==(const Chain&) const = default;
        static Decoded<Chain> fromJson(const Json& v);
    };

    struct T {
        QString id;
        std::int64_t source_rate = 0; // Hz
        std::int64_t resampled_frames = 0;
        std::optional<double> alignment_residual_samples; // absent: not finite
        std::optional<Chain> chain;
        bool operator==(const T&) const = default;
        static Decoded<T> fromJson(const Json& v);
    };

    struct Master {
        Levels before;
        Levels after;
        bool target_reached = false;
        std::optional<double> applied_gain_db;          // absent: not finite
        std::optional<double> limiter_max_reduction_db; // absent: not finite
        std::int64_t latency_samples = 0;
        std::optional<double> ducking_speech_ratio;
        std::optional<std::int64_t> ducking_segments;
        std::optional<double> ducking_min_gain_db;
        std::optional<double> balance_music_gain_db;
        std::optional<double> balance_sfx_gain_db;
        QStringList warnings;
        bool operator==(const Master&) const = default;
        static Decoded<Master> fromJson(const Json& v);
    };

    std::optional<Master> master;
    std::optional<Levels> mix_levels;
    std::int64_t interval_start = 0;   // samples
    std::int64_t interval_samples = 0; // samples
    double duration_seconds = 0;
    QStringList warnings;
    std::vector<T> tracks;

    bool operator==(const Report&) const = default;
    static Decoded<Report> fromJson(const Json& v);
};

} // namespace zuvo::app
