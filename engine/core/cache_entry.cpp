/*
 * Stores a piece of audio as a 32-bit float WAV file with one more chunk after the samples, and
 * reads it back only where its checksums agree. The writer must be opened with the final frame
 * count, given exactly that many frames through put(), and then committed; a running CRC is cut
 * into one sum per block of kEntryBlockFrames. Opening for reading checks the file's size, the
 * header and the chunk but no samples. Those are checked block by block in load(), when read()
 * first needs them.
 */
#include "core/cache_entry.h"

#include "core/audio.h"
#include "core/wav_reader.h"

#include <unistd.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zuvo::chain {

namespace {

// EntryAudio::open() refuses any other number, so a change to the chunk's layout needs a new one
// to keep older entries from being misread.
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderBytes = std::tuple_size_v<F32Header>;
constexpr std::size_t kFixedFields = 4; // version, block frames, block count, record CRC
// Frames interleaved at a time, which bounds the writer's buffer however many frames one put()
// brings.
constexpr std::size_t kPutFrames = 16384;
constexpr char kChunkId[4] = {'z', 's', 'u', 'm'};

// Rounds up: no frames make no block, and kEntryBlockFrames + 1 frames make two, the second with a
// single frame.
std::uint64_t block_count(std::uint64_t frames) { return (frames + kEntryBlockFrames - 1) / kEntryBlockFrames; }

// The chunk after the data: its id, its length and its fields.
std::uint64_t chunk_bytes(std::uint64_t frames) { return 8 + 4 * (kFixedFields + block_count(frames) + 1); }

// Passing an earlier result as `sum` continues that checksum, so data can be summed in pieces; a
// new one starts from 0.
std::uint32_t crc(std::uint32_t sum, const void* bytes, std::size_t n) {
    return static_cast<std::uint32_t>(crc32_z(sum, static_cast<const Bytef*>(bytes), n));
}

// Lowest byte first whatever the machine's order, to match le32() on reading: 0x01020304 is stored
// as 04 03 02 01.
void put_u32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A block's sum starts from its index, so that a block found in another
// block's place does not prove itself.
std::uint32_t block_seed(std::uint64_t block) {
    unsigned char index[4];
    for (int i = 0; i < 4; ++i)
        index[i] = static_cast<unsigned char>(block >> (8 * i));
    return crc(0, index, sizeof index);
}

// All `n` bytes at `offset`, or false.
bool read_at(std::FILE* file, std::uint64_t offset, unsigned char* out, std::size_t n) {
    // pread() takes its own offset and leaves the file position alone. It may return fewer bytes
    // than asked, hence the loop; an interrupted call is repeated, and the end of the file counts
    // as failure.
    const int fd = fileno(file);
    while (n > 0) {
        const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        n -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

} // namespace

// Must agree with what the writer produces and EntryAudio::open() expects. One stereo frame takes
// 8 bytes of samples and a chunk of 8 + 4 * (4 + 1 + 1) = 32 bytes after the header. Nothing is
// returned when no header can be made for such a size.
std::optional<std::uint64_t> entry_audio_bytes(std::size_t channels, std::uint64_t frames) {
    if (!f32_header(channels, frames, kProjectRate, chunk_bytes(frames)))
        return std::nullopt;
    return kHeaderBytes + frames * channels * 4 + chunk_bytes(frames);
}

Result<EntryAudioWriter> EntryAudioWriter::open(const std::filesystem::path& path, std::size_t channels,
                                                std::uint64_t frames) {
    // The length of the closing chunk goes into the header now, before any sample is known; that
    // is why the frame count has to be final here.
    const auto header = f32_header(channels, frames, kProjectRate, chunk_bytes(frames));
    if (!header)
        return EngineError::from_errno(EFBIG);
    EntryAudioWriter out;
    out.file_ = std::make_unique<ReplacingFile>(path);
    ZUVO_TRY(out.file_->open());
    ZUVO_TRY(out.file_->put(header->data(), header->size()));
    // Kept because the last checksum in commit() covers the header as well.
    out.header_ = *header;
    out.channels_ = channels;
    out.frames_ = frames;
    out.sums_.reserve(static_cast<std::size_t>(block_count(frames)));
    // From here on sum_ always belongs to the block numbered sums_.size().
    out.sum_ = block_seed(0);
    out.bytes_.resize(kPutFrames * channels * 4);
    return out;
}

EntryAudioWriter::EntryAudioWriter(EntryAudioWriter&&) noexcept = default;
EntryAudioWriter& EntryAudioWriter::operator=(EntryAudioWriter&&) noexcept = default;
EntryAudioWriter::~EntryAudioWriter() = default;

Status EntryAudioWriter::put(const float* const* channels, std::size_t count) {
    // written_ never exceeds frames_, so the subtraction can't wrap. The check comes before any
    // byte is written, and put_bytes() relies on it.
    if (count > frames_ - written_)
        return EngineError::make(ErrorCode::E_WAV_FORMAT, "mai multe cadre decât anunțate");
    for (std::size_t start = 0; start < count; start += kPutFrames) {
        const std::size_t n = std::min(kPutFrames, count - start);
        interleave_f32(channels, channels_, start, n, bytes_.data());
        ZUVO_TRY(put_bytes(bytes_.data(), n * channels_ * 4));
    }
    // Counted only once all slices are through, so a failed put() leaves written_ short and a
    // commit() straight after it is refused.
    written_ += count;
    return {};
}

// Cuts the bytes at block borders, which need not match the slices of put(): one call may finish a
// block and begin the next, or only add to an open one.
Status EntryAudioWriter::put_bytes(const unsigned char* bytes, std::size_t n) {
    ZUVO_TRY(file_->put(bytes, n));
    const std::uint64_t frame_bytes = channels_ * 4;
    while (n > 0) {
        const std::uint64_t block = sums_.size();
        // The last block is shorter when the frames don't divide evenly. Past the final frame,
        // frames_ - block * kEntryBlockFrames could wrap around, which the limit in put() rules
        // out.
        const std::uint64_t block_bytes =
            std::min<std::uint64_t>(kEntryBlockFrames, frames_ - block * kEntryBlockFrames) * frame_bytes;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, block_bytes - in_block_));
        sum_ = crc(sum_, bytes, take);
        bytes += take;
        n -= take;
        in_block_ += take;
        // A short last block closes here too, at its own length, so no sum is left pending once
        // all frames are in.
        if (in_block_ == block_bytes) {
            sums_.push_back(sum_);
            sum_ = block_seed(block + 1);
            in_block_ = 0;
        }
    }
    return {};
}

Status EntryAudioWriter::commit(std::string_view record) {
    // Too few frames would leave a file whose header promises more audio than it holds.
    if (written_ != frames_)
        return EngineError::make(ErrorCode::E_WAV_FORMAT, "mai puține cadre decât anunțate");
    std::vector<unsigned char> chunk(kChunkId, kChunkId + 4);
    // A RIFF chunk's length leaves out its own id and length field, hence the 8 less.
    put_u32(chunk, static_cast<std::uint32_t>(chunk_bytes(frames_) - 8));
    put_u32(chunk, kVersion);
    put_u32(chunk, kEntryBlockFrames);
    put_u32(chunk, static_cast<std::uint32_t>(sums_.size()));
    // Only the checksum of the record is stored; a reader must bring the same record to open the
    // entry.
    put_u32(chunk, crc(0, record.data(), record.size()));
    for (std::uint32_t sum : sums_)
        put_u32(chunk, sum);
    // Seals the header and the chunk so far, block sums included. The samples are covered through
    // those sums, and the seal itself is the one field outside it.
    put_u32(chunk, crc(crc(0, header_.data(), header_.size()), chunk.data(), chunk.size()));
    ZUVO_TRY(file_->put(chunk.data(), chunk.size()));
    return file_->commit();
}

std::optional<EntryAudio> EntryAudio::open(const std::filesystem::path& path, std::size_t channels,
                                           std::uint64_t frames, std::string_view record) {
    // The caller says what the entry should be, and everything expected is worked out from that.
    // Any difference gives an empty result, without telling which check failed.
    const std::uint64_t chunk_size = chunk_bytes(frames);
    const auto header = f32_header(channels, frames, kProjectRate, chunk_size);
    if (!header)
        return std::nullopt;
    auto file = open_regular_file(path);
    if (!file)
        return std::nullopt;
    const std::uint64_t data_bytes = frames * channels * 4;
    struct stat st {};
    // The size must match exactly: a file cut short or with extra bytes is refused before the
    // chunk is allocated and read.
    if (::fstat(fileno(file->get()), &st) != 0 ||
        static_cast<std::uint64_t>(st.st_size) != kHeaderBytes + data_bytes + chunk_size)
        return std::nullopt;
    F32Header head{};
    if (!read_at(file->get(), 0, head.data(), head.size()) || head != *header)
        return std::nullopt;
    std::vector<unsigned char> chunk(static_cast<std::size_t>(chunk_size));
    if (!read_at(file->get(), kHeaderBytes + data_bytes, chunk.data(), chunk.size()))
        return std::nullopt;
    // Everything but the last four bytes, which hold the seal itself.
    const std::size_t sealed = chunk.size() - 4;
    const std::uint64_t blocks = block_count(frames);
    // From here the fields lie at 0 version, 4 block frames, 8 block count and 12 record CRC; the
    // block sums begin at 16.
    const unsigned char* field = chunk.data() + 8;
    if (std::memcmp(chunk.data(), kChunkId, 4) != 0 || le32(chunk.data() + 4) != chunk_size - 8 ||
        le32(field) != kVersion || le32(field + 4) != kEntryBlockFrames || le32(field + 8) != blocks ||
        le32(field + 12) != crc(0, record.data(), record.size()) ||
        le32(chunk.data() + sealed) != crc(crc(0, head.data(), head.size()), chunk.data(), sealed))
        return std::nullopt;
    EntryAudio out;
    out.file_ = std::move(*file);
    out.channels_ = channels;
    out.frames_ = frames;
    out.sums_.resize(static_cast<std::size_t>(blocks));
    for (std::size_t k = 0; k < out.sums_.size(); ++k)
        out.sums_[k] = le32(field + 4 * (kFixedFields + k));
    return out;
}

EntryAudio::EntryAudio(EntryAudio&&) noexcept = default;
EntryAudio& EntryAudio::operator=(EntryAudio&&) noexcept = default;
EntryAudio::~EntryAudio() = default;

// Brings one block into raw_ and keeps it, so neighbouring windows don't read it again. `block`
// must be one the entry has; read() sees to that with its range check.
bool EntryAudio::load(std::uint64_t block) {
    if (loaded_ == block)
        return true;
    // raw_ is about to be overwritten. Without this, a failed read would leave loaded_ naming a
    // block whose bytes are gone.
    loaded_.reset();
    const std::uint64_t frame_bytes = channels_ * 4;
    const std::uint64_t first = block * kEntryBlockFrames;
    const std::uint64_t n = std::min<std::uint64_t>(kEntryBlockFrames, frames_ - first) * frame_bytes;
    raw_.resize(static_cast<std::size_t>(n));
    if (!read_at(file_.get(), kHeaderBytes + first * frame_bytes, raw_.data(), raw_.size()) ||
        crc(block_seed(block), raw_.data(), raw_.size()) != sums_[static_cast<std::size_t>(block)])
        return false;
    loaded_ = block;
    return true;
}

// Hands the frames to `use` in windows of at most `window`, which must not be zero or the loop
// would not advance; without `use` it only checks the blocks. A false result can come after
// earlier windows were already handed over, so the caller has to discard those.
bool EntryAudio::read(std::uint64_t first, std::uint64_t count, std::size_t window, const Use* use) {
    // Compared by subtraction because first + count could overflow.
    if (first > frames_ || count > frames_ - first)
        return false;
    if (count == 0)
        return true;
    const std::uint64_t end = first + count;
    if (!use) {
        // `end - 1` is the last frame wanted, so a range that ends on a block border does not load
        // the block after it; the empty range has already returned above.
        for (std::uint64_t block = first / kEntryBlockFrames; block <= (end - 1) / kEntryBlockFrames; ++block)
            if (!load(block))
                return false;
        return true;
    }
    window_.resize(channels_);
    std::vector<float*> pointers(channels_);
    for (std::uint64_t at = first; at < end; at += window) {
        // Ten frames with a window of 4 arrive as 4, 4 and 2.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(window, end - at));
        for (std::size_t c = 0; c < channels_; ++c) {
            window_[c].resize(n);
            pointers[c] = window_[c].data();
        }
        // The window's frames, block by block: each proven as it is read.
        for (std::uint64_t f = at; f < at + n;) {
            const std::uint64_t block = f / kEntryBlockFrames;
            if (!load(block))
                return false;
            const std::uint64_t block_first = block * kEntryBlockFrames;
            // Taken from the bytes actually loaded, so a short last block ends where its frames
            // do.
            const std::uint64_t block_end = block_first + raw_.size() / (channels_ * 4);
            const std::uint64_t to = std::min(at + n, block_end);
            const unsigned char* in = raw_.data() + (f - block_first) * channels_ * 4;
            // `k` counts within the window while `in` runs through the interleaved samples, one
            // channel after another.
            for (std::uint64_t k = f - at; k < to - at; ++k)
                for (std::size_t c = 0; c < channels_; ++c, in += 4)
                    pointers[c][k] = DecodeF32::at(in);
            f = to;
        }
        (*use)(pointers.data(), n);
    }
    return true;
}

} // namespace zuvo::chain
