#pragma once
// Roles proposed from track names: the leading letters of a name ("DX",
// "MX", "FX", "SFX", "STFX") looked up in a table that the editor may extend
// with "nameconventions.json" in the support folder (read at every call).

#include <map>
#include <optional>

#include <QString>

#include "model/records/record_kinds.h"

namespace zuvo::app {

struct NameConvention {
    // Upper-case prefix → role (dialogue, music or sfx). The file's
    // entries replace built-in ones; a file that is not an object of texts
    // is ignored as a whole; other roles are skipped. Of two keys that
    // differ only in case, the later one in the file wins.
    static std::map<QString, Role> table();
    static std::map<QString, Role> table(const QString& file);
    // The role of a name's leading run of letters (trimmed of spaces and
    // tabs, upper-cased), or nothing.
    static std::optional<Role> role(const QString& name);
    static QString prefix(const QString& name);
    // "nameconventions.json" in the support folder.
    static QString path();
};

} // namespace zuvo::app
