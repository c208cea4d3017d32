/*
 * Converts a DecodedSource to JSON bytes and back. Reading is all or nothing: each field's
 * presence and type is checked before its value is taken, and one mismatch rejects the whole
 * manifest. Version, stamp and the existence of the WAV files are left to the caller.
 */
#include "resolve/decode/decoded_manifest.h"

#include <nlohmann/json.hpp>

namespace zuvo::app {

using nlohmann::json;

QByteArray encodeDecodedSource(const DecodedSource& source) {
    json streams = json::array();
    for (const DecodedStream& s : source.streams) {
        streams.push_back({{"wav", s.wav.toStdString()},
                           {"channels", s.channels},
                           {"rate", s.rate},
                           {"frames", s.frames},
                           {"startSeconds", s.startSeconds}});
    }
    json j = {{"v", source.v},
              {"path", source.path.toStdString()},
              {"stamp", source.stamp.toStdString()},
              {"streams", std::move(streams)}};
    // The key is left out when there is no note, and the reader takes a missing key as no note.
    if (source.note) j["note"] = source.note->toStdString();
    return QByteArray::fromStdString(j.dump());
}

std::optional<DecodedSource> decodeDecodedSource(const QByteArray& bytes) {
    // With exceptions turned off, broken JSON yields a discarded value, which is no object and so
    // fails the next check.
    const json j = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!j.is_object()) return std::nullopt;
    const auto text = [](const json& o, const char* key) -> std::optional<QString> {
        const auto it = o.find(key);
        if (it == o.end() || !it->is_string()) return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    const auto v = j.find("v");
    const auto streams = j.find("streams");
    const auto path = text(j, "path");
    const auto stamp = text(j, "stamp");
    // These checks have to precede the get calls below, which throw on a value of the wrong type.
    if (v == j.end() || !v->is_number_integer() || streams == j.end() || !streams->is_array() || !path || !stamp)
        return std::nullopt;
    DecodedSource out;
    out.v = v->get<int>();
    out.path = *path;
    out.stamp = *stamp;
    // A note may be absent, but one that is not a string rejects the manifest.
    if (j.contains("note")) {
        const auto note = text(j, "note");
        if (!note) return std::nullopt;
        out.note = *note;
    }
    for (const json& s : *streams) {
        if (!s.is_object()) return std::nullopt;
        const auto wav = text(s, "wav");
        const auto channels = s.find("channels");
        const auto rate = s.find("rate");
        const auto frames = s.find("frames");
        const auto start = s.find("startSeconds");
        // Rate and start may be written as whole numbers; channels and frames must be integers. An
        // empty stream list passes here.
        if (!wav || channels == s.end() || !channels->is_number_integer() || rate == s.end() || !rate->is_number() ||
            frames == s.end() || !frames->is_number_integer() || start == s.end() || !start->is_number())
            return std::nullopt;
        out.streams.push_back(
            {*wav, channels->get<int>(), rate->get<double>(), frames->get<std::int64_t>(), start->get<double>()});
    }
    return out;
}

} // namespace zuvo::app
