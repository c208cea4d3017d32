// Refuses a job whose outputs would replace one of its own sources, its
// request or each other.

#include "cli/cli.h"
#include "core/wave.h"

#include <sys/stat.h>

#include <map>
#include <string>

namespace zuvo {

namespace {

namespace fs = std::filesystem;

// The absolute name a write to `path` ends at: every symbolic link on the
// way followed, also one whose file is not there yet, since an output made
// first may give it one. Too many links (a loop) leave the path as it is.
fs::path final_name(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec)
        return path;
    fs::path done = absolute.root_path(); // free of links
    std::vector<fs::path> rest;           // last part first
    const auto push_parts = [&rest](const fs::path& relative) {
        std::vector<fs::path> parts(relative.begin(), relative.end());
        rest.insert(rest.end(), parts.rbegin(), parts.rend());
    };
    push_parts(absolute.relative_path());
    int links = 0;
    while (!rest.empty()) {
        fs::path part = std::move(rest.back());
        rest.pop_back();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            done = done.parent_path();
            continue;
        }
        fs::path next = done / part;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            done = std::move(next);
            continue;
        }
        const fs::path target = fs::read_symlink(next, ec);
        if (ec || ++links > 40)
            return absolute;
        if (target.is_absolute())
            done = target.root_path();
        push_parts(target.relative_path());
    }
    return done;
}

// The file a write to `path` ends in, as a text that two paths share only
// when they name one file: the device and inode of an existing file (a hard
// link is its file), else those of the nearest existing folder above its
// final name with the rest of that name.
std::string file_identity(const fs::path& path) {
    fs::path at = final_name(path);
    fs::path rest;
    for (;;) {
        struct stat st {};
        if (::stat(at.c_str(), &st) == 0)
            return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" + rest.lexically_normal().string();
        if (at == at.parent_path())
            return at.string() + "/" + rest.lexically_normal().string();
        if (at.has_filename())
            rest = rest.empty() ? at.filename() : at.filename() / rest;
        at = at.parent_path();
    }
}

void add_per_track(std::vector<std::filesystem::path>& files, const std::filesystem::path& dir,
                   const RenderRequest& request, std::string_view extension) {
    for (const TrackSpec& track : request.tracks)
        files.push_back(dir / (track.id + std::string(extension)));
}

} // namespace

std::vector<OutputGroup> render_output_groups(const Args& args, const RenderRequest& request) {
    std::vector<OutputGroup> groups;
    if (auto out = arg(args, "--out"))
        groups.push_back({*out});
    if (auto stems = arg(args, "--stems"))
        add_per_track(groups.emplace_back(), *stems, request, ".wav");
    if (auto peaks = arg(args, "--peaks"))
        groups.push_back({*peaks});
    if (auto dir = arg(args, "--wave-dir"))
        wave_output_files(groups.emplace_back(), *dir, request);
    if (auto report = arg(args, "--report"))
        groups.push_back({*report});
    return groups;
}

std::vector<std::filesystem::path> render_output_files(const Args& args, const RenderRequest& request) {
    std::vector<std::filesystem::path> files;
    for (OutputGroup& group : render_output_groups(args, request))
        files.insert(files.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
    return files;
}

void wave_output_files(std::vector<std::filesystem::path>& files, const std::filesystem::path& dir,
                       const RenderRequest& request) {
    for (const TrackSpec& track : request.tracks)
        files.push_back(wave::file_for(dir, track.id));
    files.push_back(dir / "index.json");
}

Status refuse_colliding_outputs(const fs::path& request, const std::vector<OutputGroup>& outputs) {
    const std::string request_file = file_identity(request);
    std::map<std::string, std::pair<std::size_t, const fs::path*>> seen; // identity: group and first path
    for (std::size_t g = 0; g < outputs.size(); ++g) {
        for (const fs::path& file : outputs[g]) {
            const std::string identity = file_identity(file);
            if (identity == request_file)
                return EngineError::make(ErrorCode::E_SPEC,
                                         "ieșirea " + file.string() + " ar înlocui cererea " + request.string());
            const auto [it, fresh] = seen.try_emplace(identity, g, &file);
            if (!fresh && it->second.first != g)
                return EngineError::make(ErrorCode::E_SPEC, "ieșirile " + it->second.second->string() + " și " +
                                                                file.string() + " sunt același fișier");
        }
    }
    return {};
}

Status refuse_overwriting_sources(const RenderRequest& request, const std::vector<std::filesystem::path>& outputs) {
    struct Source {
        dev_t device;
        ino_t inode;
        const TrackSpec* track;
    };
    std::vector<Source> sources;
    for (const TrackSpec& track : request.tracks) {
        struct stat st {};
        if (::stat(track.path.c_str(), &st) == 0)
            sources.push_back({st.st_dev, st.st_ino, &track});
    }
    for (const auto& output : outputs) {
        struct stat st {};
        if (::stat(output.c_str(), &st) != 0)
            continue; // a file that does not exist yet replaces nothing
        for (const Source& source : sources)
            if (source.device == st.st_dev && source.inode == st.st_ino)
                return EngineError::make(ErrorCode::E_SPEC, "ieșirea " + output.string() +
                                                                " ar înlocui sursa pistei " + source.track->id);
    }
    return {};
}

} // namespace zuvo
