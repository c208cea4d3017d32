/*
 * Writes waveform files with wave::write and source_waves into a fresh temporary folder, reads
 * them back byte by byte with test::read_zuwv, and compares them with minima and maxima recomputed
 * here. Fixture tests share that folder, and names() lists it to show what a write left behind, on
 * success or failure. expect_pyramid does the per-level comparison for several tests. The block,
 * display-channel and index tests need no folder and call the functions directly with small tables
 * of cases.
 */
#include "core/wave.h"

#include "core/json_writer.h"
#include "core/placement.h"
#include "core/resample.h"
#include "core/timeline.h"
#include "core/wav.h"
#include "core/tests/zuwv_reader.h"
#include "core/tests/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>
#include <mutex>
#include <random>

namespace zuvo {
namespace {

namespace fs = std::filesystem;
constexpr float kInf = std::numeric_limits<float>::infinity();

class Wave : public ::testing::Test {
protected:
    // Must stay declared before dir: members are initialised in declaration order, and dir is
    // built from temp.path().
    test::TempDir temp;
    const fs::path dir = temp.path();

    // Sorted because directory_iterator gives no fixed order. Every entry is listed, so a leftover
    // temporary file makes an exact comparison fail.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// The fixed seed makes each run see the same samples. One generator fills the channels in turn, so
// the two channels of a pair differ.
wave::Channels noise(std::size_t channels, std::size_t frames, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    wave::Channels out(channels, std::vector<float>(frames));
    for (auto& ch : out)
        for (float& v : ch) v = dist(gen);
    return out;
}

// Checks every level of a file against minima and maxima computed here.
void expect_pyramid(const test::ZuwvFile& z, const wave::Channels& channels) {
    const std::uint32_t sizes[] = {16, 64, 256, 1024, 4096, 16384, 65536};
    // The sizes are asserted, not just expected, because the loops below index by them. A failed
    // ASSERT returns only from this helper, and the calling test goes on.
    ASSERT_EQ(z.pyramid.size(), 7u);
    for (std::size_t l = 0; l < 7; ++l) {
        EXPECT_EQ(z.samples_per_column[l], sizes[l]);
        ASSERT_EQ(z.pyramid[l].size(), channels.size());
        for (std::size_t c = 0; c < channels.size(); ++c) {
            const auto& x = channels[c];
            // Rounds up, so a partial last column counts: 70001 samples at 65536 give (70001 +
            // 65535) / 65536 = 2 columns, the second holding 4465 samples.
            const std::size_t s = sizes[l], columns = (x.size() + s - 1) / s;
            const auto& [lo, hi] = z.pyramid[l][c];
            ASSERT_EQ(lo.size(), columns);
            for (std::size_t j = 0; j < columns; ++j) {
                // The end is clamped to the channel's length for the partial last column. Rounding
                // up means no range is empty, so min_element and max_element can be dereferenced.
                const auto first = x.begin() + j * s, last = x.begin() + std::min(x.size(), (j + 1) * s);
                // Exact equality is right here: a minimum or maximum is one of the samples, with
                // no arithmetic to round it.
                ASSERT_EQ(lo[j], *std::min_element(first, last)) << "level " << l << " column " << j;
                ASSERT_EQ(hi[j], *std::max_element(first, last)) << "level " << l << " column " << j;
            }
        }
    }
}

TEST_F(Wave, FileReadsBackWithEveryLevelAndTheRawSamples) {
    // Longer than the coarsest column, and not a multiple of any size.
    const wave::Channels channels = noise(2, 70001, 1);
    const fs::path path = dir / "a.zuwv";
    // The negative origin checks that the field survives as a signed 64-bit value.
    ASSERT_TRUE(wave::write(path, -4800, channels, wave::kFlagRawSamples).ok());
    const auto z = test::read_zuwv(path);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->version, 1u);
    EXPECT_EQ(z->channels, 2u);
    EXPECT_EQ(z->levels, 7u);
    EXPECT_EQ(z->frames, 70001);
    EXPECT_EQ(z->origin, -4800);
    EXPECT_EQ(z->flags, 1u);
    EXPECT_EQ(z->reserved, 0u);
    expect_pyramid(*z, channels);
    EXPECT_EQ(z->raw, channels);
    // 68 + per level 2 channels x 2 lists x columns x 4 bytes + raw samples.
    std::size_t expected = 68 + 2 * 70001 * 4;
    // For example, at 16 samples a column there are 4376 columns, so the level takes 2 x 2 x 4376
    // x 4 = 70016 bytes.
    for (std::size_t s : {16, 64, 256, 1024, 4096, 16384, 65536}) expected += 2 * 2 * ((70001 + s - 1) / s) * 4;
    EXPECT_EQ(z->file_bytes, expected);
    EXPECT_EQ(names(), std::vector<std::string>{"a.zuwv"});  // no temporary left
}

TEST_F(Wave, TwentySecondsOfMonoWithoutRawSamples) {
    const wave::Channels channels = noise(1, 960000, 2);
    const fs::path path = dir / "m.zuwv";
    ASSERT_TRUE(wave::write(path, 0, channels, 0).ok());
    const auto z = test::read_zuwv(path);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->flags, 0u);
    EXPECT_TRUE(z->raw.empty());
    // 960000 divided by each column size, rounded up: 960000 / 1024 = 937.5 gives 938, and 960000
    // / 65536 = 14.6 gives 15.
    const std::size_t counts[] = {60000, 15000, 3750, 938, 235, 59, 15};
    for (std::size_t l = 0; l < 7; ++l) EXPECT_EQ(z->pyramid[l][0].first.size(), counts[l]) << l;
    expect_pyramid(*z, channels);
}

// A file's work is told as it goes, its fresh memory and its writing too,
// in shares that add up to the whole; the file is the same.
TEST_F(Wave, AFilesWorkIsToldInSharesOfTheWhole) {
    const wave::Channels channels = noise(2, 960000, 3);
    // The spans only point into channels, which must outlive the write.
    std::vector<std::span<const float>> views(channels.begin(), channels.end());
    std::vector<double> shares;
    std::mutex lock; // told from every thread
    const fs::path path = dir / "s.zuwv";
    ASSERT_TRUE(wave::write(path, 0, std::span<const std::span<const float>>(views), 0,
                            [&](double share) {
                                std::lock_guard guard(lock);
                                shares.push_back(share);
                            })
                    .ok());
    double sum = 0.0;
    for (double s : shares) sum += s;
    // Shares arrive in whatever order the threads finish, and adding doubles rounds differently by
    // order, hence a tolerance instead of equality.
    EXPECT_NEAR(sum, 1.0, 1e-9);
    EXPECT_GT(shares.size(), 2u * 16 + 16) << "only the finest level's pieces are told";
    const auto z = test::read_zuwv(path);
    ASSERT_TRUE(z);
    expect_pyramid(*z, channels);
}

TEST_F(Wave, EmptyAudioHasAHeaderOnly) {
    // Two kinds of empty: no channels at all, and two channels without frames. Both go to the same
    // path, so the second write also replaces the first file.
    for (const wave::Channels& channels : {wave::Channels{}, wave::Channels{{}, {}}}) {
        const fs::path path = dir / "e.zuwv";
        ASSERT_TRUE(wave::write(path, 7, channels, wave::kFlagRawSamples).ok());
        const auto z = test::read_zuwv(path);
        ASSERT_TRUE(z);
        // With 0 frames each level has (0 + s - 1) / s = 0 columns and the raw part is empty even
        // though its flag is set, which leaves the 68 header bytes.
        EXPECT_EQ(z->file_bytes, 68u);
        EXPECT_EQ(z->frames, 0);
        EXPECT_EQ(z->channels, channels.size());
    }
}

TEST_F(Wave, UnequalChannelsCreateNothing) {
    const auto result = wave::write(dir / "u.zuwv", 0, {{0.1f, 0.2f}, {0.1f}}, 0);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, ErrorCode::E_IO);
    EXPECT_EQ(result.error().message, "canale de lungimi diferite");
    // Neither the target nor a temporary file may exist after the refusal.
    EXPECT_TRUE(names().empty());
}

TEST_F(Wave, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    const fs::path path = dir / "r.zuwv";
    const wave::Channels old_channels = noise(1, 100, 3);
    ASSERT_TRUE(wave::write(path, 0, old_channels, wave::kFlagRawSamples).ok());
    const std::string before = test::read_bytes(path);

    // A file size limit makes the larger new file fail part-way.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write past the limit
    // fail with an error that wave::write can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be put
    // back without privileges.
    struct rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The raw samples alone need 2 x 4000000 x 4 = 32000000 bytes, far above the 65536 allowed.
    const auto result = wave::write(path, 0, noise(2, 4'000'000, 4), wave::kFlagRawSamples);
    // The limit and the handler belong to the whole process, so they are restored before the
    // assertions below, which could return early and leave them in force for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, ErrorCode::E_IO);
    EXPECT_EQ(test::read_bytes(path), before);
    EXPECT_EQ(names(), std::vector<std::string>{"r.zuwv"});

    // A complete write replaces it.
    ASSERT_TRUE(wave::write(path, 5, noise(1, 50, 5), 0).ok());
    // Origin 5 tells the new file from the old one, written with origin 0.
    EXPECT_EQ(test::read_zuwv(path)->origin, 5);
}

TEST_F(Wave, MissingFolderIsAnIoError) {
    // The parent folder does not exist, and wave::write is expected to report that instead of
    // creating it. source_waves, tested below, does make its folder.
    const auto result = wave::write(dir / "none" / "x.zuwv", 0, {{0.0f}}, 0);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, ErrorCode::E_IO);
}

TEST(WaveColumns, BlockMinMax) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* why;
        std::vector<float> samples;
        std::size_t size;
        std::vector<float> minima, maxima;
    };
    std::vector<float> seventeen(17, 0.0f);
    // Index 16 is the first sample of the second column, so the first sees only zeros.
    seventeen[16] = -0.5f;
    const Case cases[] = {
        {"17 samples: the second column holds one", seventeen, 16, {0.0f, -0.5f}, {0.0f, -0.5f}},
        {"empty channel", {}, 16, {}, {}},
        {"NaN changes nothing", {nan, 0.25f, nan, -0.75f}, 4, {-0.75f}, {0.25f}},
        {"a column of NaN stays infinite", {0.5f, 0.5f, nan, nan}, 2, {0.5f, kInf}, {0.5f, -kInf}},
        {"columns of one sample", {3.0f, -2.0f}, 1, {3.0f, -2.0f}, {3.0f, -2.0f}},
    };
    for (const Case& c : cases) {
        const auto columns = wave::block_minmax(c.samples, c.size);
        // Vectors compare element by element with ==. Infinities match themselves but a NaN never
        // would, so a NaN leaking into a column fails the case.
        EXPECT_EQ(columns.minima, c.minima) << c.why;
        EXPECT_EQ(columns.maxima, c.maxima) << c.why;
    }
}

TEST(WaveColumns, DisplayChannels) {
    std::vector<float> a(1000, 0.25f), b = a;
    // Differs from 0.25f by a few float steps, and only in the last sample, so a comparison with a
    // tolerance or one that stops early would wrongly merge the pair.
    b[999] = 0.2500001f;
    struct Case {
        const char* why;
        wave::Channels in;
        std::size_t out;
    };
    // Only an identical pair is folded to one channel; three identical channels stay three.
    const Case cases[] = {
        {"identical stereo pair", {a, a}, 1},
        {"a pair differing in one sample", {a, b}, 2},
        {"mono", {a}, 1},
        {"three identical channels", {a, a, a}, 3},
        {"pair of unequal length", {a, std::vector<float>(999, 0.25f)}, 2},
    };
    for (const Case& c : cases) {
        const auto out = wave::display_channels(c.in);
        ASSERT_EQ(out.size(), c.out) << c.why;
        EXPECT_EQ(out[0], c.in[0]) << c.why;
    }
}

TEST(WaveIndex, IdsInByteOrderLaterEntriesReplace) {
    wave::Index index;
    index.add("b", {1, "/w/b.zuwv", -10, 5});
    index.add("B", {2, "/w/B.zuwv", 0, 6});
    // Replaces all the fields of the first "b", not just some: channels, origin and samples below
    // are those of this entry.
    index.add("b", {2, "/w/b.zuwv", 3, 7});
    // The lone byte FF is not valid UTF-8 and comes out as the replacement character EF BF BD. The
    // id starts with byte C3, so it sorts after "B" (42) and "b" (62).
    index.add("\xC3\xA9", {1, utf8_lossy("/w/\xFF.zuwv"), 0, 1});
    EXPECT_EQ(to_json_compact(index.to_json("source")),
              "{\"contract\":\"zuvo.contract/0\",\"kind\":\"source\",\"tracks\":{"
              "\"B\":{\"channels\":2,\"file\":\"/w/B.zuwv\",\"origin\":0,\"samples\":6},"
              "\"b\":{\"channels\":2,\"file\":\"/w/b.zuwv\",\"origin\":3,\"samples\":7},"
              "\"\xC3\xA9\":{\"channels\":1,\"file\":\"/w/\xEF\xBF\xBD.zuwv\",\"origin\":0,\"samples\":1}}}");
}

TEST_F(Wave, SourceWavesHoldTheTrimmedSourceAtTheProjectRate) {
    Audio stereo;
    stereo.rate = 44100;
    // 4410 frames at 44100 Hz last 0.1 s, which is 4800 frames at the project rate of 48000.
    stereo.channels = noise(2, 4410, 6);
    ASSERT_TRUE(write_wav_f32(dir / "s.wav", stereo).ok());
    Audio mono = stereo;
    // The same samples relabelled as 48000 Hz, so this track needs no conversion and its raw
    // samples can be compared directly with the input.
    mono.rate = 48000;
    mono.channels.resize(1);
    ASSERT_TRUE(write_wav_f32(dir / "m.wav", mono).ok());

    RenderRequest request;
    TrackSpec s;
    s.id = "s";
    s.path = (dir / "s.wav").string();
    s.start_sample = -480;
    // Counted in frames at the project rate, after conversion: 4800 - 100 = 4700 frames remain.
    s.trim_start = 100;
    s.fade_in = 1000;  // not applied to a source waveform
    s.mute = true;     // nor is mute
    TrackSpec m;
    m.id = "m";
    m.path = (dir / "m.wav").string();
    m.channel = 0;
    request.tracks = {s, m};

    // Neither folder level exists yet; source_waves must make both.
    const fs::path out = dir / "out" / "deeper";
    auto index = source_waves(request, out, CancelToken{});
    ASSERT_TRUE(index.ok()) << index.error().message;

    // The expected audio comes from the same converter, so this checks that conversion comes
    // before trimming and that nothing else is applied, not the quality of the conversion.
    auto converted = to_project_rate(stereo);
    ASSERT_TRUE(converted.ok());
    trim_audio(converted->audio, 100, std::nullopt);
    const auto z = test::read_zuwv(out / "s.zuwv");
    ASSERT_TRUE(z);
    EXPECT_EQ(z->channels, 2u);
    EXPECT_EQ(z->flags, 1u);
    // The origin is the track's start sample as given; trimming the head does not move it.
    EXPECT_EQ(z->origin, -480);
    EXPECT_EQ(z->frames, 4800 - 100);
    EXPECT_EQ(z->raw, converted->audio.channels);
    expect_pyramid(*z, converted->audio.channels);
    const auto zm = test::read_zuwv(out / "m.zuwv");
    ASSERT_TRUE(zm);
    EXPECT_EQ(zm->raw, mono.channels);

    // Tracks come out in id order, "m" before "s", although the request lists "s" first.
    EXPECT_EQ(to_json_compact(*index),
              "{\"contract\":\"zuvo.contract/0\",\"kind\":\"source\",\"tracks\":{"
              "\"m\":{\"channels\":1,\"file\":\"" + (out / "m.zuwv").string() + "\",\"origin\":0,\"samples\":4410},"
              "\"s\":{\"channels\":2,\"file\":\"" + (out / "s.zuwv").string() + "\",\"origin\":-480,\"samples\":4700}}}");
}

TEST_F(Wave, SourceWavesOfNoTracksMakeTheFolderAndAnEmptyIndex) {
    // A request without tracks succeeds here, while render answers it with E_SPEC.
    auto index = source_waves(RenderRequest{}, dir / "new", CancelToken{});
    ASSERT_TRUE(index.ok());
    EXPECT_TRUE(fs::is_directory(dir / "new"));
    EXPECT_EQ(to_json_compact(*index), "{\"contract\":\"zuvo.contract/0\",\"kind\":\"source\",\"tracks\":{}}");
}

} // namespace
} // namespace zuvo
