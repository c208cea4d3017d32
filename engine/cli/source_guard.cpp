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

// The file a write to `path` ends in, as a text that two paths share only
// when they name one file: the device and inode of an existing file (links
// followed, so a hard or symbolic link is its target), else those of the
// nearest existing folder above it with the rest of the path.
std::string file_identity(const fs::path& path) {
    std::error_code ec;
    fs::path at = fs::absolute(path, ec);
    if (ec)
        at = path;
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
