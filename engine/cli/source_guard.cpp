// Refuses a job whose outputs would replace one of its own sources.

#include "cli/cli.h"
#include "core/wave.h"

#include <sys/stat.h>

namespace zuvo {

namespace {

void add_per_track(std::vector<std::filesystem::path>& files, const std::filesystem::path& dir,
                   const RenderRequest& request, std::string_view extension) {
    for (const TrackSpec& track : request.tracks)
        files.push_back(dir / (track.id + std::string(extension)));
}

} // namespace

std::vector<std::filesystem::path> render_output_files(const Args& args, const RenderRequest& request) {
    std::vector<std::filesystem::path> files;
    if (auto out = arg(args, "--out"))
        files.emplace_back(*out);
    if (auto stems = arg(args, "--stems"))
        add_per_track(files, *stems, request, ".wav");
    if (auto peaks = arg(args, "--peaks"))
        files.emplace_back(*peaks);
    if (auto dir = arg(args, "--wave-dir"))
        wave_output_files(files, *dir, request);
    if (auto report = arg(args, "--report"))
        files.emplace_back(*report);
    return files;
}

void wave_output_files(std::vector<std::filesystem::path>& files, const std::filesystem::path& dir,
                       const RenderRequest& request) {
    for (const TrackSpec& track : request.tracks)
        files.push_back(wave::file_for(dir, track.id));
    files.push_back(dir / "index.json");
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
