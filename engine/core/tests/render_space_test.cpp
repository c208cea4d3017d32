/*
 * Checks how many bytes a render is said to need on each file system, counted at the moment when
 * it holds the most, and that a render without that room is refused. The tests make a RenderPlan
 * over short sources and pass it to render_space with the output places and an invented volume
 * lookup, so the figures rest on frame counts instead of the machine's free space. Old outputs and
 * cache entries are real files, added between two counts, so the order of those steps matters.
 */
#include "core/render_space.h"

#include "core/chain.h"
#include "core/chain_cache.h"
#include "core/tests/render_sources.h"
#include "core/tests/temp_dir.h"
#include "core/wav.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace zuvo {
namespace {

namespace fs = std::filesystem;

// Sizes as the files have them: a float WAV's 68-byte header and 4 bytes a
// sample.
constexpr std::uint64_t kSecond = 48000;
constexpr std::uint64_t kMonoSecond = kSecond * 4;
constexpr std::uint64_t kStereoWav = 68 + kSecond * 8;

class RenderSpace : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"src", "out", "other", "cache"})
            fs::create_directories(temp_.path() / folder);
        // Both sources hold 192000 bytes of samples, one as 48000 mono frames and the other as
        // 24000 stereo frames.
        mono_ = source("src/mono.wav", 1, kSecond);
        stereo_ = source("src/stereo.wav", 2, kSecond / 2);
    }

    std::string source(const std::string& name, std::size_t channels, std::size_t frames) {
        Audio a;
        a.rate = kProjectRate;
        a.channels.assign(channels, std::vector<float>(frames, 0.25f));
        return test::write_source(temp_.path() / name, a);
    }
    TrackSpec track(const std::string& id, const std::string& path, Role role = Role::Dialogue) const {
        return test::track_spec(id, path, 0, role);
    }
    // The master is present but off, so no room is counted for its gains until a test sets
    // `enabled`.
    RenderRequest request(std::vector<TrackSpec> tracks) const {
        RenderRequest r = test::render_request(std::move(tracks));
        r.master = MasterSpec{};
        r.master->enabled = false;
        return r;
    }
    RenderPlaces places() const {
        RenderPlaces p;
        p.mix = temp_.path() / "out" / "mix.wav";
        p.spill_dir = temp_.path() / "out";
        return p;
    }
    fs::path at(const std::string& name) const { return temp_.path() / name; }

    // Folders under "other" lie on file system 2, the rest on 1; one-byte
    // blocks, so that the figures are the files' own sizes.
    VolumeOf volumes(std::uint64_t free1, std::uint64_t free2 = UINT64_MAX) const {
        const std::string other = at("other").string();
        return [=](const fs::path& folder) -> std::optional<Volume> {
            const bool second = folder.string().rfind(other, 0) == 0;
            return Volume{second ? 2u : 1u, second ? free2 : free1, 1};
        };
    }
    // Gives the bytes by device number. Zero free room is passed because render_space reports the
    // need whatever is free; check_render_space compares the two.
    std::map<std::uint64_t, std::uint64_t> need(const RenderRequest& r, const RenderPlaces& p,
                                                bool known_entries = false) const {
        std::map<std::uint64_t, std::uint64_t> by_device;
        for (const SpaceNeed& n : render_space(RenderPlan::make(r), p, volumes(0), known_entries))
            by_device[n.device] = n.bytes;
        return by_device;
    }

    test::TempDir temp_;
    std::string mono_, stereo_;
};

TEST_F(RenderSpace, TheMostHeldAtOnceOnEachFileSystem) {
    TrackSpec late = track("b", stereo_, Role::Music);
    late.start_sample = kSecond / 2; // the interval: 1.0 s of the mono track, b to its end
    TrackSpec trimmed = track("c", mono_, Role::Sfx);
    trimmed.trim_start = 1000;
    trimmed.trim_len = 2000;
    const RenderRequest r = request({track("a", mono_), late, trimmed});
    // 192000 for a, 24000 stereo frames or 192000 for b, and 2000 kept frames or 8000 for c:
    // 392000 in all, as bare float samples with no header.
    const std::uint64_t kept = kMonoSecond + kMonoSecond / 2 * 2 + 2000 * 4; // the finished tracks

    RenderPlaces p = places();
    EXPECT_EQ(need(r, p), (std::map<std::uint64_t, std::uint64_t>{{1, kept + kStereoWav}}));

    RenderPlaces stems = places();
    stems.stems_dir = at("out/stems");
    EXPECT_EQ(need(r, stems)[1], kept + 4 * kStereoWav) << "the stems join the tracks and the mix";
    stems.stems_dir = at("other/stems");
    EXPECT_EQ(need(r, stems), (std::map<std::uint64_t, std::uint64_t>{{1, kept + kStereoWav}, {2, 3 * kStereoWav}}));

    RenderPlaces in_memory = places();
    in_memory.spill_dir.reset();
    EXPECT_EQ(need(r, in_memory)[1], kStereoWav) << "tracks kept in memory";
    EXPECT_EQ(need(request({track("a", mono_)}), p)[1], kStereoWav) << "a lone track stays in memory";

    // Each gain is one float a frame over the 48000-frame mix, 192000 bytes, so the two add
    // 384000.
    RenderRequest mastered = r;
    mastered.master->enabled = true;
    mastered.master->ducking = DuckSpec{};
    EXPECT_EQ(need(mastered, p)[1], kept + 2 * kMonoSecond + kStereoWav) << "ducking and limiter gains";

    // Chains read their sources as they run: of two long sources of which a
    // little is kept, only what is kept.
    TrackSpec chained_a = track("a", mono_), chained_b = track("b", mono_);
    for (TrackSpec* t : {&chained_a, &chained_b}) {
        t->trim_len = 100;
        t->chain = ChainSpec{};
        t->chain->enabled = true;
        t->chain->highpass_hz = 80.0f;
    }
    EXPECT_EQ(need(request({chained_a, chained_b}), p)[1], 2 * 100 * 4 + (68 + 100 * 8))
        << "the finished tracks and the mix: no converted track waits in a file";

    // Track x names a file that was never written, but it still makes this a render of two tracks,
    // so a is kept in a file and counted, unlike the lone track above.
    RenderRequest unreadable = request({track("a", mono_), track("x", at("src/none.wav").string())});
    EXPECT_EQ(need(unreadable, p)[1], kMonoSecond + kStereoWav) << "a source the render refuses counts nothing";
}

// Only file system 1 is compared: the kept tracks go to `other`, which leaves the mix and the
// small files.
TEST_F(RenderSpace, SmallFilesAndWaveformsCountTheirBounds) {
    TrackSpec panned = track("p", mono_);
    panned.pan = 0.5f;
    const RenderRequest r = request({track("a", mono_), panned});
    RenderPlaces p = places();
    p.spill_dir = at("other");
    p.wave_dir = at("out/wave");
    // Each level has a quarter of the columns of the one before, rounded up: 48000 / 256 = 187.5
    // gives 188, and 48000 / 65536 still gives 1. The sum is 4001.
    const std::uint64_t columns = 3000 + 750 + 188 + 47 + 12 + 3 + 1; // 48000 frames at 16 … 65536 a column
    // A column takes 8 bytes a channel: 32076 bytes for the mono file and 64084 for the stereo one
    // that the pan of 0.5 calls for.
    const std::uint64_t mono_wave = 68 + columns * 8, stereo_wave = 68 + columns * 16;
    const std::uint64_t index = 2 * (256 + p.wave_dir->native().size());
    EXPECT_EQ(need(r, p)[1], kStereoWav + mono_wave + stereo_wave + index) << "a centred mono track draws one channel";
    p.peaks = at("out/peaks.json");
    p.report = at("out/report.json");
    p.bins = 100;
    // Both files count three parts for two tracks: 3 * 5256 = 15768 bytes of peaks at 100 bins and
    // 3 * 16384 = 49152 of report.
    EXPECT_EQ(need(r, p)[1], kStereoWav + mono_wave + stereo_wave + index + 3 * (100 * 50 + 256) + 3 * 16384);
}

// The files are replaced one after another, so the peak comes while the last is written: three new
// files are there and two old ones have gone. The third old file is released too late to help,
// hence 2 * old and not 3.
TEST_F(RenderSpace, AReplacedFileGivesItsRoomBackOnceReplaced) {
    const RenderRequest r = request({track("a", mono_), track("b", mono_)});
    RenderPlaces p = places();
    p.stems_dir = at("out/stems");
    fs::create_directories(*p.stems_dir);
    const std::uint64_t kept = 2 * kMonoSecond;
    EXPECT_EQ(need(r, p)[1], kept + 3 * kStereoWav);
    // The old mix and stems of a shorter earlier render: each goes once its
    // successor has its name.
    for (const char* name : {"out/mix.wav", "out/stems/a.wav", "out/stems/b.wav"})
        source(name, 2, kSecond / 2);
    struct stat st{};
    ASSERT_EQ(::stat(at("out/mix.wav").c_str(), &st), 0);
    // st_blocks counts units of 512 bytes, so this is the room taken on the disk, which can differ
    // from the file's length.
    const std::uint64_t old = static_cast<std::uint64_t>(st.st_blocks) * 512;
    // The peak falls on the last file only while each new file is larger than the old one it
    // replaces.
    ASSERT_LT(old, kStereoWav);
    EXPECT_EQ(need(r, p)[1], kept + 3 * kStereoWav - 2 * old);
    // A file with another name keeps its room.
    fs::create_hard_link(at("out/stems/b.wav"), at("out/b-copy.wav"));
    // With a second link, replacing a stem frees nothing, as its data stays under the other name.
    // Only the mix has a single name left, so one `old` comes off.
    fs::create_hard_link(at("out/stems/a.wav"), at("out/a-copy.wav"));
    EXPECT_EQ(need(r, p)[1], kept + 3 * kStereoWav - old);
}

TEST_F(RenderSpace, CacheEntriesCountUnlessTheyAreThere) {
    TrackSpec cleaned = track("a", mono_);
    cleaned.chain = ChainSpec{};
    cleaned.chain->enabled = true;
    cleaned.chain->clean = CleanMode::Gentle;
    TrackSpec filtered = track("b", stereo_, Role::Music);
    filtered.chain = ChainSpec{};
    filtered.chain->enabled = true;
    filtered.chain->highpass_hz = 80.0f;
    TrackSpec bypassed = track("c", mono_);
    bypassed.chain = ChainSpec{}; // enabled, but no stage runs
    bypassed.chain->enabled = true;
    RenderRequest r = request({cleaned, filtered, bypassed});
    r.cache_dir = at("cache").string();
    // The audio with its checksums, and its record's bound.
    const std::uint64_t entry = *chain::entry_audio_bytes(1, kSecond) + 4096;
    // The checksums make the stored audio larger than a plain WAV of the same frames, which is how
    // an entry without them is told apart below.
    EXPECT_GT(entry, 68 + kMonoSecond + 4096);
    const std::uint64_t rest = 2 * kMonoSecond + kSecond / 2 * 8 + kStereoWav;
    // Three entries of one size: b's 24000 stereo frames hold as many samples as a's 48000 mono
    // ones. The bypassed c stores none.
    EXPECT_EQ(need(r, places())[1], 3 * entry + rest) << "whole chain and denoised audio of a, whole chain of b";

    // Entries already present (the audio at its size, and a record) are not
    // written again; one written before entries had checksums is.
    const ChainSpec e = chain::resolve(*cleaned.chain, cleaned.role);
    const std::string name = chain::entry_name(chain::whole_chain_key(chain::source_key(cleaned, *chain::file_hash(cleaned.path)), e));
    source("cache/" + name + ".wav", 1, kSecond);
    temp_.file("cache/" + name + ".json", "{}");
    EXPECT_EQ(need(r, places(), true)[1], 3 * entry + rest) << "a's whole chain is there without checksums";
    // Zeros of the right length are enough, since the estimate goes by the size and not the audio.
    // With the whole chain there, the denoised audio is not needed either, so two entries drop
    // out.
    temp_.file("cache/" + name + ".wav", std::string(entry - 4096, '\0'));
    EXPECT_EQ(need(r, places(), true)[1], entry + rest) << "a's whole chain is there";
    EXPECT_EQ(need(r, places(), false)[1], 3 * entry + rest);

    // An entry longer than a WAV file holds is never stored, so it needs no
    // room: 7 h of a source (a 16-bit header over a hole) kept to a second.
    {
        const fs::path path = at("src/seven-hours.wav");
        // 2419200000 bytes, which a WAV's 32-bit size field can hold; the same frames as 4-byte
        // floats take 4838400000, past its limit of 4294967295.
        const std::uint64_t data = std::uint64_t{7 * 3600} * kSecond * 2;
        std::string head = "RIFF";
        const auto le = [&head](std::uint64_t v, int bytes) {
            for (int b = 0; b < bytes; ++b)
                head.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
        };
        le(36 + data, 4);
        head += "WAVEfmt ";
        le(16, 4), le(1, 2), le(1, 2), le(kSecond, 4), le(kSecond * 2, 4), le(2, 2), le(16, 2);
        head += "data";
        le(data, 4);
        std::ofstream(path, std::ios::binary) << head;
        fs::resize_file(path, head.size() + data);
        TrackSpec long_take = cleaned;
        long_take.path = path.string();
        // The trim shortens the mix but not the cache entry, which covers the whole source. As the
        // only track stays in memory, nothing but the mix is left.
        long_take.trim_len = kSecond;
        RenderRequest whole_take = request({long_take});
        whole_take.cache_dir = at("cache").string();
        EXPECT_EQ(need(whole_take, places())[1], kStereoWav) << "the mix alone";
    }

    // A file taken whole and by its first channel is two sources to the
    // cache, whether or not the entries are looked for.
    {
        TrackSpec first = cleaned;
        first.id = "a0";
        first.channel = 0;
        RenderRequest both = request({cleaned, first});
        both.cache_dir = at("fresh-cache").string();
        EXPECT_EQ(need(both, places(), false)[1], need(both, places(), true)[1]);
    }

    // On a file system of its own the cache never stops a render: it stores
    // nothing when full.
    r.cache_dir = at("other/cache").string();
    const auto needs = render_space(RenderPlan::make(r), places(), volumes(0), false);
    ASSERT_EQ(needs.size(), 2u);
    EXPECT_TRUE(needs[0].cache_only);
    EXPECT_EQ(needs[0].bytes, 3 * entry);
    EXPECT_FALSE(needs[1].cache_only);
    // File system 1 has exactly `rest` free and the cache's has nothing, and the render still
    // passes.
    EXPECT_TRUE(check_render_space(RenderPlan::make(r), places(), volumes(rest, 0)).ok());
}

TEST_F(RenderSpace, ARenderThatDoesNotFitIsRefusedNamingTheFolderAndTheBytes) {
    const RenderRequest r = request({track("a", mono_), track("b", mono_)});
    RenderPlaces p = places();
    p.stems_dir = at("other/stems");
    // 768068 bytes for the tracks and the mix, 768136 for the two stems. Free room equal to the
    // need is enough; one byte less is refused.
    const std::uint64_t on_out = 2 * kMonoSecond + kStereoWav, on_other = 2 * kStereoWav;
    struct Case {
        const char* why;
        std::uint64_t free1, free2;
        std::string message; // empty: it fits
    };
    const Case cases[] = {
        {"both fit exactly", on_out, on_other, ""},
        {"the mix's disk is a byte short", on_out - 1, on_other,
         "spațiu insuficient pe disc în " + at("out").string() + ": randarea are nevoie de " + std::to_string(on_out) +
             " octeți, liberi " + std::to_string(on_out - 1)},
        {"the stems' disk is short", on_out, 1000,
         "spațiu insuficient pe disc în " + at("other/stems").string() + ": randarea are nevoie de " +
             std::to_string(on_other) + " octeți, liberi 1000"},
    };
    for (const Case& c : cases) {
        const Status status = check_render_space(RenderPlan::make(r), p, volumes(c.free1, c.free2));
        EXPECT_EQ(status.ok(), c.message.empty()) << c.why;
        if (!status.ok()) {
            EXPECT_EQ(status.error().code, ErrorCode::E_IO) << c.why;
            EXPECT_EQ(status.error().message, c.message) << c.why;
        }
    }
}

// Uses the real lookup instead of the invented one. For a folder not yet made, here two levels
// deep, it must answer with the file system of the existing folder above.
TEST_F(RenderSpace, TheRealVolumeOfAFolderYetToBeMade) {
    const auto made = volume_of(at("out"));
    const auto later = volume_of(at("out/not/yet"));
    ASSERT_TRUE(made && later);
    EXPECT_EQ(made->device, later->device);
    EXPECT_GT(made->block_bytes, 0u);
}

} // namespace
} // namespace zuvo
