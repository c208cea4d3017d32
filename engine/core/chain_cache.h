#pragma once
// The clean-up chain's result cache: entries in one folder named by a hash of
// a key text, each a float WAV with its checksums (cache_entry.h) beside a
// small JSON record. Whole-chain results and denoised audio share the folder
// under different keys. Every failure of the cache's own files is silent: a
// lookup misses, a store gives up; an entry whose checksums do not prove it
// (damaged, or written before entries had them) is a miss, and the chain's
// result replaces it. The sweep trims the folder to a size limit, least
// recently used first.

#include "core/audio.h"
#include "core/cache_entry.h"
#include "core/contract.h"
#include "core/error.h"
#include "core/json_writer.h"
#include "core/report.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo::chain {

inline constexpr std::string_view kModelText = "DeepFilterNet3 (nfilt rev 7b14b89)";

// 64-bit FNV-1a of the bytes, continuing from `hash`.
std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash);

// FNV-1a of the file's bytes (16 hex digits) followed by its length in hex;
// `read`, when given, is told of the bytes as they are read.
Result<std::string> file_hash(const std::filesystem::path& path,
                              const std::function<void(std::size_t bytes)>& read = {});

// Far above any record the engine writes (a few hundred bytes): a larger
// one is not an entry of ours.
inline constexpr std::uint64_t kMaxEntryRecordBytes = 65536;

// The 32 hex digits that name the entry of a key.
std::string entry_name(std::string_view key);
// Whether the folder `dir` holds the entry of `key` whole: its record, and
// its audio at the size `channels` and `frames` give it (whether that
// proves itself is seen as it is read).
bool entry_stored(const std::filesystem::path& dir, std::string_view key, std::size_t channels,
                  std::uint64_t frames);

// The part of a track's keys that names its source: the file's fingerprint
// (file_hash) and the channels it selects.
std::string source_key(const TrackSpec& track, std::string_view fingerprint);

// Keys of an effective (resolved) chain spec for a track key.
std::string chain_signature(const ChainSpec& effective);
std::string whole_chain_key(std::string_view track_key, const ChainSpec& effective);
std::string denoise_key(std::string_view track_key, const ChainSpec& effective);

// What a denoise entry keeps beside its audio.
struct DenoiseMeta {
    std::uint64_t delay = 0;
    double realtime_factor = 0.0;
    JsonValue params; // the clean stage's params object
};

std::string denoise_meta_compact(const DenoiseMeta& meta);
// Any fault, a null real-time factor included, is an E_SPEC error.
Result<DenoiseMeta> read_denoise_meta(std::string_view text);

// An entry as found: its record, proven, and its audio open for reading a
// range at a time, each block proven as it is read, so that a part of a
// long entry costs the memory and the reading of that part (an entry
// removed meanwhile stays readable).
template <typename Record>
struct FoundEntry {
    EntryAudio audio;
    Record record;
};

// A hit needs an input of `channels` channels and `frames` frames; it
// refreshes the entry's modification times. Only the header and the
// checksums of its audio are read.
std::optional<FoundEntry<ChainReport>> find_chain(const std::filesystem::path& dir, std::string_view key,
                                                  std::size_t channels, std::size_t frames);
std::optional<FoundEntry<DenoiseMeta>> find_denoise(const std::filesystem::path& dir, std::string_view key,
                                                    std::size_t channels, std::size_t frames);

// A store whose audio is given a run of frames at a time, with the record
// at the end; as store_chain and store_denoise, every failure gives up
// silently, and an entry not committed leaves nothing behind. The writer
// holds the entry's marker ("<name>.tmp.wav", created exclusively and
// locked) from begin() to its end, so that only one writer fills an entry
// at a time; the record and then the audio take their names only when
// complete, so a WAV is never seen half-written under its final name.
class EntryWriter {
public:
    // None when the store gives up at once.
    static std::unique_ptr<EntryWriter> begin(const std::filesystem::path& dir, std::string_view key,
                                              std::size_t channels, std::size_t frames);
    ~EntryWriter();
    EntryWriter(const EntryWriter&) = delete;
    EntryWriter& operator=(const EntryWriter&) = delete;

    void put(const float* const* channels, std::size_t count);
    void commit_chain(const ChainReport& report);
    void commit_denoise(const DenoiseMeta& meta);

private:
    EntryWriter() = default;
    void commit(std::string_view record);

    int marker_ = -1;
    std::filesystem::path tmp_, json_;
    std::optional<EntryAudioWriter> wav_writer_;
};

// As an EntryWriter given the whole audio at once.
void store_chain(const std::filesystem::path& dir, std::string_view key, const Audio& audio,
                 const ChainReport& report);
void store_denoise(const std::filesystem::path& dir, std::string_view key, const Audio& audio,
                   const DenoiseMeta& meta);

struct SweepReport {
    std::uint64_t entries_before = 0;
    std::uint64_t bytes_before = 0;
    std::uint64_t removed = 0;
    std::uint64_t bytes_after = 0;
};

// The clock that file times are stamped with. A render's start time taken
// from it is never later than the times of files the render touches.
std::chrono::system_clock::time_point cache_clock_now();

// First removes the temporary files that no live writer holds (left by a
// writer that was killed) and are older than render_start; a live writer's
// count toward the limit, and its entry stays. Then deletes whole entries,
// least recently used first, while the folder holds more than limit_bytes;
// entries touched at or after render_start stay.
SweepReport sweep_cache(const std::filesystem::path& dir, std::uint64_t limit_bytes,
                        std::chrono::system_clock::time_point render_start);

} // namespace zuvo::chain
