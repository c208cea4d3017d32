#include "model/files/role_library.h"

#include <algorithm>

#include <QFile>

#include "model/files/atomic_file.h"
#include "model/records/project_file.h"
#include "model/records/store.h"

namespace zuvo::app {

QString RoleLibrary::path() { return Store::supportDir() + "/rolemaps.json"; }

std::vector<RoleMap> RoleLibrary::all() {
    QFile f(path());
    if (!f.open(QIODevice::ReadOnly)) return {};
    try {
        return roleMapsFromJson(parseJson(f.readAll()));
    } catch (const DecodeError&) {
        return {};
    }
}

bool RoleLibrary::mergeInto(std::vector<RoleMap>& library, const std::vector<RoleMap>& maps) {
    bool changed = false;
    for (const RoleMap& m : maps) {
        auto it =
            std::find_if(library.begin(), library.end(), [&](const RoleMap& o) { return o.signature == m.signature; });
        if (it == library.end()) {
            library.push_back(m);
            changed = true;
        } else if (it->updated < m.updated) {
            *it = m;
            changed = true;
        }
    }
    return changed;
}

void RoleLibrary::merge(const std::vector<RoleMap>& maps) {
    if (maps.empty()) return;
    std::vector<RoleMap> library = all();
    if (!mergeInto(library, maps)) return;
    Json list = Json::array();
    for (const RoleMap& m : library) list.push_back(m.toJson());
    writeFileAtomically(FileOps::system(), path(), sortedPrettyJson(list)); // failures ignored
}

} // namespace zuvo::app
