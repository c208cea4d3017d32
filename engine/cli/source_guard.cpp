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

} // namespace

std::vector<OutputGroup> render_output_groups(const Args& args, const RenderRequest& request) {
    std::vector<OutputGroup> groups;
    if (auto out = arg(args, "--out"))
        groups.push_back({{*out, "mixul --out"}});
    if (auto stems = arg(args, "--stems")) {
        OutputGroup& files = groups.emplace_back();
        for (const TrackSpec& track : request.tracks)
            files.push_back({fs::path(*stems) / (track.id + ".wav"), "stemul pistei " + track.id + " din --stems",
                             track.id});
    }
    if (auto peaks = arg(args, "--peaks"))
        groups.push_back({{*peaks, "tabelul de vârfuri --peaks"}});
    if (auto dir = arg(args, "--wave-dir"))
        groups.push_back(wave_output_files(*dir, "--wave-dir", request));
    if (auto report = arg(args, "--report"))
        groups.push_back({{*report, "raportul --report"}});
    return groups;
}

std::vector<std::filesystem::path> output_paths(const std::vector<OutputGroup>& groups) {
    std::vector<std::filesystem::path> files;
    for (const OutputGroup& group : groups)
        for (const OutputFile& file : group)
            files.push_back(file.path);
    return files;
}

OutputGroup wave_output_files(const fs::path& dir, std::string_view option, const RenderRequest& request) {
    OutputGroup files;
    for (const TrackSpec& track : request.tracks)
        files.push_back({wave::file_for(dir, track.id),
                         "forma de undă a pistei " + track.id + " din " + std::string(option), track.id});
    files.push_back({dir / "index.json", "indexul din " + std::string(option)});
    return files;
}

Status refuse_colliding_outputs(const fs::path& request, const std::vector<OutputGroup>& outputs) {
    const std::string request_file = file_identity(request);
    std::map<std::string, std::pair<std::size_t, const OutputFile*>> seen; // identity: group and first file
    for (std::size_t g = 0; g < outputs.size(); ++g) {
        for (const OutputFile& file : outputs[g]) {
            const std::string identity = file_identity(file.path);
            if (identity == request_file)
                return EngineError::make(ErrorCode::E_SPEC,
                                         "ieșirea " + file.path.string() + " ar înlocui cererea " + request.string());
            const auto [it, fresh] = seen.try_emplace(identity, g, &file);
            if (fresh || it->second.first == g)
                continue;
            const OutputFile& first = *it->second.second;
            EngineError error = EngineError::make(ErrorCode::E_SPEC, first.name + " (" + first.path.string() +
                                                                         ") și " + file.name + " (" +
                                                                         file.path.string() + ") sunt același fișier");
            if (const auto& track = first.track ? first.track : file.track)
                return std::move(error).of_track(*track);
            return error;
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
