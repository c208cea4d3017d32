#pragma once
// The command line of zuvo-cli: the argument vector, option lookup, count
// parsing, the sub-command dispatch and the error line. Each sub-command has
// one handler, in its own file cmd_<name>.cpp, given the whole vector.

#include "core/contract.h" // kContractTag
#include "core/error.h"
#include "core/fileio.h"
#include "core/progress.h"
#include "core/render_work.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo {

struct RenderOutput;

// The program's arguments without the program name; element 0 is the
// sub-command word.
using Args = std::vector<std::string>;

// The value after the first element equal to `name`; absent when there is
// none or when that element is the last one.
std::optional<std::string> arg(const Args& args, std::string_view name);
// The value of an option the sub-command cannot do without; its absence is
// an E_SPEC error "<name> lipsește".
Result<std::string> required_arg(const Args& args, std::string_view name);
// The request in the JSON file at `path`.
Result<RenderRequest> read_request_file(const std::string& path);
// The --bins option as a count; absent or malformed means the default.
std::uint64_t bins_arg(const Args& args);
// True when any element equals `name`.
bool has_flag(const Args& args, std::string_view name);
// An optional single "+" and decimal digits that fit in 64 bits unsigned;
// anything else is absent.
std::optional<std::uint64_t> parse_count(std::string_view text);

// A file an output option writes, and what it is, named by its option and
// its track where it has one ("stemul pistei d din --stems").
struct OutputFile {
    std::filesystem::path path;
    std::string name;
    std::optional<std::string> track;
};
// The files one output option writes: the mix, the stems folder's files,
// and so on.
using OutputGroup = std::vector<OutputFile>;
// The files a render would write with these options, one group per option
// in the order they are written: the mix, the stems, the peak table, the
// waveform files with their index, the report.
std::vector<OutputGroup> render_output_groups(const Args& args, const RenderRequest& request);
// The paths of the groups' files in one list, in their order.
std::vector<std::filesystem::path> output_paths(const std::vector<OutputGroup>& groups);
// The waveform files of the request's tracks in `dir`, the folder of the
// option `option`, and the index.
OutputGroup wave_output_files(const std::filesystem::path& dir, std::string_view option, const RenderRequest& request);
// E_SPEC when an output is the request file (naming both paths), or when
// outputs of two groups would be one file (links followed, hard links
// included; a file to be made counts by the folder it goes in, a link to a
// file not made yet as that file): one output would replace the other. The
// error names both outputs, by what they are and by their paths, and the
// track of the first that has one. Files of one group may repeat: tracks
// that share an id write one file, the later one last.
Status refuse_colliding_outputs(const std::filesystem::path& request, const std::vector<OutputGroup>& outputs);
// E_SPEC naming the first output that is the same file (device and inode,
// links followed) as one of the request's sources; checked before anything
// is written.
Status refuse_overwriting_sources(const RenderRequest& request, const std::vector<std::filesystem::path>& outputs);

// E_IO naming the first output of a render (in the order they are written)
// that could not be written: a file that is a folder, a pipe, a device or
// read-only, in a folder that is missing, not a folder or not writable, or
// whose name the file system refuses as too long (a track's own file names
// the track); a stems or waveform folder that is a file; and E_SPEC for a
// --bins the peak table refuses.
// Checked before any work, so that the previous outputs stay.
Status check_render_outputs(const Args& args, const RenderRequest& request);

// The files write_render_outputs writes besides the mix for these options.
OutputKinds render_output_kinds(const Args& args);
// Writes a finished render's files as the options ask, in the order of
// render_output_groups, and returns the report's text; tells `work` what is
// written as it goes. Cancelled by `gate` until the first file replaces its
// target, leaving the previous files and no temporary one; from then on it
// writes them all or fails.
Result<std::string> write_render_outputs(const Args& args, const std::filesystem::path& mix,
                                         const RenderOutput& output, const WorkFn& work, const OutputGate& gate);

// Runs the sub-command named by element 0.
Status run(const Args& args);

Status cmd_probe(const Args& args);
Status cmd_peaks(const Args& args);
Status cmd_wave(const Args& args);
Status cmd_render(const Args& args);
Status cmd_fixtures(const Args& args);

// {"code":…,"contract":"zuvo.contract/0","event":"error","message":…}, with
// the error's reason, path, track and figures beside them where it has them
// ("free_bytes", "max_samples", "needed_bytes", "path", "reason", "track"),
// members in ascending order of their names.
std::string error_line(const EngineError& error);
// Writes the error line and a line feed on standard error.
void emit_error(const EngineError& error);

} // namespace zuvo
