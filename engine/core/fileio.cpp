/*
 * Opens and reads regular files, and replaces output files by way of a locked temporary file. A
 * ReplacingFile is used in the order open(), put() as often as needed, commit(); whatever stops it
 * earlier, its destructor clears up. An exclusive flock marks a temporary file as live:
 * create_locked takes it, and remove_if_abandoned deletes only files whose lock it can get.
 * OutputGate's copies share one mutex-guarded step that decides whether a commit may still rename.
 */
#include "core/fileio.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

namespace zuvo {

namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";
// The mark's 5 characters and 9 digits make 14; open() draws its number below 1000000000, so the
// two must change together.
static_assert(kTemporaryMark.size() + 9 == kTemporarySuffixBytes); // and up to 9 digits

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the path still names the file open as `fd`.
bool still_named(int fd, const std::filesystem::path& path) {
    struct stat open {}, named{};
    // lstat does not follow links, so a symbolic link put at the path does not count as the file,
    // even if it leads there.
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && same_file(open, named);
}

// The temporary files of ReplacingFile for `target` in its folder.
bool is_temporary_of(std::string_view name, std::string_view target) {
    // The <= asks for at least one digit after the mark: for target "a.wav", "a.wav.tmp-12"
    // matches, but "a.wav.tmp-" and "a.wav.tmp-1x" do not.
    if (name.size() <= target.size() + kTemporaryMark.size() || name.substr(0, target.size()) != target)
        return false;
    name.remove_prefix(target.size());
    if (name.substr(0, kTemporaryMark.size()) != kTemporaryMark)
        return false;
    name.remove_prefix(kTemporaryMark.size());
    return name.find_first_not_of("0123456789") == std::string_view::npos;
}

// Best effort: a folder that cannot be listed ends the loop, and no failure reaches the caller. A
// bare file name has no parent path, so the current folder is searched.
void remove_abandoned_temporaries(const std::filesystem::path& target) {
    std::error_code ec;
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
    const std::string name = target.filename().string();
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (is_temporary_of(it->path().filename().string(), name))
            (void)remove_if_abandoned(it->path());
}

} // namespace

EngineError write_error(EngineError cause, const std::filesystem::path& target) {
    cause.message = "nu se poate scrie " + target.string() + ": " + cause.message;
    return std::move(cause).about(ErrorReason::Write, target);
}

EngineError write_error(int err, const std::filesystem::path& target) {
    EngineError error = write_error(EngineError::from_errno(err), target);
    // The inner call has set the reason to Write, so the narrower reasons must be set after it. A
    // used-up quota counts as no space.
    if (err == ENAMETOOLONG)
        error.reason = ErrorReason::NameTooLong;
    else if (err == ENOSPC || err == EDQUOT)
        error.reason = ErrorReason::NoSpace;
    return error;
}

std::optional<EngineError> irregular_file_error(unsigned mode) {
    if (S_ISREG(mode)) return std::nullopt;
    if (S_ISDIR(mode)) return EngineError::from_errno(EISDIR);
    if (S_ISFIFO(mode) || S_ISSOCK(mode)) return EngineError::from_errno(ESPIPE);
    return EngineError::from_errno(ENODEV);
}

Result<FilePtr> open_regular_file(const std::filesystem::path& path) {
    // Non-blocking, so that opening a pipe without a writer returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return EngineError::from_errno(errno);
    // The type is checked on the open descriptor, not the path, so it belongs to the very file
    // that will be read even if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // close() may overwrite errno, so it is saved first.
        const int err = errno;
        ::close(fd);
        return EngineError::from_errno(err);
    }
    if (auto error = irregular_file_error(st.st_mode)) {
        ::close(fd);
        return std::move(*error);
    }
    // Non-blocking mode served only the open; it is cleared so that later reads behave normally.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        const int err = errno;
        ::close(fd);
        return EngineError::from_errno(err);
    }
    // On success the stream owns the descriptor and fclose closes it; on failure the descriptor is
    // still ours to close.
    FilePtr file(::fdopen(fd, "rb"));
    if (!file) {
        const int err = errno;
        ::close(fd);
        return EngineError::from_errno(err);
    }
    return file;
}

Result<std::string> read_text_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    auto opened = open_regular_file(path);
    ZUVO_TRY(opened);
    std::FILE* f = opened->get();
    struct stat st {};
    if (::fstat(fileno(f), &st) != 0) return EngineError::from_errno(errno);
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return EngineError::from_errno(EFBIG);
    std::string text;
    char buf[65536];
    for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, f);
        if (text.size() + n > max_bytes) return EngineError::from_errno(EFBIG); // grew while read
        text.append(buf, n);
        // fread returns less than asked only at the end or on an error, which ferror tells apart
        // below. A file of exactly 65536 bytes takes a second round that reads 0.
        if (n < sizeof buf) break;
    }
    if (std::ferror(f)) return EngineError::from_errno(errno ? errno : EIO);
    return text;
}

Status write_text_file(const std::filesystem::path& path, std::string_view text, const OutputGate* gate) {
    // Checked before anything is created, so a cancelled job leaves the disk alone; commit() asks
    // the gate again just before the rename.
    ZUVO_TRY(check_gate(gate, "write"));
    ReplacingFile file(path);
    ZUVO_TRY(file.open());
    ZUVO_TRY(file.put(text.data(), text.size()));
    return file.commit(gate);
}

Status create_folders(const std::filesystem::path& dir) {
    // An empty path, such as the parent of a bare file name, means there is nothing to create.
    if (dir.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!ec) return {};
    // Errno values go through the int overload, which can tell a full disk or an overlong name
    // from other write failures.
    if (ec.category() == std::system_category() || ec.category() == std::generic_category())
        return write_error(ec.value(), dir);
    return write_error(EngineError::from_system(ec), dir);
}

int create_locked(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    // A sweeper holds the lock only for a moment; if it removed the file
    // meanwhile, the path no longer names it. Where the file system has no
    // locks, no sweeper can take the file either.
    int locked;
    do
        locked = ::flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked == 0 && !still_named(fd, path)) {
        ::close(fd);
        // EEXIST makes open() treat the name as taken and draw another. It is set after close(),
        // which could change errno.
        errno = EEXIST;
        return -1;
    }
    return fd;
}

bool remove_if_abandoned(const std::filesystem::path& path) {
    // O_NOFOLLOW makes a symbolic link fail to open, so the file it points to is never considered.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The tests below run in order and stop at the first failure, so unlink is reached only for a
    // regular file whose lock was free. LOCK_NB fails at once on a live writer's file instead of
    // waiting for it.
    struct stat st {};
    // The lock is kept until the file is unlinked, so that no writer can
    // take it in between; the path must still name the file locked.
    const bool abandoned = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                           still_named(fd, path) && ::unlink(path.c_str()) == 0;
    ::close(fd);
    return abandoned;
}

ReplacingFile::ReplacingFile(std::filesystem::path target) : target_(std::move(target)) {}

// After a successful commit() temporary_ is empty and fd_ is -1, so nothing is done; after any
// earlier failure this removes the partial file.
ReplacingFile::~ReplacingFile() {
    // Removed while still held, so that no one else takes it meanwhile.
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    if (fd_ >= 0) ::close(fd_);
}

Status ReplacingFile::open() {
    struct stat st {};
    bool existing = false;
    // stat follows links, so the checks concern the file a link names. A failure is not reported
    // here: a missing target is normal, and a bad folder shows up when the temporary file is
    // created.
    if (::stat(target_.c_str(), &st) == 0) {
        if (auto error = irregular_file_error(st.st_mode)) return write_error(std::move(*error), target_);
        // A file the user may not write stays as it is, as an in-place write would.
        if (::access(target_.c_str(), W_OK) != 0) return write_error(errno, target_);
        existing = true;
        std::error_code ec;
        // Renaming over a link would replace the link itself. Resolving it also puts the temporary
        // file beside the real file, and rename cannot cross file systems.
        if (std::filesystem::is_symlink(target_, ec)) {
            auto resolved = std::filesystem::canonical(target_, ec);
            if (ec) return write_error(EngineError::from_system(ec), target_);
            target_ = std::move(resolved);
        }
    }
    // Must follow the resolving above, as leftovers lie beside the real file.
    remove_abandoned_temporaries(target_);
    std::random_device entropy;
    // Only a taken name is worth another draw; any other error ends the attempts.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = target_.string() + std::string(kTemporaryMark) + std::to_string(entropy() % 1000000000u);
        fd_ = create_locked(name);
        if (fd_ >= 0) {
            temporary_ = std::move(name);
            // The rename brings the new file's mode with it, so the old bits are copied first: a
            // 0640 target stays 0640. A failure here does not stop the write.
            if (existing) (void)::fchmod(fd_, st.st_mode & 07777);
            buffer_.reserve(kBufferBytes);
            return {};
        }
        if (errno != EEXIST) return write_error(errno, target_);
    }
    return write_error(EEXIST, target_);
}

Status ReplacingFile::put(const void* bytes, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    if (n >= kBufferBytes) {
        // The kept bytes come earlier in the output, so they must go out before the large block.
        ZUVO_TRY(flush());
        return write_out(p, n);
    }
    while (n > 0) {
        // Fills the buffer exactly before flushing: with 1000000 bytes kept, a put of 100000 takes
        // 48576, flushes, and keeps the other 51424.
        const std::size_t take = std::min(n, kBufferBytes - buffer_.size());
        buffer_.insert(buffer_.end(), p, p + take);
        p += take;
        n -= take;
        if (buffer_.size() == kBufferBytes) ZUVO_TRY(flush());
    }
    return {};
}

Status ReplacingFile::flush() {
    ZUVO_TRY(write_out(buffer_.data(), buffer_.size()));
    buffer_.clear();
    return {};
}

Status ReplacingFile::write_out(const unsigned char* bytes, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        // write() may accept only part of the bytes, so the loop goes on from done; an interrupted
        // call is repeated.
        const ssize_t wrote = ::write(fd_, bytes + done, n - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return write_error(errno, target_);
        }
        done += static_cast<std::size_t>(wrote);
    }
    return {};
}

Status ReplacingFile::commit(const OutputGate* gate) {
    ZUVO_TRY(flush());
    // A duplicate keeps the lock over the rename, while the closing of the
    // writing descriptor reports what the system could not write.
    const int lock = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (lock < 0) return write_error(errno, target_);
    const int fd = fd_;
    // fd_ holds the duplicate before the original is closed, so on an early return the destructor
    // closes the right descriptor. The flock belongs to the open file both share and outlasts the
    // first close.
    fd_ = lock;
    if (::close(fd) != 0) return write_error(errno, target_);
    // Asked only after flush and close have succeeded, because a yes ends the chance to cancel for
    // all of the job's outputs.
    if (gate) ZUVO_TRY(gate->commit());
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return write_error(errno, target_);
    // The name is no longer ours after the rename, so the destructor must not unlink it.
    temporary_.clear();
    ::close(std::exchange(fd_, -1));
    return {};
}

Status OutputGate::check(std::string_view stage) const {
    // The token is asked before the lock is taken, so the mutex covers only the decision.
    const bool cancelled = cancel_.is_cancelled(stage);
    std::lock_guard guard(state_->lock);
    return decide(cancelled, false);
}

Status OutputGate::commit() const {
    const bool cancelled = cancel_.is_cancelled("write");
    std::lock_guard guard(state_->lock);
    return decide(cancelled, true);
}

bool OutputGate::cancelled() const {
    const bool cancelled = cancel_.is_cancelled();
    std::lock_guard guard(state_->lock);
    // Only looks: unlike check(), it does not move the shared step to Cancelled.
    return cancelled && state_->step != Step::Committed;
}

// Open may become Cancelled or Committed, and both are final. A cancel seen after the first commit
// finds Committed and gets success, so the remaining outputs are written; after Cancelled, each
// later check or commit gets E_CANCELLED.
Status OutputGate::decide(bool cancelled, bool committing) const {
    Step& step = state_->step;
    if (step == Step::Open && cancelled)
        step = Step::Cancelled;
    if (step == Step::Cancelled)
        return EngineError::cancelled();
    if (committing)
        step = Step::Committed;
    return {};
}

} // namespace zuvo
