#pragma once
// The clean-up chain as the timeline render calls it: one run per track that
// has a chain object.

#include "core/audio.h"
#include "core/cancel.h"
#include "core/contract.h"
#include "core/error.h"
#include "core/report.h"

#include <filesystem>
#include <optional>
#include <string>

namespace zuvo::chain {

struct Processed {
    Audio audio;
    ChainReport report;
};

// Runs the chain over a copy of `audio`. Nothing (bypassed) when no stage
// runs; otherwise the processed audio and its report.
Result<std::optional<Processed>> process(const Audio& audio, const ChainSpec& spec, Role role,
                                         const std::optional<std::string>& key,
                                         const std::optional<std::string>& cache_dir, const CancelToken& cancel);

// Fingerprint of a source file for the chain cache's keys.
Result<std::string> file_hash(const std::filesystem::path& path);

} // namespace zuvo::chain
