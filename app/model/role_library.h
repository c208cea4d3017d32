#pragma once
// Remembered role mappings of multichannel file structures, kept in
// "rolemaps.json" in the support folder and carried by project files.

#include <map>
#include <vector>

#include <QString>

#include "model/json_fields.h"

namespace zuvo::app {

struct RoleMap {
    QString signature;                  // structure signature, or "resolve-track-names"
    QString stem;                       // file name without extension it was made from
    int channelCount = 0;
    std::map<QString, QString> entries; // track map key → role
    QString updated;                    // ISO 8601 UTC to the second

    bool operator==(const RoleMap&) const = default;
    Json toJson() const;
    // Every key required; throws DecodeError.
    static RoleMap fromJson(const Json& v);
};

// A JSON array of maps; throws DecodeError.
std::vector<RoleMap> roleMapsFromJson(const Json& v);

// The library file; every call reads it afresh.
class RoleLibrary {
public:
    // "rolemaps.json" in the support folder.
    static QString path();
    // The maps of the file; empty when it is missing or does not decode.
    static std::vector<RoleMap> all();
    // Appends maps of new signatures and replaces those whose stored
    // "updated" is older; writes the file only when something changed.
    static void merge(const std::vector<RoleMap>& maps);
    // The merge of `maps` into `library`; true when it changed.
    static bool mergeInto(std::vector<RoleMap>& library, const std::vector<RoleMap>& maps);
};

} // namespace zuvo::app
