/*
 * Turns two JSON answers into records: a table of [min, max] peaks and a description of one WAV
 * file. Both decoders run a FieldReader over the object, hand nested lists to the two helpers here
 * and end in result, which gives the record or the first failure. Reading goes on after a failure,
 * so a half-filled record exists only until result drops it.
 */
#include "model/records/engine_answers.h"

#include <cmath>
#include <limits>

namespace zuvo::app {

namespace {

// Inner lists keep whatever length they come with, which is why mixPeak bounds its index instead
// of counting on two numbers.
Decoded<MinMaxTable> tableFromJson(const Json& v, const char* what) {
    if (!v.is_array()) return decodeError(what, "a list is expected");
    MinMaxTable table;
    table.reserve(v.size());
    for (const Json& bin : v) {
        if (!bin.is_array()) return decodeError(what, "a [min, max] list is expected");
        std::vector<float> pair;
        pair.reserve(bin.size());
        for (const Json& x : bin) {
            if (x.is_null()) {
                pair.push_back(std::numeric_limits<float>::quiet_NaN());
                continue;
            }
            const Decoded<double> n = jsonNumber(x, what);
            if (!n) return n.error();
            pair.push_back(static_cast<float>(*n));
        }
        table.push_back(std::move(pair));
    }
    return table;
}

template <typename T>
Decoded<std::vector<std::optional<T>>> optionalList(const Json& v, const char* what,
                                                    Decoded<T> (*read)(const Json&, const char*)) {
    // Null has to be caught before read is called, since jsonText and jsonNumber refuse it. ["L",
    // null] gives a text and an absent entry, so later entries keep their positions.
    return jsonList(v, what, [&](const Json& e) -> Decoded<std::optional<T>> {
        if (e.is_null()) return std::optional<T>();
        Decoded<T> value = read(e, what);
        if (!value) return std::move(value).error();
        return std::optional<T>(std::move(value).value());
    });
}

} // namespace

// An empty or all-NaN mix gives 0; bins [-0.8, 0.5] and [NaN, 0.3] give 0.8.
float Peaks::mixPeak() const {
    float peak = 0;
    for (const std::vector<float>& bin : mix)
        for (std::size_t i = 0; i < bin.size() && i < 2; ++i)
            if (!std::isnan(bin[i])) peak = std::max(peak, std::fabs(bin[i]));
    return peak;
}

Decoded<Peaks> Peaks::fromJson(const Json& v) {
    FieldReader r(v, "peaks");
    Peaks p;
    p.interval_start = r.int64("interval_start");
    p.interval_samples = r.int64("interval_samples");
    p.bins = r.integer("bins");
    const Json& tracks = r.need("tracks");
    // A missing key arrives here as the null from need. This second fail is then ignored, so the
    // error still says that the key is missing.
    if (!tracks.is_object()) r.fail(decodeError("tracks", "an object is expected"));
    if (!r.failed())
        for (const auto& [id, table] : tracks.items())
            p.tracks[QString::fromStdString(id)] = r.take(tableFromJson(table, "tracks"));
    if (const Json* muted = r.find("muted")) p.muted = r.take(jsonTextList(*muted, "muted"));
    if (const Json* mix = r.find("mix")) p.mix = r.take(tableFromJson(*mix, "mix"));
    return r.result(std::move(p));
}

Decoded<WavProbe> WavProbe::fromJson(const Json& v) {
    FieldReader r(v, "probe");
    WavProbe w;
    w.rate = r.int64("rate");
    w.channels = r.integer("channels");
    w.frames = r.int64("frames");
    w.bits = r.integer("bits");
    w.sample_format = r.text("sample_format");
    // names and peak_db must be present, though their entries may be null; functions may be left
    // out altogether.
    w.names = r.take(optionalList<QString>(r.need("names"), "names", jsonText));
    w.names_source = r.optText("names_source");
    w.peak_db = r.take(optionalList<double>(r.need("peak_db"), "peak_db", jsonNumber));
    if (const Json* f = r.find("functions")) w.functions = r.take(optionalList<QString>(*f, "functions", jsonText));
    return r.result(std::move(w));
}

} // namespace zuvo::app
