/*
 * Converts role maps to and from JSON and keeps them as one array in a file. merge() reads the
 * stored maps with all(), folds the new ones in through mergeInto(), and writes the whole array
 * back only if something changed. Nothing is cached between calls, so the file is the only state
 * they share.
 */
#include "model/role_library.h"

#include <QFile>

#include "model/atomic_file.h"
#include "model/project_file.h"
#include "model/project_model.h"

namespace zuvo::app {

Json RoleMap::toJson() const {
    Json j = Json::object();
    j["signature"] = app::toJson(signature);
    j["stem"] = app::toJson(stem);
    j["channelCount"] = channelCount;
    Json e = Json::object();
    for (const auto& [key, role] : entries)
        e[key.toStdString()] = app::toJson(role);
    j["entries"] = std::move(e);
    j["updated"] = app::toJson(updated);
    return j;
}

RoleMap RoleMap::fromJson(const Json& v) {
    const FieldReader r(v, "roleMap");
    RoleMap m;
    m.signature = r.text("signature");
    m.stem = r.text("stem");
    m.channelCount = r.integer("channelCount");
    // A missing key or a role of the wrong type throws, so a caller never receives a half-filled
    // map.
    const Json& e = r.need("entries");
    if (!e.is_object())
        throw DecodeError("\"entries\": an object is expected");
    for (const auto& [key, role] : e.items())
        m.entries[QString::fromStdString(key)] = jsonText(role, "entries");
    m.updated = r.text("updated");
    return m;
}

std::vector<RoleMap> roleMapsFromJson(const Json& v) { return jsonList(v, "roleMaps", RoleMap::fromJson); }

QString RoleLibrary::path() { return Store::supportDir() + "/rolemaps.json"; }

std::vector<RoleMap> RoleLibrary::all() {
    QFile f(path());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    try {
        return roleMapsFromJson(parseJson(f.readAll()));
    } catch (const DecodeError&) {
        return {};
    }
}

bool RoleLibrary::mergeInto(std::vector<RoleMap>& library, const std::vector<RoleMap>& maps) {
    bool changed = false;
    for (const RoleMap& m : maps) {
        // Searches the growing library, so two new maps of one signature also meet here and the
        // later "updated" stays.
        auto it = std::find_if(library.begin(), library.end(),
                               [&](const RoleMap& o) { return o.signature == m.signature; });
        if (it == library.end()) {
            library.push_back(m);
            // Dates are compared as text, which works for ISO 8601 in one fixed form: "2024-01-09"
            // sorts before "2024-01-10". Equal dates keep the stored map.
            changed = true;
        } else if (it->updated < m.updated) {
            *it = m;
            changed = true;
        }
    }
    return changed;
}

void RoleLibrary::merge(const std::vector<RoleMap>& maps) {
    if (maps.empty())
        return;
    std::vector<RoleMap> library = all();
    if (!mergeInto(library, maps))
        return;
    Json list = Json::array();
    for (const RoleMap& m : library)
        list.push_back(m.toJson());
    writeFileAtomically(FileOps::system(), path(), sortedPrettyJson(list)); // failures ignored
}

} // namespace zuvo::app
