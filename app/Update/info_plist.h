// Reading the text values of a property-list dictionary (XML or binary).
#pragma once

#include <QString>

#include <map>
#include <optional>

namespace zuvo::app {

// The top-level dictionary's string values by key (other values left out),
// or nothing when the file cannot be read or is not a dictionary.
std::optional<std::map<QString, QString>> readPlistStrings(const QString& path);

} // namespace zuvo::app
