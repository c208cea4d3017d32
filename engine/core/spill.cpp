/*
 * Keeps float audio in nameless temporary files, one channel after another, and hands it back as
 * spans over a read-only mapping, or from memory where a file cannot be had. SpilledAudio owns a
 * descriptor and its place in a process-wide count; KeptAudio hides where the samples are;
 * KeptAudioWriter builds one a run at a time. For a background write, readers share a lock that
 * the writer takes alone to swap memory for file. Frames have to be written before they are read,
 * since touching a mapped page beyond the end of the file raises SIGBUS.
 */
#include "core/spill.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace zuvo {

namespace {

// Spill files open at once, at most: each holds a descriptor, and a project
// of very many tracks must leave descriptors for its sources and outputs.
constexpr int kMostOpen = 256;
// Places taken by open spill files across all threads: make() takes one before opening, and
// close_file() or a failed make() gives it back.
std::atomic<int> open_files{0};

// A moved-from object holds -1, which leaves both the descriptor table and the count alone.
void close_file(int fd) {
    if (fd >= 0) {
        ::close(fd);
        open_files.fetch_sub(1);
    }
}

// A file in `dir` that no name reaches: O_TMPFILE where the file system has
// it, else a fresh name removed at once.
int nameless_file(const std::filesystem::path& dir) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string name = (dir / ".zuvo-spill-XXXXXX").string();
    // mkostemp writes the name it chose into the buffer, and unlink then needs that name.
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.c_str());
    return fd;
}

// pwrite may take fewer bytes than asked, so the pointer and offset advance by what it took.
// Interrupted calls are repeated; a write of 0 bytes counts as failure, or the loop could spin.
// After false, part of the range may be written.
bool write_all(int fd, const void* data, std::size_t bytes, off_t at) {
    const auto* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::pwrite(fd, p, bytes, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        at += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::optional<SpilledAudio> SpilledAudio::make(const std::filesystem::path& dir, std::size_t channels,
                                               std::size_t frames, std::uint32_t rate) {
    SpilledAudio out;
    out.frames_ = frames;
    out.channels_ = channels;
    out.rate_ = rate;
    // Taking the place first and checking the old count keeps threads that arrive together within
    // the limit without a lock. With 256 files open the old count is 256, so the place goes back
    // and there is no file.
    if (open_files.fetch_add(1) >= kMostOpen) {
        open_files.fetch_sub(1);
        return std::nullopt;
    }
    out.fd_ = nameless_file(dir.empty() ? std::filesystem::path(".") : dir);
    if (out.fd_ < 0) {
        // Given back by hand, because the destructor skips the count when the descriptor is
        // negative.
        open_files.fetch_sub(1);
        return std::nullopt;
    }
    return out;
}

// Channel c begins at byte c * frames_ * 4: with 1000 frames, frame 10 of channel 1 lands at 4000
// + 40 = 4040. first + count must stay within frames_, or the write runs into the next channel. A
// failure may leave some channels written and others not.
bool SpilledAudio::put(std::size_t first, const float* const* channels, std::size_t count) {
    const std::size_t channel_bytes = frames_ * sizeof(float);
    for (std::size_t c = 0; c < channels_; ++c)
        if (!write_all(fd_, channels[c], count * sizeof(float),
                       static_cast<off_t>(c * channel_bytes + first * sizeof(float))))
            return false;
    return true;
}

std::optional<SpilledAudio> SpilledAudio::write(const std::filesystem::path& dir, const Audio& audio,
                                                 std::stop_token stop) {
    // Pieces of 4 MiB a channel, the stop looked at before each.
    constexpr std::size_t kPieceFrames = std::size_t{1} << 20;
    auto out = make(dir, audio.channels.size(), audio.frames(), audio.rate);
    if (!out)
        return std::nullopt;
    // put() takes bare pointers, so a channel shorter than the rest would be read past its end.
    for (const auto& channel : audio.channels)
        if (channel.size() < out->frames_)
            return std::nullopt;
    std::vector<const float*> channels(audio.channels.size());
    for (std::size_t first = 0; first < out->frames_; first += kPieceFrames) {
        if (stop.stop_requested())
            return std::nullopt;
        for (std::size_t c = 0; c < channels.size(); ++c)
            channels[c] = audio.channels[c].data() + first;
        if (!out->put(first, channels.data(), std::min(kPieceFrames, out->frames_ - first)))
            return std::nullopt;
    }
    return out;
}

SpilledAudio::SpilledAudio(SpilledAudio&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), frames_(other.frames_), channels_(other.channels_), rate_(other.rate_) {}

SpilledAudio& SpilledAudio::operator=(SpilledAudio&& other) noexcept {
    if (this != &other) {
        // Closes the file held so far before taking the other's; the self-assignment test keeps
        // this from closing the descriptor about to be taken.
        close_file(fd_);
        fd_ = std::exchange(other.fd_, -1);
        frames_ = other.frames_;
        channels_ = other.channels_;
        rate_ = other.rate_;
    }
    return *this;
}

SpilledAudio::~SpilledAudio() { close_file(fd_); }

bool SpilledAudio::read(std::size_t first, std::size_t count, std::size_t window, const WindowFn& use) const {
    // mmap refuses a length of 0, so an empty request succeeds without it.
    if (count == 0 || channels_ == 0)
        return true;
    const std::size_t bytes = frames_ * channels_ * sizeof(float);
    void* mapped = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd_, 0);
    if (mapped == MAP_FAILED)
        return false;
    const auto* base = static_cast<const float*>(mapped);
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<std::span<const float>> spans(channels_);
    // A window of 0 would never advance the loop.
    window = std::max<std::size_t>(window, 1);
    for (std::size_t done = 0; done < count; done += window) {
        const std::size_t n = std::min(window, count - done);
        for (std::size_t c = 0; c < channels_; ++c)
            spans[c] = std::span<const float>(base + c * frames_ + first + done, n);
        use(done, spans);
        // The window's pages leave this process; the page cache keeps them.
        for (std::size_t c = 0; c < channels_; ++c) {
            // Both ends round down to a page, so the page the next window starts in stays mapped
            // in until that window is done. With 4096-byte pages, bytes 5000 to 13000 release 4096
            // to 12288. A page released too early is read again from the file.
            const auto from = reinterpret_cast<std::uintptr_t>(spans[c].data()) / page * page;
            const auto to = reinterpret_cast<std::uintptr_t>(spans[c].data() + n) / page * page;
            if (to > from)
                ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
        }
    }
    ::munmap(mapped, bytes);
    return true;
}

namespace {

bool read_memory(const Audio& memory, std::size_t first, std::size_t count, std::size_t window,
                 const SpilledAudio::WindowFn& use) {
    if (count == 0 || memory.channels.empty())
        return true;
    std::vector<std::span<const float>> spans(memory.channels.size());
    window = std::max<std::size_t>(window, 1);
    for (std::size_t done = 0; done < count; done += window) {
        const std::size_t n = std::min(window, count - done);
        for (std::size_t c = 0; c < spans.size(); ++c)
            spans[c] = std::span<const float>(memory.channels[c].data() + first + done, n);
        use(done, spans);
    }
    return true;
}

} // namespace

// The audio in memory until the writer has filled its file; readers hold
// `lock` shared for as long as they read, the writer takes it alone to swap.
struct KeptAudio::Spilling {
    std::shared_mutex lock;
    Audio memory;
    std::optional<SpilledAudio> file;
    // Guards done apart from the audio's own lock, so waiting for the writer does not hold up its
    // swap.
    std::mutex done_lock;
    std::condition_variable done_changed;
    bool done = false;
    std::jthread writer; // last: joined first

    // Ends early, the audio left in memory, once the last holder lets it go.
    void write(const std::filesystem::path& dir, std::stop_token stop) {
        // Reads memory without the lock: while this thread runs, nothing else changes it, and its
        // own change comes below under the exclusive lock.
        std::optional<SpilledAudio> written = SpilledAudio::write(dir, memory, stop);
        if (written) {
            // Declared before the lock and so destroyed after it: readers do not wait while the
            // old samples are freed.
            Audio gone;
            std::unique_lock swap(lock);
            file = std::move(written);
            gone = std::move(memory);
        }
        std::lock_guard guard(done_lock);
        // Set after a failed or stopped write too, or in_file() would wait forever.
        done = true;
        done_changed.notify_all();
    }
};

void KeptAudio::set_shape() {
    if (file_) {
        frames_ = file_->frames();
        channels_ = file_->channels();
    } else {
        frames_ = memory_.frames();
        channels_ = memory_.channels.size();
    }
}

KeptAudio KeptAudio::keep(Audio audio, const std::filesystem::path& dir) {
    KeptAudio kept;
    kept.file_ = SpilledAudio::write(dir, audio);
    if (!kept.file_)
        kept.memory_ = std::move(audio);
    kept.set_shape();
    return kept;
}

KeptAudio KeptAudio::keep_later(Audio audio, const std::filesystem::path& dir) {
    KeptAudio kept;
    // Taken before the audio is moved away, and kept here so that frames() and channels() need no
    // lock during the swap.
    kept.frames_ = audio.frames();
    kept.channels_ = audio.channels.size();
    auto spilling = std::make_shared<Spilling>();
    spilling->memory = std::move(audio);
    try {
        // The thread gets a bare pointer: a shared one would keep the state alive from its own
        // writer, and the last holder could no longer stop and join it.
        spilling->writer = std::jthread([s = spilling.get(), dir](std::stop_token stop) { s->write(dir, stop); });
    } catch (const std::system_error&) {
        // The thread never started, so the audio is still whole here and is written on the
        // caller's thread instead.
        return keep(std::move(spilling->memory), dir);
    }
    kept.spilling_ = std::move(spilling);
    return kept;
}

KeptAudio KeptAudio::held(Audio audio) {
    KeptAudio kept;
    kept.memory_ = std::move(audio);
    kept.set_shape();
    return kept;
}

bool KeptAudio::in_file() const {
    if (!spilling_)
        return file_.has_value();
    std::unique_lock guard(spilling_->done_lock);
    spilling_->done_changed.wait(guard, [&] { return spilling_->done; });
    std::shared_lock reading(spilling_->lock);
    return spilling_->file.has_value();
}

bool KeptAudio::read(std::size_t first, std::size_t count, std::size_t window,
                     const SpilledAudio::WindowFn& use) const {
    if (spilling_) {
        // Held through all calls of use, so the swap cannot free samples a span points at. A use
        // that called in_file() during a background write would deadlock: it waits for the writer,
        // which waits for this lock.
        std::shared_lock reading(spilling_->lock);
        if (spilling_->file)
            return spilling_->file->read(first, count, window, use);
        return read_memory(spilling_->memory, first, count, window, use);
    }
    if (file_)
        return file_->read(first, count, window, use);
    return read_memory(memory_, first, count, window, use);
}

KeptAudioWriter::KeptAudioWriter(const std::optional<std::filesystem::path>& dir, std::size_t channels,
                                 std::size_t frames, std::uint32_t rate)
    : frames_(frames) {
    memory_.rate = rate;
    memory_.channels.resize(channels);
    if (dir)
        file_ = SpilledAudio::make(*dir, channels, frames, rate);
    if (!file_)
        for (auto& channel : memory_.channels)
            channel.reserve(frames);
}

void KeptAudioWriter::put(const float* const* channels, std::size_t count) {
    // Frames beyond the announced length are dropped: with 1000 announced and 900 written, a run
    // of 256 adds 100.
    count = std::min(count, frames_ - written_);
    // written_ still excludes the failed run, so to_memory() reads back the complete runs alone;
    // it also empties file_, which sends this run into memory just below.
    if (file_ && !file_->put(written_, channels, count))
        to_memory();
    if (!file_)
        for (std::size_t c = 0; c < memory_.channels.size(); ++c)
            memory_.channels[c].insert(memory_.channels[c].end(), channels[c], channels[c] + count);
    written_ += count;
}

// The file could not take more: what it holds comes back into memory.
void KeptAudioWriter::to_memory() {
    const SpilledAudio file = std::move(*file_);
    file_.reset();
    for (auto& channel : memory_.channels)
        channel.reserve(frames_);
    const bool read = file.read(0, written_, std::size_t{1} << 20,
                                [&](std::size_t, std::span<const std::span<const float>> spans) {
                                    for (std::size_t c = 0; c < spans.size(); ++c)
                                        memory_.channels[c].insert(memory_.channels[c].end(), spans[c].begin(),
                                                                   spans[c].end());
                                });
    if (!read) {
        // Silence of the same length keeps later frames at their right positions, and lost()
        // reports the damage.
        lost_ = true;
        for (auto& channel : memory_.channels)
            channel.assign(written_, 0.0f);
    }
}

// Moves the audio out, so the writer is spent afterwards. A file's shape is the announced length,
// whatever was put, hence the need to put every frame first.
KeptAudio KeptAudioWriter::finish() && {
    KeptAudio kept;
    if (file_)
        kept.file_ = std::move(file_);
    else
        kept.memory_ = std::move(memory_);
    kept.set_shape();
    return kept;
}

} // namespace zuvo
