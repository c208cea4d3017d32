#pragma once
// The role library: remembered role maps in "rolemaps.json" in the support
// folder.

#include <vector>

#include <QString>

#include "model/records/role_map.h"

namespace zuvo::app {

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
