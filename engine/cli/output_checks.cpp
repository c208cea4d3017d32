// Refuses, before any work, the outputs of a render that could not be
// written, so that a bad option never costs the previous mix.

#include "cli/cli.h"
#include "core/fileio.h"
#include "core/peaks.h"
#include "core/wave.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>

namespace zuvo {

namespace {

namespace fs = std::filesystem;

fs::path folder_of(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

// The folder itself when it exists, else its nearest existing parent, or
// the system's number for why there is none.
struct Existing {
    fs::path path;
    int error = 0;
};

Existing nearest_existing(const fs::path& folder) {
    fs::path at = folder.empty() ? fs::path(".") : folder;
    for (;;) {
        struct stat st {};
        if (::stat(at.c_str(), &st) == 0)
            return {at, 0};
        if (errno != ENOENT)
            return {at, errno};
        fs::path parent = at.parent_path();
        if (parent.empty())
            parent = ".";
        if (parent == at)
            return {at, ENOENT};
        at = std::move(parent);
    }
}

// A folder a file is created in: an existing, writable folder.
int folder_error(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

// A folder the render makes when missing: an existing folder, or missing
// under a folder where it can be made.
int made_folder_error(const fs::path& folder) {
    const Existing existing = nearest_existing(folder);
    return existing.error ? existing.error : folder_error(existing.path);
}

// The name of a file written under a temporary name beside it: it must fit
// with the temporary name's suffix.
int name_error(const fs::path& file, const fs::path& existing_folder) {
    long most = ::pathconf(existing_folder.c_str(), _PC_NAME_MAX);
    if (most <= 0)
        most = NAME_MAX;
    const std::size_t bytes = file.filename().native().size() + kTemporarySuffixBytes;
    return bytes > static_cast<std::size_t>(most) ? ENAMETOOLONG : 0;
}

// A file that will be replaced: none, or a regular file the user may write.
std::optional<EngineError> target_error(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::nullopt;
    if (auto error = irregular_file_error(st.st_mode))
        return write_error(std::move(*error), file);
    if (::access(file.c_str(), W_OK) != 0)
        return write_error(errno, file);
    return std::nullopt;
}

// One output file in `folder`, which the render makes first when `made`.
Status check_file(const fs::path& file, const fs::path& folder, bool made) {
    if (const int err = made ? made_folder_error(folder) : folder_error(folder))
        return write_error(err, file);
    const Existing existing = nearest_existing(folder);
    if (const int err = name_error(file, existing.path))
        return write_error(err, file);
    if (auto error = target_error(file))
        return std::move(*error);
    return {};
}

Status check_per_track(const fs::path& dir, const RenderRequest& request, std::string_view extension) {
    if (const int err = made_folder_error(dir))
        return write_error(err, dir);
    for (const TrackSpec& track : request.tracks)
        if (auto checked = check_file(dir / (track.id + std::string(extension)), dir, true); !checked)
            return std::move(checked).error().of_track(track.id);
    return {};
}

} // namespace

Status check_render_outputs(const Args& args, const RenderRequest& request) {
    const auto out = arg(args, "--out");
    if (out)
        ZUVO_TRY(check_file(*out, folder_of(*out), false));
    if (auto stems = arg(args, "--stems"))
        ZUVO_TRY(check_per_track(*stems, request, ".wav"));
    if (auto peaks = arg(args, "--peaks")) {
        ZUVO_TRY(check_file(*peaks, folder_of(*peaks), false));
        if (auto bins = peaks::check_bins(bins_arg(args)); !bins) {
            EngineError error = std::move(bins).error();
            error.message = *peaks + ": " + error.message;
            return error;
        }
    }
    if (auto dir = arg(args, "--wave-dir")) {
        ZUVO_TRY(check_per_track(*dir, request, ".zuwv"));
        ZUVO_TRY(check_file(fs::path(*dir) / "index.json", *dir, true));
    }
    if (auto report = arg(args, "--report"))
        ZUVO_TRY(check_file(*report, folder_of(*report), false));
    return {};
}

} // namespace zuvo
