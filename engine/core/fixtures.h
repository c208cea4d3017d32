#pragma once
// The fixture set: three short sources in three WAV layouts with single-
// sample impulses at known frames, a render request placing them on the
// timeline, a manifest of the impulses, and three tiny files of known length.

#include "core/error.h"

#include <filesystem>

namespace zuvo {

// Creates `dir` (and missing parents) and writes every fixture file into it,
// replacing files of the same names. The first failure ends it.
Status write_fixtures(const std::filesystem::path& dir);

} // namespace zuvo
