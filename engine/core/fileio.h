#pragma once
// Whole-file reads and writes with engine errors ("E_IO" with the system's
// text). A write creates or replaces the file in place.

#include "core/error.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace zuvo {

Result<std::string> read_text_file(const std::filesystem::path& path);
Status write_text_file(const std::filesystem::path& path, std::string_view text);
// Creates the folder and any missing parents; an existing folder is fine.
Status create_folders(const std::filesystem::path& dir);

} // namespace zuvo
