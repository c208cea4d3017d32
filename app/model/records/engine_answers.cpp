#include "model/records/engine_answers.h"

#include <cmath>
#include <limits>

namespace zuvo::app {

namespace {

MinMaxTable tableFromJson(const Json& v, const char* what) {
    if (!v.is_array()) throw DecodeError(std::string("\"") + what + "\": a list is expected");
    MinMaxTable table;
    table.reserve(v.size());
    for (const Json& bin : v) {
        if (!bin.is_array()) throw DecodeError(std::string("\"") + what + "\": a [min, max] list is expected");
        std::vector<float> pair;
        pair.reserve(bin.size());
        for (const Json& x : bin)
            pair.push_back(x.is_null() ? std::numeric_limits<float>::quiet_NaN()
                                       : static_cast<float>(jsonNumber(x, what)));
        table.push_back(std::move(pair));
    }
    return table;
}

template <typename T, typename Read>
std::vector<std::optional<T>> optionalList(const Json& v, const char* what, Read read) {
    return jsonList(v, what,
                    [&](const Json& e) { return e.is_null() ? std::nullopt : std::optional<T>(read(e, what)); });
}

} // namespace

float Peaks::mixPeak() const {
    float peak = 0;
    for (const std::vector<float>& bin : mix)
        for (std::size_t i = 0; i < bin.size() && i < 2; ++i)
            if (!std::isnan(bin[i])) peak = std::max(peak, std::fabs(bin[i]));
    return peak;
}

Peaks Peaks::fromJson(const Json& v) {
    const FieldReader r(v, "peaks");
    Peaks p;
    p.interval_start = r.int64("interval_start");
    p.interval_samples = r.int64("interval_samples");
    p.bins = r.integer("bins");
    (void)FieldReader(r.need("tracks"), "tracks"); // must be an object
    for (const auto& [id, table] : r.need("tracks").items())
        p.tracks[QString::fromStdString(id)] = tableFromJson(table, "tracks");
    if (const Json* muted = r.find("muted")) p.muted = jsonTextList(*muted, "muted");
    if (const Json* mix = r.find("mix")) p.mix = tableFromJson(*mix, "mix");
    return p;
}

WavProbe WavProbe::fromJson(const Json& v) {
    const FieldReader r(v, "probe");
    WavProbe w;
    w.rate = r.int64("rate");
    w.channels = r.integer("channels");
    w.frames = r.int64("frames");
    w.bits = r.integer("bits");
    w.sample_format = r.text("sample_format");
    w.names = optionalList<QString>(r.need("names"), "names", jsonText);
    w.names_source = r.optText("names_source");
    w.peak_db = optionalList<double>(r.need("peak_db"), "peak_db", jsonNumber);
    if (const Json* f = r.find("functions")) w.functions = optionalList<QString>(*f, "functions", jsonText);
    return w;
}

} // namespace zuvo::app
