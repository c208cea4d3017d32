/*
 * Checks the on-disk cache that keeps processed audio as a WAV file with a JSON record beside it,
 * from key text to removal. A key is hashed by entry_name into the shared file stem, a store call
 * writes both files, a find call returns the record with an audio reader, and sweep_cache deletes
 * old entries to meet a byte limit. The damage tests follow one pattern: store, prove a hit, spoil
 * something on disk, then expect a miss. Tests that depend on age back-date files through
 * set_mtime instead of waiting, and tests built on the fixture work in a temporary folder of their
 * own.
 */
#include "core/chain_cache.h"

#include "core/chain.h"
#include "core/fileio.h"
#include "core/wav.h"
#include "core/tests/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

namespace zuvo::chain {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// GoogleTest builds a new fixture object for each test, so files left by one test cannot be seen
// by the next.
class ChainCache : public ::testing::Test {
protected:
    // Creates a file filled with `bytes` copies of 'x' and returns its path. The sweep tests need
    // only names, sizes and times, so the content need not be valid audio or JSON.
    fs::path file(const std::string& name, std::size_t bytes = 0) {
        return temp_.file(name, std::string(bytes, 'x'));
    }

    // Must be declared before dir_, because members are initialised in declaration order and dir_
    // takes its value from temp_.path().
    test::TempDir temp_;
    const fs::path dir_ = temp_.path();
};

// Gives channel c a sine at c + 1 times the base frequency, so a store or read that mixed up or
// duplicated channels would fail the sample comparison. The values depend on the indices alone, so
// two calls with the same shape give equal audio.
Audio tone(std::size_t channels, std::size_t frames) {
    Audio a;
    a.rate = kProjectRate;
    a.channels.assign(channels, std::vector<float>(frames));
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            a.channels[c][i] = 0.25f * std::sin(0.01f * static_cast<float>(i * (c + 1)));
    return a;
}

// Returns void because ASSERT_EQ needs that. A failure here leaves only this helper, and the
// calling test runs on, marked as failed.
void set_mtime(const fs::path& p, std::chrono::system_clock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    // UTIME_OMIT leaves the access time as it is. The second element splits the nanosecond count
    // into whole seconds and remainder: 1'500'000'000 ns becomes 1 s and 500'000'000 ns.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ns / 1'000'000'000), ns % 1'000'000'000}};
    // With AT_SYMLINK_NOFOLLOW a link gets the new time itself and its target keeps its own.
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// An entry found and read whole, each block proven as it is read; none when
// it misses or a block does not prove itself.
template <typename Record>
struct WholeEntry {
    Audio audio;
    Record record;
};

// Takes the lookup result by value so that the record can be moved out at the end. A miss in the
// lookup and a failed read both come back as nullopt, so the tests using this cannot tell one from
// the other.
template <typename Record>
std::optional<WholeEntry<Record>> read_entry_whole(std::optional<FoundEntry<Record>> found) {
    if (!found)
        return std::nullopt;
    Audio audio;
    // The rate is set from the project constant and not taken from the entry, so comparing it
    // would prove nothing about the file.
    audio.rate = kProjectRate;
    audio.channels.resize(found->audio.channels());
    // Called once per window with one pointer per channel. It appends, so the result is right only
    // if the windows arrive in order and without gaps, which the sample comparisons then confirm.
    const EntryAudio::Use append = [&](const float* const* channels, std::size_t count) {
        for (std::size_t c = 0; c < audio.channels.size(); ++c)
            audio.channels[c].insert(audio.channels[c].end(), channels[c], channels[c] + count);
    };
    // On failure the audio gathered so far is dropped with the local variable, so no partial entry
    // reaches a test.
    if (!found->audio.read(0, found->audio.frames(), kEntryBlockFrames, &append))
        return std::nullopt;
    return WholeEntry<Record>{std::move(audio), std::move(found->record)};
}

// The entries of `key` for an input like `input`.
std::optional<WholeEntry<ChainReport>> read_chain_entry(const fs::path& dir, std::string_view key,
                                                        const Audio& input) {
    // The channel and frame counts of `input` are part of the lookup: the same key with another
    // shape has to miss.
    return read_entry_whole(find_chain(dir, key, input.channels.size(), input.frames()));
}
std::optional<WholeEntry<DenoiseMeta>> read_denoise_entry(const fs::path& dir, std::string_view key,
                                                          const Audio& input) {
    return read_entry_whole(find_denoise(dir, key, input.channels.size(), input.frames()));
}

// Reports a failed stat with EXPECT because ASSERT cannot be used in a function that returns a
// value. The zeroed struct then yields the epoch, which also fails the "not older than" checks of
// the callers.
std::chrono::system_clock::time_point mtime(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

TEST_F(ChainCache, FingerprintHashesEveryByteAndAppendsTheLength) {
    // For an empty file the hash is the bare FNV-1a starting value, and the final 0 is the length.
    EXPECT_EQ(*file_hash(file("empty")), "cbf29ce4842223250");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is hashed on the next line. The expected text is sixteen hash digits followed
    // by the length 3.
    std::ofstream(dir_ / "abc", std::ios::binary) << "abc";
    EXPECT_EQ(*file_hash(dir_ / "abc"), "e71fa2190541574b3");
    // Across the 1 MiB read blocks the hash is that of the whole text.
    const std::string big(1048576 + 17, 'q');
    std::ofstream(dir_ / "big", std::ios::binary) << big;
    char expect[40];
    // The hash is padded to sixteen digits and the length is unpadded hexadecimal: 1048576 + 17
    // bytes end the text in 100011.
    std::snprintf(expect, sizeof expect, "%016llx%zx",
                  static_cast<unsigned long long>(fnv1a64(big, 0xcbf29ce484222325ull)), big.size());
    EXPECT_EQ(*file_hash(dir_ / "big"), expect);
    // A file that cannot be opened gives an error result with a code, not an exception or an empty
    // hash.
    auto missing = file_hash(dir_ / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ErrorCode::E_IO);
}

TEST(ChainKeys, EntryNamesSignaturesAndKeyTexts) {
    // The first sixteen digits equal the hash file_hash gives for the bytes "abc" above. The name
    // is 32 hexadecimal digits long, the stem length the sweep tests rely on.
    EXPECT_EQ(entry_name("abc"), "e71fa2190541574b7bab84f7414251ac");

    ChainSpec dialogue;
    dialogue.enabled = dialogue.preset = true;
    // The exact text matters because it goes into the key: another field order or number format
    // would turn existing entries into misses. Stages that are off still appear, as null.
    EXPECT_EQ(chain_signature(resolve(dialogue, Role::Dialogue)),
              R"({"ca":null,"clean":"off","comp":{"attack_ms":10.0,"knee_db":6.0,"ratio":2.5,)"
              R"("release_ms":150.0,"threshold_db":-20.0},"hp":80.0,"pk":-1.0,"vs":null})");

    ChainSpec music = dialogue;
    // 0.7f has no exact binary form, so the signature shows the float widened to double,
    // 0.699999988079071, where 3000 stays exact.
    music.eq_q = 0.7f;
    music.eq_hz = 3000.0f;
    music.clean = CleanMode::Custom;
    music.clean_atten_db = 18.0f;
    EXPECT_EQ(chain_signature(resolve(music, Role::Music)),
              R"({"ca":18.0,"clean":"custom","comp":null,"eqhz":3000.0,"eqq":0.699999988079071,)"
              R"("hp":null,"pk":null,"vs":-3.0})");
    // Disabling the stage sets vs to null and drops eqhz and eqq altogether, so leftover values of
    // a removed stage cannot split the cache.
    music.disabled = {"eq"};
    EXPECT_EQ(chain_signature(resolve(music, Role::Music)),
              R"({"ca":18.0,"clean":"custom","comp":null,"hp":null,"pk":null,"vs":null})")
        << "eq_hz and eq_q count only with the voice-space stage";

    // The whole-chain key joins the track key, the signature, a version text, the model name and
    // the schema with bars, so a change in one of them leads to another entry.
    EXPECT_EQ(whole_chain_key("k#c0+1", resolve(dialogue, Role::Dialogue)),
              "k#c0+1|" + chain_signature(resolve(dialogue, Role::Dialogue)) +
                  "|0.5.0|DeepFilterNet3 (nfilt rev 7b14b89)|schema2");

    ChainSpec clean;
    clean.enabled = true;
    clean.clean = CleanMode::Gentle;
    // The denoise key holds only the clean mode, its custom attenuation, the model and the schema.
    // A named mode has no custom attenuation and writes None.
    EXPECT_EQ(denoise_key("k", resolve(clean, Role::Music)),
              "k|dn|Gentle|None|DeepFilterNet3 (nfilt rev 7b14b89)|schema2");
    clean.clean = CleanMode::Custom;
    // The attenuation is written as whole thousandths: 150 gives 150000 and 12.25 gives 12250,
    // which keeps float formatting out of the key.
    clean.clean_atten_db = 150.0f;
    EXPECT_EQ(denoise_key("k", clean), "k|dn|Custom|Some(150000)|DeepFilterNet3 (nfilt rev 7b14b89)|schema2");
    clean.clean_atten_db = 12.25f;
    // The first 24 characters end just after the bar that follows the attenuation.
    EXPECT_EQ(denoise_key("k", clean).substr(0, 24), "k|dn|Custom|Some(12250)|");
}

TEST(ChainKeys, WhatChangesTheKeys) {
    ChainSpec base;
    base.enabled = true;
    base.clean = CleanMode::Firm;
    base.highpass_hz = 100.0f;
    // Resolves the spec first and builds both keys from the result, so the checks compare
    // effective chains and not the raw settings.
    const auto keys = [](const ChainSpec& s, std::string_view track = "t") {
        const ChainSpec e = resolve(s, Role::Dialogue);
        return std::pair{whole_chain_key(track, e), denoise_key(track, e)};
    };
    const auto [whole, dn] = keys(base);

    ChainSpec absent_disabled = base;
    // The base spec sets neither stage, so after resolving, both specs describe the same chain and
    // must share an entry.
    absent_disabled.disabled = {"compressor", "EQ"};
    EXPECT_EQ(keys(absent_disabled).first, whole) << "removing a stage that is not there changes nothing";

    ChainSpec later = base;
    // The high-pass runs after the clean stage. A new cutoff therefore needs a new whole-chain
    // result, but the costly denoised audio can be used again.
    later.highpass_hz = 120.0f;
    EXPECT_NE(keys(later).first, whole);
    EXPECT_EQ(keys(later).second, dn) << "stages after the clean stage keep the denoise key";

    ChainSpec gentler = base;
    gentler.clean = CleanMode::Gentle;
    EXPECT_NE(keys(gentler).second, dn);
    EXPECT_NE(keys(base, "t#c1").first, whole) << "another channel selection";
}

TEST(DenoiseMeta, WritesInFieldOrderAndReadsBack) {
    // 0.125 is exact in binary, so the expected text needs no rounding and the round trip can be
    // compared character by character.
    DenoiseMeta meta{1440, 0.125, JsonObject{{"atten_lim_db", 12.0}, {"mode", "gentle"}, {"stereo_mask", "shared(max)"}}};
    const std::string text = denoise_meta_compact(meta);
    EXPECT_EQ(text, R"({"delay":1440,"realtime_factor":0.125,"params":{"atten_lim_db":12.0,"mode":"gentle",)"
                    R"x("stereo_mask":"shared(max)"}})x");
    auto back = read_denoise_meta(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(denoise_meta_compact(*back), text);

    // JSON has no NaN, so the writer puts null there and the reader has to refuse it. A missing
    // factor and cut text are refused in the same way.
    meta.realtime_factor = std::nan("");
    EXPECT_FALSE(read_denoise_meta(denoise_meta_compact(meta)).ok()) << "a null factor is a damaged entry";
    EXPECT_FALSE(read_denoise_meta(R"({"delay":1,"params":{}})").ok());
    EXPECT_FALSE(read_denoise_meta("{").ok());
}

TEST_F(ChainCache, StoreThenLookupHitsOnlyForTheSameShape) {
    const Audio audio = tone(2, 1000);
    ChainReport report;
    report.stages.push_back({"highpass", JsonObject{{"fc_hz", 80.0}}, 0});
    report.realtime_factor = 0.5;
    // Set to true on purpose: the store has to write false, or a report that came from a hit would
    // be kept as if it had not been computed.
    report.cache_hit = true;
    report.peak_after = 0.25f;
    store_chain(dir_ / "made" / "here", "key", audio, report);

    const fs::path folder = dir_ / "made" / "here";
    auto hit = read_chain_entry(folder, "key", audio);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->audio.channels, audio.channels);
    EXPECT_FALSE(hit->record.cache_hit) << "stored as computed";
    EXPECT_EQ(hit->record.realtime_factor, 0.5);
    // Compares the full text with a copy of the report that differs only in cache_hit, so other
    // fields changed by the round trip would show.
    EXPECT_EQ(chain_report_compact(hit->record), chain_report_compact([&] { auto r = report; r.cache_hit = false; return r; }()));
    // The marker file held during a store must be gone once the store has finished.
    EXPECT_FALSE(fs::exists(folder / (entry_name("key") + ".tmp.wav")));

    EXPECT_FALSE(read_chain_entry(folder, "other", audio));
    EXPECT_FALSE(read_chain_entry(folder, "key", tone(1, 1000))) << "channel count differs";
    EXPECT_FALSE(read_chain_entry(folder, "key", tone(2, 999))) << "length differs";
    // Both kinds of entry take their file names from the key alone, so here the lookup finds the
    // chain's files and must reject them by the content of the record.
    EXPECT_FALSE(read_denoise_entry(folder, "key", audio)) << "a chain report is no denoise record";
}

TEST_F(ChainCache, HitRefreshesModificationTimes) {
    const Audio audio = tone(1, 100);
    store_denoise(dir_, "dn", audio, DenoiseMeta{1440, 0.1, JsonValue::object()});
    const fs::path wav = dir_ / (entry_name("dn") + ".wav"), json = dir_ / (entry_name("dn") + ".json");
    const auto old = std::chrono::system_clock::now() - 24h;
    set_mtime(wav, old);
    set_mtime(json, old);
    // Read after the files were back-dated by a day and before the lookup, so only a refresh by
    // the lookup itself can satisfy the checks below. Both files need the refresh to count as
    // recently used.
    const auto before = cache_clock_now();
    auto hit = read_denoise_entry(dir_, "dn", audio);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->record.delay, 1440u);
    EXPECT_GE(mtime(wav), before);
    EXPECT_GE(mtime(json), before);
}

TEST_F(ChainCache, DamagedEntriesMissAndAreRewritten) {
    const Audio audio = tone(1, 500);
    const fs::path json = dir_ / (entry_name("k") + ".json"), wav = dir_ / (entry_name("k") + ".wav");
    const DenoiseMeta meta{1440, 0.1, JsonValue::object()};
    store_denoise(dir_, "k", audio, meta);
    // Truncates the record in the middle of a number while the WAV stays whole, so the miss has to
    // come from the record.
    std::ofstream(json, std::ios::trunc) << R"({"delay":14)";
    EXPECT_FALSE(read_denoise_entry(dir_, "k", audio)) << "cut JSON";
    store_denoise(dir_, "k", audio, meta);
    EXPECT_TRUE(read_denoise_entry(dir_, "k", audio));

    fs::resize_file(wav, 100);
    EXPECT_FALSE(read_denoise_entry(dir_, "k", audio)) << "cut WAV";
    store_denoise(dir_, "k", audio, meta);
    EXPECT_TRUE(read_denoise_entry(dir_, "k", audio));
}

// Bytes of a file, changed in place.
void change_bytes(const fs::path& path, std::uint64_t offset, const std::string& bytes) {
    // Opening for both input and output keeps the existing content. Output alone would truncate
    // the file and turn a small change into a cut.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string bytes_at(const fs::path& path, std::uint64_t offset, std::size_t n) {
    std::ifstream f(path, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(offset));
    // The string has its full size from the start, so a read that runs past the end of the file
    // leaves zero bytes in the tail and does not shorten the result.
    std::string out(n, '\0');
    f.read(out.data(), static_cast<std::streamsize>(n));
    return out;
}

// Every bit of `n` bytes flipped.
void flip(const fs::path& path, std::uint64_t offset, std::size_t n) {
    // Inverting guarantees that each byte really changes, whatever it held, which a fixed pattern
    // could not. Flipping the same range twice restores it.
    std::string bytes = bytes_at(path, offset, n);
    for (char& b : bytes)
        b = static_cast<char>(~b);
    change_bytes(path, offset, bytes);
}

// Every byte of an entry is proven before it is used: a change anywhere in
// its audio, its checksums, its header or its record, an entry of the
// earlier layout without checksums, and blocks in each other's places are
// all misses; the next store replaces the entry.
TEST_F(ChainCache, EntriesWhoseChecksumsDoNotProveThemMiss) {
    constexpr std::uint64_t B = kEntryBlockFrames;
    // Two full blocks and a last one of 100 frames, so full and short blocks are both covered.
    const Audio audio = tone(2, 2 * B + 100);
    const DenoiseMeta meta{1440, 0.1, JsonValue::object()};
    const fs::path json = dir_ / (entry_name("k") + ".json"), wav = dir_ / (entry_name("k") + ".wav");
    // A frame is two channels of 4-byte floats, samples begin at byte 68, and `chunk` is the first
    // byte after them, where the checksums start. Changing the channel count of the test audio
    // means changing `frame` too.
    const std::uint64_t frame = 8, data = 68, chunk = data + audio.frames() * frame;
    struct Case {
        const char* why;
        std::function<void()> damage;
    };
    // Each case spoils one thing and leaves the rest valid. The record with delay 1441 parses
    // without error, so parsing alone cannot catch it, and the cut at `chunk` keeps all samples
    // but loses the checksums.
    const Case cases[] = {
        {"64 bytes of the second block", [&] { flip(wav, data + (B + 10) * frame, 64); }},
        {"a sample of the last, short block", [&] { flip(wav, chunk - 4, 4); }},
        {"a block's checksum", [&] { flip(wav, chunk + 8 + 16 + 4, 1); }},
        {"the checksum of the chunk", [&] { flip(wav, fs::file_size(wav) - 1, 1); }},
        {"the header's rate", [&] { change_bytes(wav, 24, "\x44\xac\x00\x00"); }},
        {"the record, still readable", [&] { std::ofstream(json, std::ios::trunc) << denoise_meta_compact({1441, 0.1, JsonValue::object()}); }},
        {"an entry of the earlier layout, the audio alone", [&] { ASSERT_TRUE(write_wav_f32(wav, audio).ok()); }},
        {"cut after its data", [&] { fs::resize_file(wav, chunk); }},
        {"longer", [&] { std::ofstream(wav, std::ios::app | std::ios::binary) << "more"; }},
        {"two blocks in each other's places",
         [&] {
             // Both blocks are read before either is written, because the first write overwrites
             // the first block. The checksums stay in place, so each full block now stands against
             // the other's.
             const std::string first = bytes_at(wav, data, B * frame), second = bytes_at(wav, data + B * frame, B * frame);
             change_bytes(wav, data, second);
             change_bytes(wav, data + B * frame, first);
         }},
    };
    for (const Case& c : cases) {
        // Storing anew repairs the damage of the previous case. The hit proven next shows that the
        // later miss comes from this case's damage alone.
        store_denoise(dir_, "k", audio, meta);
        auto hit = read_denoise_entry(dir_, "k", audio);
        ASSERT_TRUE(hit) << c.why;
        ASSERT_EQ(hit->audio.channels, audio.channels) << c.why;
        c.damage();
        EXPECT_FALSE(read_denoise_entry(dir_, "k", audio)) << c.why;
    }
    store_denoise(dir_, "k", audio, meta);
    EXPECT_TRUE(read_denoise_entry(dir_, "k", audio)) << "the store replaced the damaged entry";
}

// A part of an entry is read and proven block by block: any range, in any
// window, gives the stored samples; a damaged block fails only the ranges
// that use it, before any of their samples is handed out.
TEST_F(ChainCache, APartOfAnEntryReadsAndProvesOnlyItsBlocks) {
    constexpr std::uint64_t B = kEntryBlockFrames;
    // Four blocks, the last of them only 7 frames long.
    const Audio audio = tone(2, 3 * B + 7);
    store_chain(dir_, "k", audio, ChainReport{});
    // Looks the entry up again on each call, so damage done between calls is seen. The lookup is
    // given the length of the whole entry, and the range applies only to the read.
    const auto part = [&](std::uint64_t first, std::uint64_t count, std::size_t window) -> std::optional<Audio> {
        auto found = find_chain(dir_, "k", 2, audio.frames());
        if (!found)
            return std::nullopt;
        Audio got;
        got.channels.resize(2);
        std::size_t calls = 0;
        const EntryAudio::Use take = [&](const float* const* channels, std::size_t n) {
            EXPECT_LE(n, window);
            ++calls;
            for (std::size_t c = 0; c < 2; ++c)
                got.channels[c].insert(got.channels[c].end(), channels[c], channels[c] + n);
        };
        // The first read has no receiver and only proves the range; the second hands the samples
        // out. If either fails, `calls` must still be 0: a block found bad after earlier windows
        // had been delivered would break that.
        if (!found->audio.read(first, count, window, nullptr) || !found->audio.read(first, count, window, &take)) {
            EXPECT_EQ(calls, 0u) << "nothing handed out of a range not proven";
            return std::nullopt;
        }
        return got;
    };
    // Cuts the expected samples straight from the source audio. The range must lie inside it,
    // since the iterators are not checked.
    const auto cut = [&](std::uint64_t first, std::uint64_t count) {
        Audio a;
        for (const auto& channel : audio.channels)
            a.channels.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(first),
                                    channel.begin() + static_cast<std::ptrdiff_t>(first + count));
        return a.channels;
    };
    struct Range {
        std::uint64_t first, count;
        std::size_t window;
    };
    // With 3 * B + 7 frames, {B - 3, 10, 4} takes 3 frames of the first block and 7 of the second
    // in windows of at most 4, {5, 2 * B, 1000} touches three blocks, and {2 * B + 1, B + 6, B}
    // ends exactly at the last frame. The empty range must succeed and give two empty channels.
    const Range ranges[] = {{0, audio.frames(), 32768}, {B - 3, 10, 4}, {5, 2 * B, 1000},
                            {3 * B, 7, 32768},          {2 * B + 1, B + 6, B}, {B, 0, 16}};
    for (const Range& r : ranges) {
        auto got = part(r.first, r.count, r.window);
        ASSERT_TRUE(got) << r.first << "+" << r.count;
        EXPECT_EQ(got->channels, cut(r.first, r.count)) << r.first << "+" << r.count;
    }
    // Starts at the short block and asks for 8 frames where 7 exist. The read has to fail, not
    // return fewer.
    EXPECT_FALSE(part(3 * B, 8, 16)) << "past the end";

    // The second block damaged.
    flip(dir_ / (entry_name("k") + ".wav"), 68 + (B + 100) * 8, 64);
    // The range ends at frame B + 6 and the damage starts at B + 100, so none of the requested
    // samples changed. It still fails because a block is proven as a whole.
    EXPECT_FALSE(part(B - 3, 10, 4));
    EXPECT_FALSE(part(0, audio.frames(), 32768));
    auto before = part(0, B, 32768);
    ASSERT_TRUE(before) << "the first block alone is sound";
    EXPECT_EQ(before->channels, cut(0, B));
    auto after = part(2 * B, B + 7, 32768);
    ASSERT_TRUE(after) << "the third and fourth blocks are sound";
    EXPECT_EQ(after->channels, cut(2 * B, B + 7));
}

TEST_F(ChainCache, EntriesThatAreNotFilesOfOursMissAtOnce) {
    alarm(60); // a pipe that blocked the lookup ends the test
    const Audio audio = tone(1, 100);
    const DenoiseMeta meta{1440, 0.1, JsonValue::object()};
    const fs::path json = dir_ / (entry_name("k") + ".json"), wav = dir_ / (entry_name("k") + ".wav");
    struct Case {
        const char* why;
        std::function<void()> damage;
    };
    // The old file is removed first because neither a link nor a pipe can be created under a name
    // that exists. Opening a pipe for reading normally waits for a writer, and /dev/zero never
    // ends, so a lookup must reject both without trying to read them through.
    const Case cases[] = {
        {"record linked to an endless device",
         [&] {
             fs::remove(json);
             fs::create_symlink("/dev/zero", json);
         }},
        {"record a named pipe",
         [&] {
             fs::remove(json);
             ASSERT_EQ(mkfifo(json.c_str(), 0600), 0);
         }},
        {"audio a named pipe",
         [&] {
             fs::remove(wav);
             ASSERT_EQ(mkfifo(wav.c_str(), 0600), 0);
         }},
        {"record far larger than any written",
         [&] { std::ofstream(json, std::ios::app) << std::string(70000, ' '); }},
    };
    for (const Case& c : cases) {
        // Clears the pipe, link or oversized record of the previous case, so each store starts
        // with no files under these names. Removing a link leaves its target alone.
        fs::remove(json);
        fs::remove(wav);
        store_denoise(dir_, "k", audio, meta);
        ASSERT_TRUE(read_denoise_entry(dir_, "k", audio)) << c.why;
        c.damage();
        EXPECT_FALSE(read_denoise_entry(dir_, "k", audio)) << c.why;
    }
    // Cancels the timer, which would otherwise end the test process during a later test.
    alarm(0);
}

TEST_F(ChainCache, ALiveWritersMarkerStopsTheStoreADeadOnesDoesNot) {
    const Audio audio = tone(1, 100);
    const DenoiseMeta meta{1440, 0.1, JsonValue::object()};
    const fs::path marker = dir_ / (entry_name("k") + ".tmp.wav");
    // Plays the other writer: the lock belongs to this descriptor and lasts until it is closed,
    // even within the same process.
    const int writer = create_locked(marker);
    ASSERT_GE(writer, 0);
    // The store gives up without an error and leaves the marker, which belongs to the other
    // writer.
    store_denoise(dir_, "k", audio, meta);
    EXPECT_FALSE(read_denoise_entry(dir_, "k", audio)) << "another writer holds the entry";
    EXPECT_TRUE(fs::exists(marker));

    ::close(writer); // the writer ends without removing its marker, as a killed one does
    // The marker file still exists, but nobody holds its lock, so the store takes it over, writes
    // the entry and removes the marker.
    store_denoise(dir_, "k", audio, meta);
    EXPECT_TRUE(read_denoise_entry(dir_, "k", audio)) << "a writer that is gone holds nothing";
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ChainCache, StoreIntoAnUnusableFolderIsSilent) {
    // A regular file stands where the folder should be, so the folder can be neither used nor
    // created, directly or one level below. The stores must return normally and leave the file as
    // it is.
    file("plain");
    store_chain(dir_ / "plain", "k", tone(1, 10), ChainReport{});
    store_chain(dir_ / "plain" / "below", "k", tone(1, 10), ChainReport{});
    EXPECT_TRUE(fs::is_regular_file(dir_ / "plain"));
    EXPECT_FALSE(read_chain_entry(dir_ / "plain", "k", tone(1, 10)));
}

// Stems of 32 lowercase hexadecimal digits, the form entry_name gives, so the sweep accepts them
// as entries.
const std::string kA(32, 'a'), kB(32, 'b'), kC(32, 'c'), kD(32, 'd');

TEST_F(ChainCache, SweepRemovesWholeEntriesLeastRecentlyUsedFirst) {
    // The render's start by the clock that stamps files: the system clock
    // reads finer and may stand after a file the render has just written.
    const auto start = cache_clock_now();
    const auto at = [&](const fs::path& p, std::chrono::seconds before) { set_mtime(p, start - before); };
    // a: oldest (its newest file counts), c: middle, b: newer, d: this render.
    at(file(kA + ".wav", 100), 400s);
    at(file(kA + ".json", 10), 300s);
    at(file(kB + ".wav", 100), 100s);
    at(file(kB + ".json", 10), 100s);
    at(file(kC + ".wav", 50), 200s);
    // These files keep their real times, which are not before `start`. That is what marks d as
    // belonging to the running render.
    file(kD + ".wav", 1000);
    file(kD + ".json", 10);
    // Neither counted nor deleted.
    const std::vector<std::string> others = {std::string(32, 'A') + ".wav", kA + ".wave", kA + "0.wav",
                                             std::string(31, 'a') + ".json", kA + ".tmp.json", "notes.txt"};
    // Large and older than the entries, so counting one would spoil the totals and treating one as
    // an entry would make it the first to go.
    for (const auto& name : others)
        at(file(name, 5000), 900s);
    fs::create_directory(dir_ / (kB + "0" + ".wav"));
    fs::create_symlink(dir_ / (kA + ".wav"), dir_ / (kD + ".tmp.wav"));
    const std::uint64_t all = 110 + 110 + 50 + 1010;

    struct Case { std::uint64_t limit; SweepReport expect; const char* why; };
    // The cases run in turn on the same folder, each starting from what the last one left. The
    // total is 1280: limit 1279 removes a (110) and leaves 1170, limit 1169 removes c (50) and
    // leaves 1120, and limit 0 removes b and leaves the 1010 bytes of d.
    const Case cases[] = {
        {all, {4, all, 0, all}, "at the limit nothing goes"},
        {all - 1, {4, all, 1, all - 110}, "the oldest entry goes first, whole"},
        {all - 111, {3, all - 110, 1, all - 160}, "then the next oldest"},
        {0, {2, 1120, 1, 1010}, "this render's entry stays even alone over the limit"},
    };
    for (const Case& c : cases) {
        const SweepReport r = sweep_cache(dir_, c.limit, start);
        EXPECT_EQ(r.entries_before, c.expect.entries_before) << c.why;
        EXPECT_EQ(r.bytes_before, c.expect.bytes_before) << c.why;
        EXPECT_EQ(r.removed, c.expect.removed) << c.why;
        EXPECT_EQ(r.bytes_after, c.expect.bytes_after) << c.why;
    }
    EXPECT_FALSE(fs::exists(dir_ / (kA + ".json")));
    EXPECT_FALSE(fs::exists(dir_ / (kB + ".wav")));
    EXPECT_TRUE(fs::exists(dir_ / (kD + ".wav")));
    for (const auto& name : others)
        EXPECT_TRUE(fs::exists(dir_ / name)) << name;
    // The link's target was removed with entry a, so fs::exists, which follows links, would report
    // false here. is_symlink looks at the link itself.
    EXPECT_TRUE(fs::is_symlink(dir_ / (kD + ".tmp.wav")));
}

// What a render killed while it stored leaves behind: the entry's marker
// and the files being written, full size, under names of their own.
TEST_F(ChainCache, SweepRemovesTheTemporaryFilesNoLiveWriterHolds) {
    const auto start = cache_clock_now();
    // Dates a file 60 seconds before the render's start, so being recent does not protect it, and
    // returns the path for use in the lists below.
    const auto old = [&](const fs::path& p) {
        set_mtime(p, start - 60s);
        return p;
    };
    old(file(kA + ".wav", 100));
    old(file(kA + ".json", 10));
    const std::vector<fs::path> dead = {
        old(file(kB + ".tmp.wav", 0)),           // a marker
        old(file(kB + ".wav.tmp-123", 4000)),    // the audio being written
        old(file(kB + ".json.tmp-9", 20)),       // the record being written
        old(file(kC + ".tmp.wav.tmp-77", 3000)), // an older writer's audio under its marker's name
        old(file(kC + ".tmp.wav", 500)),
    };
    // A live writer of d, in the middle of its store.
    const fs::path live_marker = dir_ / (kD + ".tmp.wav");
    const fs::path live_audio = dir_ / (kD + ".wav.tmp-5");
    const int marker = create_locked(live_marker);
    const int audio = create_locked(live_audio);
    ASSERT_GE(marker, 0);
    ASSERT_GE(audio, 0);
    ASSERT_EQ(::write(audio, "abcdefgh", 8), 8);
    // Dated only after the write, which would have refreshed the time. With old times on both
    // files, only the held locks can keep them.
    old(live_marker);
    old(live_audio);
    // Not ours: neither counted nor removed.
    const std::vector<fs::path> others = {old(file(kA + ".wav.tmp-x1", 7)), old(file(kA + ".wav.tmp-", 7)),
                                          old(file(kA + ".wave.tmp-1", 7))};
    const std::uint64_t dead_bytes = 4000 + 20 + 3000 + 500;

    // The limit of 2^40 bytes is far above the total, so whatever goes is removed for being
    // abandoned and not to save space.
    SweepReport r = sweep_cache(dir_, std::uint64_t(1) << 40, start);
    EXPECT_EQ(r.entries_before, 4u);
    // The bytes before include the abandoned files: 110 for a, 7520 for b and c, and 8 for the
    // live writer, 7638 in all.
    EXPECT_EQ(r.bytes_before, 110 + dead_bytes + 8);
    EXPECT_EQ(r.removed, 2u) << "b and c were only temporary files";
    EXPECT_EQ(r.bytes_after, 110u + 8u);
    for (const fs::path& p : dead)
        EXPECT_FALSE(fs::exists(p)) << p;
    for (const fs::path& p : others)
        EXPECT_TRUE(fs::exists(p)) << p;

    // At the limit 0 the old entry goes; the live writer's files stay, and
    // count.
    r = sweep_cache(dir_, 0, start);
    // Only a and the live writer's d are left. Removing a still leaves 8 bytes over the limit, and
    // the sweep accepts that instead of taking files in use.
    EXPECT_EQ(r.entries_before, 2u);
    EXPECT_EQ(r.removed, 1u);
    EXPECT_EQ(r.bytes_after, 8u);
    EXPECT_TRUE(fs::exists(live_marker));
    EXPECT_TRUE(fs::exists(live_audio));

    // Once the writer is gone, its files go too.
    ::close(marker);
    ::close(audio);
    r = sweep_cache(dir_, 0, start);
    // The marker and the audio share a stem, so they count as one removed entry.
    EXPECT_EQ(r.removed, 1u);
    EXPECT_EQ(r.bytes_after, 0u);
    EXPECT_FALSE(fs::exists(live_marker));
    EXPECT_FALSE(fs::exists(live_audio));
}

TEST_F(ChainCache, SweepOfAMissingFolderReportsZeros) {
    const SweepReport r = sweep_cache(dir_ / "none", 0, std::chrono::system_clock::now());
    // One sum covers all four counts. A missing folder is an ordinary empty result, as on a first
    // run, and must not throw.
    EXPECT_EQ(r.entries_before + r.bytes_before + r.removed + r.bytes_after, 0u);
}

TEST_F(ChainCache, EqualTimesGoInStemOrder) {
    const auto old = std::chrono::system_clock::now() - 1h;
    // Created in the order c, a, b, so neither creation order nor its reverse matches the expected
    // order by stem.
    for (const auto& stem : {kC, kA, kB})
        set_mtime(file(stem + ".wav", 10), old);
    // The three entries hold 30 bytes. Removing a leaves 20, still above 15, and removing b leaves
    // 10, so c survives.
    const SweepReport r = sweep_cache(dir_, 15, std::chrono::system_clock::now());
    EXPECT_EQ(r.removed, 2u);
    EXPECT_TRUE(fs::exists(dir_ / (kC + ".wav")));
}

} // namespace
} // namespace zuvo::chain
