#pragma once
// Remembered role mappings of multichannel file structures, carried by
// project files and kept in the role library (model/files/role_library.h).

#include <map>
#include <vector>

#include <QString>

#include "model/records/json_fields.h"
#include "model/records/record_kinds.h"

namespace zuvo::app {

struct RoleMap {
    QString signature; // structure signature, or "resolve-track-names"
    QString stem;      // file name without extension it was made from
    int channelCount = 0;
    std::map<QString, OrText<Role>> entries; // track map key → role
    QString updated;                         // ISO 8601 UTC to the second

    bool operator==(const RoleMap&) const = default;
    Json toJson() const;
    // Every key required.
    static Decoded<RoleMap> fromJson(const Json& v);
};

// A JSON array of maps.
Decoded<std::vector<RoleMap>> roleMapsFromJson(const Json& v);

} // namespace zuvo::app
