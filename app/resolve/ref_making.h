#pragma once
// The two ways of making the saved Resolve reference.

#include "model/records/project_refs.h"
#include "resolve/edit_build.h"
#include "resolve/inventory.h"

namespace zuvo::app {

// The full reference of an applied edit: timeline, origin, hand-off fields
// and the six counts of the import.
ResolveRef refFromEdit(const BuiltEdit& edit);

// The reduced reference of taken track names: the timeline only.
ResolveRef refFromNames(const ResolveInventory& inv);

// b − a, held at the ends of the signed 64-bit range.
std::int64_t frameSpan(std::int64_t a, std::int64_t b);

} // namespace zuvo::app
