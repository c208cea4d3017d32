/*
 * Turns a role map into a JSON object and back, and reads lists of such maps by applying the same
 * decoding to each element. toJson and fromJson must agree on key names and value kinds, or a
 * written map no longer reads back.
 */
#include "model/records/role_map.h"

namespace zuvo::app {

Json RoleMap::toJson() const {
    Json j = Json::object();
    j["signature"] = app::toJson(signature);
    j["stem"] = app::toJson(stem);
    j["channelCount"] = channelCount;
    Json e = Json::object();
    for (const auto& [key, role] : entries) e[key.toStdString()] = app::toJson(text(role));
    j["entries"] = std::move(e);
    j["updated"] = app::toJson(updated);
    return j;
}

Decoded<RoleMap> RoleMap::fromJson(const Json& v) {
    FieldReader r(v, "roleMap");
    RoleMap m;
    m.signature = r.text("signature");
    m.stem = r.text("stem");
    m.channelCount = r.integer("channelCount");
    const Json& e = r.need("entries");
    r.check(e.is_object(), "\"entries\": an object is expected");
    // The loop waits until the reader has no fault, so e is known to be an object here. A text
    // that names no role is kept as it stands by OrText.
    if (!r.failed())
        for (const auto& [key, value] : e.items())
            m.entries.insert_or_assign(QString::fromStdString(key),
                                       OrText<Role>::read(r.take(jsonText(value, "entries"))));
    m.updated = r.text("updated");
    return r.result(std::move(m));
}

Decoded<std::vector<RoleMap>> roleMapsFromJson(const Json& v) { return jsonList(v, "roleMaps", RoleMap::fromJson); }

} // namespace zuvo::app
