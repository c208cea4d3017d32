/*
 * Keeps finished audio on disk as a WAV and a JSON record that share one name, derived from a key
 * text that lists what the result depends on. A lookup reads the record first, opens the audio
 * against that text, parses the record and only then refreshes both files' times. A store takes
 * the entry's marker, writes the audio under it and commits the record before the audio. The sweep
 * relies on those refreshed times to delete the least recently used entries, and on the markers to
 * leave entries alone while they are being written.
 */
#include "core/chain_cache.h"

#include "core/fileio.h"
#include "core/json_reader.h"
#include "core/saturate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace zuvo::chain {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvSwapped = 0x84222325cbf29ce4ull; // the offset with its halves swapped
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
constexpr std::size_t kHashBlockBytes = 1048576;
// Part of both kinds of key, so changing it makes every entry stored before a miss.
constexpr std::string_view kSchema = "schema2";
constexpr std::string_view kNameDigits = "0123456789abcdef";
// Two 64-bit hashes at 16 digits each. The sweep recognises entries by this length, so it must
// stay in step with entry_name().
constexpr std::size_t kNameLength = 32;
constexpr std::string_view kMarkerSuffix = ".tmp.wav";
constexpr std::string_view kReplacingMark = ".tmp-";

// Padded output has a fixed 16 digits; unpadded output drops leading zeros, so 255 gives "ff". The
// buffer holds 16 digits and the terminator.
std::string hex(std::uint64_t value, bool pad) {
    char text[17];
    std::snprintf(text, sizeof text, pad ? "%016llx" : "%llx", static_cast<unsigned long long>(value));
    return text;
}

JsonValue widened(std::optional<float> value) {
    return value ? JsonValue(static_cast<double>(*value)) : JsonValue();
}

std::int64_t nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct Paths {
    fs::path wav, json, tmp;
};

// All three names start with the same 32 digits, which is how the sweep gathers an entry's files
// and its marker into one group.
Paths entry_paths(const fs::path& dir, std::string_view key) {
    const std::string name = entry_name(key);
    return {dir / (name + ".wav"), dir / (name + ".json"), dir / (name + std::string(kMarkerSuffix))};
}

// Sets the modification time to now without changing the access time.
void touch(const fs::path& path) {
    // A failure here is ignored: the entry stays usable and merely looks older to the sweep.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    (void)::futimens(fd, times);
    ::close(fd);
}

// Shared lookup of both entry kinds; read_record turns the JSON text into the caller's type. A
// failure at any step is a plain miss.
template <typename Record, typename Reader>
std::optional<FoundEntry<Record>> find(const fs::path& dir, std::string_view key, std::size_t channels,
                                       std::size_t frames, Reader read_record) {
    const Paths paths = entry_paths(dir, key);
    auto text = read_text_file(paths.json, kMaxEntryRecordBytes);
    if (!text)
        return std::nullopt;
    // The audio is opened against the record's text, so the JSON has to be read first.
    auto wav = EntryAudio::open(paths.wav, channels, frames, *text);
    if (!wav)
        return std::nullopt;
    auto record = read_record(*text);
    if (!record)
        return std::nullopt;
    // Only an entry that passed every step is refreshed; one that fails keeps its old times and
    // stays an early candidate for the sweep.
    touch(paths.wav);
    touch(paths.json);
    return FoundEntry<Record>{std::move(*wav), std::move(*record)};
}

// The entry's marker, created exclusively and locked while its writer
// lives; another live writer's marker stops the store, a dead one's is
// removed. -1 when the entry is not ours to write.
int take_marker(const fs::path& path) {
    // The second attempt is for the case where the first met a dead writer's marker and removed
    // it. If another writer creates its own in between, that one is found on the second attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = create_locked(path);
        if (fd >= 0)
            return fd;
        // errno still belongs to create_locked() here, so no other call may come between. Errors
        // other than an existing file, such as a folder that cannot be written, give up at once.
        if (errno != EEXIST || !remove_if_abandoned(path))
            return -1;
    }
    return -1;
}

// The cache's own temporary files: entry markers and the files being
// written ("<name>.tmp-<digits>").
bool is_temporary(std::string_view suffix) {
    if (suffix == kMarkerSuffix)
        return true;
    for (std::string_view base : {std::string_view(".wav"), std::string_view(".json"), kMarkerSuffix}) {
        // The first test also guards the second: a suffix shorter than base fails it, so substr()
        // is never asked to start past the end.
        if (suffix.substr(0, base.size()) != base || suffix.substr(base.size(), kReplacingMark.size()) != kReplacingMark)
            continue;
        // For ".wav.tmp-123" the base is ".wav", the mark takes the next five characters and "123"
        // is left. A bare ".wav.tmp-" has no digits and is refused.
        const std::string_view digits = suffix.substr(base.size() + kReplacingMark.size());
        return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    }
    return false;
}

// A flat JSON object as a writer value: the clean stage's params.
Result<JsonValue> flat_object(const json::Document& doc, const json::Node& node) {
    // Copies scalars with their number kind kept, and refuses nested lists and maps. keys and
    // items run in parallel, so one index serves both.
    if (node.kind != json::Kind::Object)
        return json::wrong_type(doc, node, "a map");
    JsonValue out = JsonValue::object();
    for (std::size_t i = 0; i < node.keys.size(); ++i) {
        const json::Node& v = node.items[i];
        switch (v.kind) {
        case json::Kind::Null: out.set(node.keys[i], nullptr); break;
        case json::Kind::Bool: out.set(node.keys[i], v.boolean); break;
        case json::Kind::Int: out.set(node.keys[i], v.int_value); break;
        case json::Kind::Uint: out.set(node.keys[i], v.uint_value); break;
        case json::Kind::Float: out.set(node.keys[i], v.float_value); break;
        case json::Kind::String: out.set(node.keys[i], v.text); break;
        default: return json::wrong_type(doc, v, "a plain value");
        }
    }
    return out;
}

} // namespace

// Since the running hash is the only state, hashing "a" and then "b" from that result equals
// hashing "ab" in one call; file_hash() depends on this to work block by block. The product wraps
// modulo 2^64.
std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash) {
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= kFnvPrime;
    }
    return hash;
}

// Memory use stays at one block whatever the file's size. An empty file gives the bare offset and
// length 0, "cbf29ce4842223250".
Result<std::string> file_hash(const fs::path& path, const std::function<void(std::size_t bytes)>& read) {
    auto file = open_regular_file(path);
    ZUVO_TRY(file);
    std::vector<char> block(kHashBlockBytes);
    std::uint64_t hash = kFnvOffset;
    std::uint64_t length = 0;
    for (;;) {
        // A file of exactly 1048576 bytes takes two reads, the second returning 0, and the
        // callback hears of both.
        const std::size_t got = std::fread(block.data(), 1, block.size(), file->get());
        hash = fnv1a64(std::string_view(block.data(), got), hash);
        length += got;
        if (read)
            read(got);
        if (got < block.size())
            break;
    }
    // A short read ends the loop both at the end of the file and on an error, so the two are told
    // apart here. EIO stands in when errno was left at zero.
    if (std::ferror(file->get()))
        return EngineError::from_errno(errno ? errno : EIO);
    return hex(hash, true) + hex(length, false);
}

std::string entry_name(std::string_view key) {
    return hex(fnv1a64(key, kFnvOffset), true) + hex(fnv1a64(key, kFnvSwapped), true);
}

// Compares sizes without opening either file. It does not refresh the times, so a true answer does
// not keep the entry from a later sweep.
bool entry_stored(const fs::path& dir, std::string_view key, std::size_t channels, std::uint64_t frames) {
    const auto bytes = entry_audio_bytes(channels, frames);
    if (!bytes)
        return false;
    const Paths paths = entry_paths(dir, key);
    std::error_code ec;
    const auto size = fs::file_size(paths.wav, ec);
    return !ec && size == *bytes && fs::is_regular_file(paths.json, ec);
}

// Channels 0 and 1 of fingerprint F give "F#c0+1", channel 0 alone gives "F#c0", and no selection
// gives "F". channel_r counts only when channel is set.
std::string source_key(const TrackSpec& track, std::string_view fingerprint) {
    std::string key(fingerprint);
    if (track.channel) {
        key.append("#c").append(std::to_string(*track.channel));
        if (track.channel_r)
            key.append("+").append(std::to_string(*track.channel_r));
    }
    return key;
}

// Fields without effect are kept out, so that they do not split the cache: the attenuation counts
// only in custom mode, and the eq values only beside voice_space_db. Any new field that changes
// the sound has to be added here, or old results would be returned for it.
std::string chain_signature(const ChainSpec& s) {
    const bool custom = s.clean == CleanMode::Custom;
    JsonValue sig = JsonValue::object();
    sig.set("ca", custom ? widened(s.clean_atten_db) : JsonValue());
    sig.set("clean", clean_mode_json(s.clean));
    sig.set("comp", s.compressor ? compressor_json(*s.compressor) : JsonValue());
    if (s.voice_space_db && s.eq_hz)
        sig.set("eqhz", widened(s.eq_hz));
    if (s.voice_space_db && s.eq_q)
        sig.set("eqq", widened(s.eq_q));
    sig.set("hp", widened(s.highpass_hz));
    sig.set("pk", widened(s.peak_ceiling_db));
    sig.set("vs", widened(s.voice_space_db));
    // Sorting makes the text independent of the order of the set() calls above.
    sig.sort_members();
    return to_json_compact(sig);
}

// The engine version is part of this key, so results of the whole chain are not reused across
// versions.
std::string whole_chain_key(std::string_view track_key, const ChainSpec& effective) {
    std::string key(track_key);
    key.append("|").append(chain_signature(effective)).append("|").append(kEngineVersion);
    key.append("|").append(kModelText).append("|").append(kSchema);
    return key;
}

// Holds only the clean mode and its attenuation, so a change to the compressor or the high-pass
// still finds the denoised audio. Unlike whole_chain_key() it leaves out the engine version.
std::string denoise_key(std::string_view track_key, const ChainSpec& effective) {
    std::string attenuation = "None";
    if (effective.clean == CleanMode::Custom && effective.clean_atten_db) {
        // Thousandths of a decibel as an integer give a stable text: 12.5 becomes "Some(12500)".
        // Differences finer than that can share a key.
        const double milli = std::round(static_cast<double>(*effective.clean_atten_db) * 1000.0);
        // A plain cast of a double outside the integer's range would be undefined behaviour.
        const auto n = saturate_cast<std::int64_t>(milli);
        attenuation = "Some(" + std::to_string(n) + ")";
    }
    std::string key(track_key);
    key.append("|dn|").append(clean_mode_debug_name(effective.clean)).append("|").append(attenuation);
    key.append("|").append(kModelText).append("|").append(kSchema);
    return key;
}

std::string denoise_meta_compact(const DenoiseMeta& meta) {
    JsonValue out = JsonValue::object();
    out.set("delay", meta.delay);
    out.set("realtime_factor", meta.realtime_factor);
    // Null params are written as an empty object because flat_object() accepts nothing else when
    // the record is read back.
    out.set("params", meta.params.is_null() ? JsonValue::object() : meta.params);
    return to_json_compact(out);
}

Result<DenoiseMeta> read_denoise_meta(std::string_view text) {
    auto doc = json::Document::parse(text);
    if (!doc)
        return std::move(doc).error();
    // All three fields are required, which is what lets slots 1 and 2 be dereferenced below
    // without a check.
    json::Record r(*doc, "struct DenoiseMeta", {"delay", "realtime_factor", "params"}, 3);
    ZUVO_TRY(r.read(doc->root()));
    DenoiseMeta meta;
    ZUVO_READ(meta.delay, r.u64(0, 0));
    ZUVO_READ(meta.realtime_factor, json::read_f64(*doc, *r.slot(1)));
    ZUVO_READ(meta.params, flat_object(*doc, *r.slot(2)));
    return meta;
}

std::optional<FoundEntry<ChainReport>> find_chain(const fs::path& dir, std::string_view key, std::size_t channels,
                                                  std::size_t frames) {
    return find<ChainReport>(dir, key, channels, frames, [](std::string_view text) { return read_chain_report(text); });
}

std::optional<FoundEntry<DenoiseMeta>> find_denoise(const fs::path& dir, std::string_view key, std::size_t channels,
                                                    std::size_t frames) {
    return find<DenoiseMeta>(dir, key, channels, frames, [](std::string_view text) { return read_denoise_meta(text); });
}

// The marker comes before any audio is opened, so two writers never work on the same entry. A
// folder that could not be created shows up as a failure to take the marker.
std::unique_ptr<EntryWriter> EntryWriter::begin(const fs::path& dir, std::string_view key, std::size_t channels,
                                                std::size_t frames) {
    (void)create_folders(dir);
    const Paths paths = entry_paths(dir, key);
    const int marker = take_marker(paths.tmp);
    if (marker < 0)
        return nullptr;
    std::unique_ptr<EntryWriter> out(new EntryWriter());
    out->marker_ = marker;
    out->tmp_ = paths.tmp;
    out->json_ = paths.json;
    // If this fails the writer is still returned, with no audio behind it: put() and commit() then
    // do nothing, and the destructor releases the marker.
    auto writer = EntryAudioWriter::open(paths.wav, channels, frames);
    if (writer)
        out->wav_writer_.emplace(std::move(*writer));
    return out;
}

EntryWriter::~EntryWriter() {
    wav_writer_.reset(); // an audio file not committed goes
    // The marker goes while still held, so that no other writer takes it
    // for one left by a writer that died.
    ::unlink(tmp_.c_str());
    ::close(marker_);
}

// count is the number of frames in this run, not of channels. The first failure drops the audio
// writer, which turns all later calls into no-ops.
void EntryWriter::put(const float* const* channels, std::size_t count) {
    if (wav_writer_ && !wav_writer_->put(channels, count))
        wav_writer_.reset();
}

// The audio is committed with the same record text that a lookup will later open it against. If
// the record cannot be written, the audio is not committed either.
void EntryWriter::commit(std::string_view record) {
    if (wav_writer_ && write_text_file(json_, record))
        (void)wav_writer_->commit(record);
    // Makes a second commit do nothing.
    wav_writer_.reset();
}

void EntryWriter::commit_chain(const ChainReport& report) {
    // Stored with the hit flag cleared, so that a record never claims to come from the cache by
    // itself; the caller's report is left unchanged.
    ChainReport stored = report;
    stored.cache_hit = false;
    commit(chain_report_compact(stored));
}

void EntryWriter::commit_denoise(const DenoiseMeta& meta) { commit(denoise_meta_compact(meta)); }

namespace {

// Passes the whole clip in one run and leaves the commit to the caller, since the two kinds of
// entry differ only in their record.
std::unique_ptr<EntryWriter> writer_of(const fs::path& dir, std::string_view key, const Audio& audio) {
    auto writer = EntryWriter::begin(dir, key, audio.channels.size(), audio.frames());
    if (writer) {
        std::vector<const float*> channels;
        for (const auto& channel : audio.channels)
            channels.push_back(channel.data());
        writer->put(channels.data(), audio.frames());
    }
    return writer;
}

} // namespace

void store_chain(const fs::path& dir, std::string_view key, const Audio& audio, const ChainReport& report) {
    // The writer lives only for this statement, so the marker is released as soon as the commit is
    // done.
    if (auto writer = writer_of(dir, key, audio))
        writer->commit_chain(report);
}

void store_denoise(const fs::path& dir, std::string_view key, const Audio& audio, const DenoiseMeta& meta) {
    if (auto writer = writer_of(dir, key, audio))
        writer->commit_denoise(meta);
}

std::chrono::system_clock::time_point cache_clock_now() {
    // File times come from the kernel's coarse clock, which can lag the precise one by a tick.
    // With the precise clock, a file touched just after the start could seem older than the render
    // and be swept.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(nanoseconds(now))));
}

// Groups the files by entry, orders the groups by age, clears abandoned temporaries and then
// deletes from the oldest. With a limit of 100 and old entries of 60, 50 and 40 bytes, the total
// of 150 falls to 90 after the first, and the other two stay.
SweepReport sweep_cache(const fs::path& dir, std::uint64_t limit_bytes,
                        std::chrono::system_clock::time_point render_start) {
    struct File {
        fs::path path;
        std::uint64_t bytes = 0;
        std::int64_t modified_ns = 0;
    };
    struct Group {
        std::uint64_t bytes = 0;
        // A group with only temporaries keeps this minimum and sorts first; the deletion loop
        // skips it because it has no files.
        std::int64_t newest_ns = std::numeric_limits<std::int64_t>::min();
        std::vector<fs::path> files;
        std::vector<File> temporaries;
        bool live = false; // a writer is at work on it
    };
    std::map<std::string, Group> by_stem;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return {};
    // An error while advancing ends the scan early, and the sweep goes on with what it has seen.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        // The min() keeps substr() in range for names shorter than 32 characters, which the length
        // test below then skips.
        const std::string_view suffix = std::string_view(name).substr(std::min(name.size(), kNameLength));
        const std::string stem = name.substr(0, std::min(name.size(), kNameLength));
        // Files not named like an entry are neither counted nor deleted.
        if (stem.size() != kNameLength || stem.find_first_not_of(kNameDigits) != std::string::npos)
            continue;
        const bool temporary = is_temporary(suffix);
        if (suffix != ".wav" && suffix != ".json" && !temporary)
            continue;
        // lstat() does not follow links, so a symbolic link is skipped rather than counted at its
        // target's size.
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        Group& group = by_stem[stem];
        const auto bytes = static_cast<std::uint64_t>(st.st_size);
        group.bytes += bytes;
        if (temporary) {
            group.temporaries.push_back({path, bytes, nanoseconds(st.st_mtim)});
        } else {
            // The newer of the two files decides the entry's age. Temporaries do not affect it.
            group.newest_ns = std::max(group.newest_ns, nanoseconds(st.st_mtim));
            group.files.push_back(path);
        }
    }

    std::vector<Group> groups;
    for (auto& [stem, group] : by_stem)
        groups.push_back(std::move(group));
    // The map yields the groups in name order and the sort is stable, so entries of equal age go
    // in a fixed order.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& b) { return a.newest_ns < b.newest_ns; });

    SweepReport report;
    report.entries_before = groups.size();
    for (const Group& group : groups)
        report.bytes_before += group.bytes;
    std::uint64_t total = report.bytes_before;
    const std::int64_t start_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(render_start.time_since_epoch()).count();
    // Temporary files that no live writer holds go first, whatever the
    // limit: nothing else would ever remove them. A live writer's count
    // toward the limit and keep its entry.
    for (Group& group : groups) {
        for (const File& file : group.temporaries) {
            // The age is tested first, so a temporary made during this render is never probed. It
            // counts as live even if its writer has already gone.
            if (file.modified_ns < start_ns && remove_if_abandoned(file.path)) {
                group.bytes -= file.bytes;
                total -= file.bytes;
            } else {
                group.live = true;
            }
        }
        // Such a group was counted in entries_before although it had no finished files, so its
        // disappearance counts as a removal.
        if (!group.temporaries.empty() && group.files.empty() && !group.live)
            ++report.removed;
    }
    for (const Group& group : groups) {
        if (total <= limit_bytes)
            break;
        if (group.live || group.files.empty())
            continue;
        // Equality keeps the entry: on a coarse clock, a file touched in the same tick as the
        // start carries the same time.
        if (group.newest_ns >= start_ns)
            continue; // written or used by this render
        const bool all_deleted = std::all_of(group.files.begin(), group.files.end(),
                                             [](const fs::path& file) { return ::unlink(file.c_str()) == 0; });
        // If a file cannot be deleted, the entry's bytes stay in the total and the loop tries the
        // next oldest.
        if (all_deleted) {
            ++report.removed;
            total -= group.bytes;
        }
    }
    report.bytes_after = total;
    return report;
}

} // namespace zuvo::chain
