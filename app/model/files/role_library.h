#pragma once
// The role library: remembered role maps in "rolemaps.json" in the support
// folder.

#include <map>
#include <optional>
#include <vector>

#include <QString>

#include "model/records/role_map.h"

namespace zuvo::app {

struct WavProbe;

// The library file; every call reads it afresh. Writes replace the file
// atomically; a file that is not a JSON array is first moved aside to
// "rolemaps.json.bad". Write failures are logged and otherwise ignored.
class RoleLibrary {
public:
    static constexpr const char* kResolveSignature = "resolve-track-names";

    // "rolemaps.json" in the support folder.
    static QString path();
    // The maps of the file that decode, one by one; a bad one is skipped
    // with a log line. Empty when the file is missing or not an array.
    static std::vector<RoleMap> all();
    // Appends maps of new signatures and replaces those whose stored
    // "updated" is older; writes the file only when something changed.
    // Maps whose "updated" is not YYYY-MM-DDTHH:MM:SSZ are dropped, and so
    // are entries whose role is not one of the four roles.
    static void merge(const std::vector<RoleMap>& maps);
    // The merge of `maps` into `library`; true when it changed.
    static bool mergeInto(std::vector<RoleMap>& library, const std::vector<RoleMap>& maps);
    // Records one entry: a new map for a new signature, else the entry set
    // on the existing map (its stem and count kept); "updated" is now.
    static void remember(const QString& sig, const QString& stem, int count, const QString& key, Role role);
    // Removes the maps of one signature (writes also when none was there).
    static void forget(const QString& sig);
    // The remembered role of a Resolve track name (trimmed, lower-cased).
    static std::optional<OrText<Role>> resolveRole(const QString& trackName);
    // The structure signature of a file: the first 10 bytes of SHA-256 of
    // "n=<count>|name~function|…|p=l-r,…" as 20 lower-case hex digits.
    static QString signature(const WavProbe& probe, const std::map<int, int>& pairs);

    // "updated" for now: UTC to the second, "Z" form.
    static QString now();
};

} // namespace zuvo::app
