// The peaks and wave sub-commands, and the peak table and waveform files of
// a render, run through the built program; the fixtures rendered through
// their own request.

#include "cli/tests/cli_fixture.h"
#include "core/tests/zuwv_reader.h"
#include "core/wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace zuvo {
namespace {

namespace fs = std::filesystem;
using test::error_line;
using test::run_cli;

// Adds to the shared fixture a request builder and one short test signal whose bins can be worked
// out by hand.
class CliViews : public test::CliTest {
protected:
    // The order of the arguments differs from request_file(), which takes the file name first. A
    // test that needs two requests at once must give them different names, or both would be
    // written under r.json.
    std::string request(const std::string& tracks, const std::string& name = "r.json",
                        const std::string& contract = "zuvo.contract/0") {
        return request_file(name, tracks, "", contract);
    }

    // Four samples of 0.5, then four of -0.25.
    std::string steps() { return wav("steps.wav", {{0.5f, 0.5f, 0.5f, 0.5f, -0.25f, -0.25f, -0.25f, -0.25f}}); }
};

// Eight samples in two bins make four samples a bin. The first holds only 0.5 yet reads [0.0,0.5],
// and the second holds only -0.25 yet reads [-0.25,0.0]: a bin's range always takes in zero.
TEST_F(CliViews, PeaksWritesTheTableExactly) {
    const std::string spec = request(R"({"id":"a","path":")" + steps() + R"(","role":"sfx"})");
    auto r = run_cli({"peaks", "--spec", spec, "--out", p("peaks.json"), "--bins", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test::read_bytes(p("peaks.json")),
              R"({"bins":2,"contract":"zuvo.contract/0","interval_samples":8,"interval_start":0,)"
              R"("source_only":true,"tracks":{"a":[[0.0,0.5],[-0.25,0.0]]}})");
}

// Pins how a --bins value is read: a leading plus is accepted, zero is a real count that gives
// empty lists, and text that is no unsigned 64-bit number falls back to 1200 without an error.
// 18446744073709551616 is 2^64, one past the largest such number, so it falls back as well.
TEST_F(CliViews, PeaksBinCounts) {
    const std::string spec = request(R"({"id":"a","path":")" + steps() + R"(","role":"sfx"})");
    struct Case { std::vector<std::string> bins; std::string expected; };
    const Case cases[] = {
        {{"--bins", "+600"}, "600"}, {{"--bins", "0"}, "0"},       {{"--bins", "abc"}, "1200"},
        {{"--bins", "-5"}, "1200"},  {{"--bins", "+"}, "1200"},    {{"--bins", ""}, "1200"},
        {{"--bins", "18446744073709551616"}, "1200"},              {{"--bins"}, "1200"},
        {{}, "1200"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"peaks", "--spec", spec, "--out", p("b.json")};
        args.insert(args.end(), c.bins.begin(), c.bins.end());
        auto r = run_cli(args);
        ASSERT_EQ(r.status, 0) << c.expected << r.err;
        const std::string table = test::read_bytes(p("b.json"));
        // rfind() with position 0 tests only the start of the text. The comma after the number
        // keeps a count of 12000 from passing for 1200.
        EXPECT_EQ(table.rfind("{\"bins\":" + c.expected + ",", 0), 0u) << c.expected;
        if (c.expected == "0") {
            EXPECT_NE(table.find("\"a\":[]"), std::string::npos);
        }
    }
    // A count that fits in 64 bits but not in memory is refused, not attempted.
    auto r = run_cli({"peaks", "--spec", spec, "--out", p("b.json"), "--bins", "18446744073709551615"});
    // This value is 2^64 - 1, so it parses and does not become 1200 as the one above it does; the
    // refusal has to come from the size of the table.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("\"code\":\"E_SPEC\""), std::string::npos) << r.err;
}

TEST_F(CliViews, OptionsAndRequests) {
    // The odd contract tag is deliberate: each case that succeeds with this request also shows
    // that peaks or wave does not insist on "zuvo.contract/0".
    const std::string good = request(R"({"id":"a","path":")" + steps() + R"(","role":"sfx"})", "good.json", "x/1");
    const std::string empty = request("", "empty.json");
    // No file is ever written here. A case that names this path and still reports an option error,
    // or succeeds, shows that the request was not opened first or not used at all.
    const std::string missing = p("missing.json");
    struct Case { const char* why; std::vector<std::string> args; int status; std::string err; };
    // The expected error lines come from test::error_line(), which ends them with a line break, so
    // the whole of standard error is compared. An empty string means that nothing may be written
    // there.
    const Case cases[] = {
        {"peaks: --out last, the request is not read", {"peaks", "--spec", missing, "--out"}, 2,
         error_line("E_SPEC", "--out lipsește")},
        {"peaks: no --spec", {"peaks", "--out", p("o.json")}, 2, error_line("E_SPEC", "--spec lipsește")},
        {"peaks: the first --spec counts", {"peaks", "--spec", good, "--spec", missing, "--out", p("o.json")}, 0, ""},
        {"peaks: no tracks", {"peaks", "--spec", empty, "--out", p("o.json")}, 2, error_line("E_SPEC", "nicio pistă")},
        {"wave: no --out-dir", {"wave", "--spec", good}, 2, error_line("E_SPEC", "--out-dir lipsește")},
        {"wave: no --spec", {"wave", "--out-dir", p("w")}, 2, error_line("E_SPEC", "--spec lipsește")},
        {"wave: any contract tag", {"wave", "--spec", good, "--out-dir", p("w")}, 0, ""},
    };
    for (const Case& c : cases) {
        auto r = run_cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.why;
        EXPECT_EQ(r.err, c.err) << c.why;
        EXPECT_EQ(r.out, "") << c.why;
    }
    // The same missing request with its options complete does get opened, and only then does the
    // failure become E_IO. Just the code is looked for, not the rest of the line.
    auto r = run_cli({"peaks", "--spec", missing, "--out", p("o.json")});
    EXPECT_NE(r.err.find("\"code\":\"E_IO\""), std::string::npos);
}

TEST_F(CliViews, WaveWritesSourceFilesAndTheirIndex) {
    // Left and right have opposite signs, so a swapped or repeated channel changes the result.
    const std::vector<std::vector<float>> st{{0.1f, 0.2f, 0.3f}, {-0.1f, -0.2f, -0.3f}};
    const std::string stereo = wav("st.wav", st);
    // The first track takes both channels of the file and starts before zero; the second takes
    // only channel 1, drops its first sample and is muted. Each of these must show in the index or
    // the samples below, except the fade and the mute, which must not.
    const std::string spec = request(
        R"({"id":"pair","path":")" + stereo + R"(","role":"music","channel":0,"channel_r":1,"start_sample":-2,"fade_in":3},)"
        R"({"id":"right","path":")" + stereo + R"(","role":"sfx","channel":1,"trim_start":1,"mute":true})");
    // Two levels that don't exist yet, so the program has to create the parent folder too.
    const fs::path out = dir.path() / "waves" / "src";
    auto r = run_cli({"wave", "--spec", spec, "--out-dir", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The start of -2 becomes the origin of "pair", whose three samples are kept. "right" loses
    // one of three samples to trim_start and so has two; its origin stays 0.
    EXPECT_EQ(test::read_bytes(out / "index.json"),
              R"({"contract":"zuvo.contract/0","kind":"source","tracks":{)"
              R"("pair":{"channels":2,"file":")" + (out / "pair.zuwv").string() + R"(","origin":-2,"samples":3},)"
              R"("right":{"channels":1,"file":")" + (out / "right.zuwv").string() + R"(","origin":0,"samples":2}}})");
    const auto pair = test::read_zuwv(out / "pair.zuwv");
    // The reader's result has to be tested before it is dereferenced; ASSERT ends the test here
    // instead of letting the lines below use an empty one.
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->flags, 1u);
    EXPECT_EQ(pair->raw, st);  // no fade in a source waveform
    const auto right = test::read_zuwv(out / "right.zuwv");
    ASSERT_TRUE(right);
    // Channel 1 holds -0.1, -0.2, -0.3; trim_start 1 leaves the last two, and mute does not
    // silence them.
    EXPECT_EQ(right->raw, (std::vector<std::vector<float>>{{-0.2f, -0.3f}}));

    // No tracks: the folder and an empty index.
    auto none = run_cli({"wave", "--spec", request("", "none.json"), "--out-dir", p("empty/x")});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(test::read_bytes(p("empty/x/index.json")),
              R"({"contract":"zuvo.contract/0","kind":"source","tracks":{}})");
}

TEST_F(CliViews, RenderWritesThePeakTableAndProcessedWaves) {
    // "c" covers samples 0 to 7 and "m" starts at 4 and covers 4 to 11, so the interval is 12
    // samples long, and three bins hold four samples each.
    const std::string spec = request(
        R"({"id":"c","path":")" + steps() + R"(","role":"dialogue"},)"
        R"({"id":"m","path":")" + wav("half.wav", {std::vector<float>(8, 0.5f)}) +
        R"(","role":"music","start_sample":4,"mute":true,"pan":-1.0})");
    const fs::path waves = dir.path() / "w";
    auto r = run_cli({"render", "--spec", spec, "--out", p("mix.wav"), "--peaks", p("peaks.json"), "--bins", "3",
                      "--wave-dir", waves.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The muted track shows its audible copy, panned hard left.
    EXPECT_EQ(test::read_bytes(p("peaks.json")),
              R"({"bins":3,"contract":"zuvo.contract/0","interval_samples":12,"interval_start":0,)"
              R"("mix":[[0.0,0.5],[-0.25,0.0],[0.0,0.0]],"muted":["m"],)"
              R"("tracks":{"c":[[0.0,0.5],[-0.25,0.0],[0.0,0.0]],"m":[[0.0,0.0],[0.0,0.5],[0.0,0.5]]}})");
    // Unlike the source waves, both files span the whole interval of 12 samples from origin 0. The
    // panned mono track has become two channels, while "c" stays at one.
    EXPECT_EQ(test::read_bytes(waves / "index.json"),
              R"({"contract":"zuvo.contract/0","kind":"processed","tracks":{)"
              R"("c":{"channels":1,"file":")" + (waves / "c.zuwv").string() + R"(","origin":0,"samples":12},)"
              R"("m":{"channels":2,"file":")" + (waves / "m.zuwv").string() + R"(","origin":0,"samples":12}}})");
    const auto c = test::read_zuwv(waves / "c.zuwv");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->flags, 0u);
    // The pair holds the lows first and the highs second. All 12 samples fall into one step of the
    // pyramid, so each list has a single value: the lowest -0.25 and the highest 0.5.
    EXPECT_EQ(c->pyramid[0][0], (std::pair<std::vector<float>, std::vector<float>>{{-0.25f}, {0.5f}}));
    const auto m = test::read_zuwv(waves / "m.zuwv");
    ASSERT_TRUE(m);
    // The second index is the channel: hard left leaves 0.5 at full level in channel 0 and nothing
    // in channel 1.
    EXPECT_EQ(m->pyramid[0][0].second, std::vector<float>{0.5f});
    EXPECT_EQ(m->pyramid[0][1].second, std::vector<float>{0.0f});

    // --bins without --peaks writes no table.
    const auto before = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
    auto plain = run_cli({"render", "--spec", spec, "--out", p("mix2.wav"), "--bins", "3"});
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), before + 1);
}

// The fixtures' impulses at 44.1, 96 and 48 kHz land on their exact 48 kHz
// positions in the stems of a render of the fixtures' own request.
TEST_F(CliViews, FixturesRenderOntoExactPositions) {
    const fs::path fx = dir.path() / "fixtures";
    // The request rendered next is one that this command writes itself, so the fixtures and their
    // request are tested together.
    ASSERT_EQ(run_cli({"fixtures", "--dir", fx.string()}).status, 0);
    auto r = run_cli({"render", "--spec", (fx / "spec_union.json").string(), "--out", p("mix.wav"), "--stems",
                      p("stems")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The stem positions below add 4800 because the interval begins at -4800; if this start
    // changes, they all have to move with it.
    EXPECT_NE(r.out.find("\"interval_start\": -4800,"), std::string::npos);
    EXPECT_NE(r.out.find("\"warnings\": []"), std::string::npos) << r.out;

    // `index` counts samples from the start of the stem, not from the timeline's zero.
    struct Impulse { const char* stem; std::size_t channel; std::size_t index; };
    // Stem index = position at 48 kHz + track start + 4800.
    const Impulse impulses[] = {
        {"dialog", 0, 12000 + 4800}, {"dialog", 0, 24000 + 4800}, {"dialog", 0, 48000 + 4800},
        {"dialog", 0, 132000 + 4800}, {"music", 0, 4800 + 28800},   {"music", 0, 28800 + 28800},
        {"music", 0, 72000 + 28800},  {"music", 1, 14400 + 28800},  {"music", 1, 43200 + 28800},
        {"music", 1, 86400 + 28800},  {"sfx", 0, 9600},             {"sfx", 0, 26400},
    };
    for (const Impulse& i : impulses) {
        // The empty selection must bring back both channels of the music stem, since the cases
        // below index channel 1.
        auto stem = read_wav_sel(p(std::string("stems/") + i.stem + ".wav"), {});
        ASSERT_TRUE(stem.ok()) << i.stem;
        const auto& x = stem->audio.channels[i.channel];
        ASSERT_LT(i.index + 1, x.size());
        const float peak = std::fabs(x[i.index]);
        // Resampling spreads an impulse over its neighbours, so they need not be zero; the centre
        // only has to be strictly larger than the 40 samples on either side. The smallest index is
        // 9600, so the subtraction can't go below zero.
        for (std::size_t k = i.index - 40; k <= i.index + 40; ++k) {
            if (k != i.index) {
                ASSERT_LT(std::fabs(x[k]), peak) << i.stem << " " << i.index << " vs " << k;
            }
        }
        // A shift by a fraction of a sample can leave the peak at the right index but makes its
        // two neighbours unequal. Their symmetry is what shows that the position is exact.
        EXPECT_NEAR(x[i.index - 1], x[i.index + 1], 1e-6) << i.stem << " " << i.index;
    }
}

} // namespace
} // namespace zuvo
