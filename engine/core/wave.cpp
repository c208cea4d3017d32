#include "core/wave.h"

#include "core/fileio.h"
#include "core/placement.h"
#include "core/resample.h"
#include "core/source.h"
#include "core/timeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <random>

namespace zuvo {
namespace wave {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

// A file under a fresh temporary name beside its final path, written through
// one buffer, renamed into place when complete; removed when abandoned.
class TempFile {
public:
    explicit TempFile(std::filesystem::path final_path) : final_(std::move(final_path)) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!tmp_.empty()) ::unlink(tmp_.c_str());
    }

    Status open() {
        std::filesystem::path base = final_;
        base.replace_extension("zuwv.tmp");
        std::random_device entropy;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = base.string() + "-" + std::to_string(entropy() % 1000000000u);
            fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                tmp_ = name;
                buffer_.reserve(kBufferBytes);
                return {};
            }
            if (errno != EEXIST) return EngineError::from_errno(errno);
        }
        return EngineError::from_errno(EEXIST);
    }

    Status put_u32(std::uint32_t v) {
        unsigned char b[4];
        for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
        return put(b, 4);
    }
    Status put_u64(std::uint64_t v) {
        unsigned char b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
        return put(b, 8);
    }
    Status put_floats(std::span<const float> values) {
        if constexpr (std::endian::native == std::endian::little) {
            // The file's byte order: copy in buffer-sized runs.
            const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
            std::size_t left = values.size() * sizeof(float);
            while (left > 0) {
                const std::size_t n = std::min(left, kBufferBytes - buffer_.size());
                buffer_.insert(buffer_.end(), bytes, bytes + n);
                bytes += n;
                left -= n;
                if (buffer_.size() == kBufferBytes) ZUVO_TRY(flush_buffer());
            }
        } else {
            for (float v : values) ZUVO_TRY(put_u32(std::bit_cast<std::uint32_t>(v)));
        }
        return {};
    }

    // Flushes, closes and renames over the final path.
    Status commit() {
        ZUVO_TRY(flush_buffer());
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return EngineError::from_errno(errno);
        if (::rename(tmp_.c_str(), final_.c_str()) != 0) return EngineError::from_errno(errno);
        tmp_.clear();
        return {};
    }

    Status put(const unsigned char* bytes, std::size_t n) {
        if (buffer_.size() + n > kBufferBytes) ZUVO_TRY(flush_buffer());
        buffer_.insert(buffer_.end(), bytes, bytes + n);
        return {};
    }

    Status flush_buffer() {
        std::size_t done = 0;
        while (done < buffer_.size()) {
            const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return EngineError::from_errno(errno);
            }
            done += static_cast<std::size_t>(n);
        }
        buffer_.clear();
        return {};
    }

private:
    std::filesystem::path final_;
    std::string tmp_;
    int fd_ = -1;
    std::vector<unsigned char> buffer_;
};

} // namespace

Columns block_minmax(std::span<const float> samples, std::size_t samples_per_column) {
    Columns out;
    const std::size_t columns = (samples.size() + samples_per_column - 1) / samples_per_column;
    out.minima.resize(columns);
    out.maxima.resize(columns);
    for (std::size_t j = 0; j < columns; ++j) {
        float lo = std::numeric_limits<float>::infinity();
        float hi = -std::numeric_limits<float>::infinity();
        const std::size_t end = std::min(samples.size(), (j + 1) * samples_per_column);
        for (std::size_t i = j * samples_per_column; i < end; ++i) {
            if (samples[i] < lo) lo = samples[i];
            if (samples[i] > hi) hi = samples[i];
        }
        out.minima[j] = lo;
        out.maxima[j] = hi;
    }
    return out;
}

Channels display_channels(const Channels& channels) {
    if (channels.size() == 2 && channels[0] == channels[1]) return {channels[0]};
    return channels;
}

Status write(const std::filesystem::path& path, std::int64_t origin, const Channels& channels,
             std::uint32_t flags) {
    const std::size_t frames = channels.empty() ? 0 : channels[0].size();
    for (const auto& ch : channels)
        if (ch.size() != frames) return EngineError::make(ErrorCode::E_IO, "canale de lungimi diferite");

    TempFile file(path);
    ZUVO_TRY(file.open());
    ZUVO_TRY(file.put(reinterpret_cast<const unsigned char*>("ZUWV"), 4));
    ZUVO_TRY(file.put_u32(kVersion));
    ZUVO_TRY(file.put_u32(static_cast<std::uint32_t>(channels.size())));
    ZUVO_TRY(file.put_u32(static_cast<std::uint32_t>(kSamplesPerColumn.size())));
    ZUVO_TRY(file.put_u64(static_cast<std::uint64_t>(frames)));
    ZUVO_TRY(file.put_u64(static_cast<std::uint64_t>(origin)));
    ZUVO_TRY(file.put_u32(flags));
    ZUVO_TRY(file.put_u32(0));
    for (std::uint32_t s : kSamplesPerColumn) ZUVO_TRY(file.put_u32(s));
    for (std::uint32_t s : kSamplesPerColumn) {
        for (const auto& ch : channels) {
            const Columns columns = block_minmax(ch, s);
            ZUVO_TRY(file.put_floats(columns.minima));
            ZUVO_TRY(file.put_floats(columns.maxima));
        }
    }
    if (flags != 0)
        for (const auto& ch : channels) ZUVO_TRY(file.put_floats(ch));
    return file.commit();
}

JsonValue Index::to_json(std::string_view kind) const {
    JsonValue tracks = JsonValue::object();
    for (const auto& [id, e] : entries_) {
        JsonValue entry = JsonValue::object();
        entry.set("channels", e.channels);
        entry.set("file", e.file);
        entry.set("origin", e.origin);
        entry.set("samples", e.samples);
        tracks.set(id, std::move(entry));
    }
    JsonValue index = JsonValue::object();
    index.set("contract", kContractTag);
    index.set("kind", kind);
    index.set("tracks", std::move(tracks));
    return index;
}

std::filesystem::path file_for(const std::filesystem::path& dir, const std::string& id) {
    return dir / (id + ".zuwv");
}

Status write_processed(const std::filesystem::path& dir, const RenderOutput& output) {
    ZUVO_TRY(create_folders(dir));
    const std::int64_t origin = output.report.interval_start;
    Index index;
    for (const auto& [id, stem] : output.stems) {
        const Audio* audio = &stem;
        for (const auto& [muted_id, audible] : output.muted) {
            if (muted_id == id) {
                audio = &audible;
                break;
            }
        }
        const Channels drawn = display_channels(audio->channels);
        const std::filesystem::path file = file_for(dir, id);
        ZUVO_TRY(write(file, origin, drawn, 0));
        index.add(id, {drawn.size(), utf8_lossy(file.string()), origin, audio->frames()});
    }
    return write_text_file(dir / "index.json", to_json_compact(index.to_json("processed")));
}

} // namespace wave

Result<Audio> load_trimmed_source(const SelCache& sources, const TrackSpec& track) {
    auto read = sources.get(track);
    ZUVO_TRY(read);
    auto converted = to_project_rate(std::move(read->audio));
    ZUVO_TRY(converted);
    trim_audio(converted->audio, track.trim_start, track.trim_len);
    return std::move(converted->audio);
}

Result<JsonValue> source_waves(const RenderRequest& request, const std::filesystem::path& dir,
                               const CancelToken& cancel) {
    ZUVO_TRY(create_folders(dir));
    auto sources = SelCache::make(request.tracks, cancel);
    ZUVO_TRY(sources);
    wave::Index index;
    for (const TrackSpec& track : request.tracks) {
        if (cancel.is_cancelled()) return EngineError::cancelled();
        auto loaded = load_trimmed_source(*sources, track);
        ZUVO_TRY(loaded);
        const Audio& audio = *loaded;
        const std::filesystem::path file = wave::file_for(dir, track.id);
        ZUVO_TRY(wave::write(file, track.start_sample, audio.channels, wave::kFlagRawSamples));
        index.add(track.id, {audio.channels.size(), utf8_lossy(file.string()), track.start_sample, audio.frames()});
    }
    return index.to_json("source");
}

} // namespace zuvo
