#pragma once
// File access with engine errors ("E_IO" with the system's text): inputs are
// opened only when they are regular files, so a pipe or a device never
// blocks or floods a job; outputs are written under a temporary name created
// exclusively beside the target and renamed over it once complete, so a
// failed write leaves the previous file as it was.

#include "core/cancel.h"
#include "core/error.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A failure to write or create `target`: "nu se poate scrie <target>: " and
// the cause's text, with the path and the reason (for a system error
// number: a name too long, no space left, else a write failure).
EngineError write_error(EngineError cause, const std::filesystem::path& target);
EngineError write_error(int err, const std::filesystem::path& target);

// The error for a file that exists but is not a regular file: "Is a
// directory" for a folder, "Illegal seek" for a pipe or socket, "No such
// device" for a device; none for a regular file. `mode` is a stat st_mode.
std::optional<EngineError> irregular_file_error(unsigned mode);

// Opens an existing regular file for reading, without waiting on a pipe.
Result<FilePtr> open_regular_file(const std::filesystem::path& path);

// The whole file; a file longer than `max_bytes` is refused ("File too
// large") without being read.
Result<std::string> read_text_file(const std::filesystem::path& path,
                                   std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());
class OutputGate;
Status write_text_file(const std::filesystem::path& path, std::string_view text, const OutputGate* gate = nullptr);
// Creates the folder and any missing parents; an existing folder is fine.
Status create_folders(const std::filesystem::path& dir);

// A temporary file is owned by its writer through an exclusive lock held for
// as long as the writer keeps it open; the kernel drops the lock when the
// writer ends, however it ends.
//
// Creates `path` exclusively and takes its lock (where the file system has
// locks): the descriptor, or -1 with errno set. EEXIST also when another
// process removed the fresh file before the lock was taken; a new name is
// then needed.
int create_locked(const std::filesystem::path& path);
// Removes a regular file whose lock no writer holds (left behind by one
// that died); false when it is live, gone or not a regular file.
bool remove_if_abandoned(const std::filesystem::path& path);

// The most bytes the temporary file's name adds to its target's name.
inline constexpr std::size_t kTemporarySuffixBytes = 14;

// One output written in full under a temporary name in the target's folder
// ("<target>.tmp-<digits>", created exclusively and locked until the end)
// and renamed over the target by commit(). A target that is a symbolic link
// is replaced at the file it names, keeping the link; an existing target
// keeps its permission bits. Without a commit the temporary file is removed
// and the target is untouched. Opening removes the abandoned temporary
// files of the same target that writers killed before their end left.
class ReplacingFile {
public:
    explicit ReplacingFile(std::filesystem::path target);
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    // Refuses an existing target that is not a regular file or that the
    // user may not write.
    Status open();
    // Bytes kept before they are written; a put of at least as many goes to
    // the file at once, after what is kept.
    static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

    // Buffered; errors may surface at a later put or at commit().
    Status put(const void* bytes, std::size_t n);
    // With `gate`, the target is replaced only once the gate lets it.
    Status commit(const OutputGate* gate = nullptr);

private:
    Status flush();
    Status write_out(const unsigned char* bytes, std::size_t n);

    std::filesystem::path target_;
    std::string temporary_;
    int fd_ = -1;
    std::vector<unsigned char> buffer_;
};

// The outputs of one job: they may be cancelled until the first of them
// replaces its target, and from then on are all written, so that a cancel
// never leaves a set of outputs part old and part new. Copies share it.
class OutputGate {
public:
    explicit OutputGate(CancelToken cancel) : cancel_(std::move(cancel)), state_(std::make_shared<State>()) {}

    // E_CANCELLED once the job is cancelled before any output has replaced
    // its target; the cancel is looked at by the name of the `stage`.
    Status check(std::string_view stage) const;
    // Just before an output replaces its target (looked at as "write"):
    // check()'s answer, and when it lets the output go, the outputs are no
    // longer cancelled.
    Status commit() const;
    // True once the job is cancelled while no output has replaced its
    // target: it ends cancelled.
    bool cancelled() const;

private:
    enum class Step { Open, Committed, Cancelled };
    struct State {
        std::mutex lock;
        Step step = Step::Open;
    };
    // With the lock held.
    Status decide(bool cancelled, bool committing) const;

    CancelToken cancel_;
    std::shared_ptr<State> state_;
};

// A gate's check for the writers that look between their runs: nothing
// without a gate.
inline Status check_gate(const OutputGate* gate, std::string_view stage) {
    return gate ? gate->check(stage) : Status{};
}

} // namespace zuvo
