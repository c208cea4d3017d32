#pragma once
// A file identity (file_ops.h) as the records of the support folder keep
// it: the export journal, the temporaries' records and the render folders'
// marks.

#include <optional>

#include "model/records/json_fields.h"
#include "shell/core/file_ops.h"

namespace zuvo::app {

Json identityJson(const FileIdentity& id);
// The identity in `j`, none when `j` is missing or null. An identity
// without its device or change time (as an earlier version wrote them)
// fails `outer`.
std::optional<FileIdentity> readIdentity(FieldReader& outer, const Json* j);

} // namespace zuvo::app
