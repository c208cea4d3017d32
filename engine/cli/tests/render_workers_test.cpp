// Renders with one worker and with several give the same files, the same
// progress lines and the same error; a cancel stops every running chain.

#include "cli/tests/cli_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace zuvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Both variables go into the test process's own environment, and cancel_after passes that
// environment on to the program it starts.
constexpr const char* kWorkersVariable = "ZUVO_RENDER_WORKERS";
constexpr const char* kSpillVariable = "ZUVO_RENDER_SPILL";

// How a render runs; the first is the plain one: one chain at a time,
// everything in memory.
struct Mode {
    int workers;
    // True keeps finished tracks in files while they wait; false keeps them in memory.
    bool files;
};
// The order matters: the tests take index 0 as the reference that other modes are compared with,
// and index 2 as the run with several chains at once.
constexpr Mode kModes[] = {{1, false}, {1, true}, {4, true}};

// The report with each chain's measured speed left out: it is a timing.
std::string without_timings(const std::string& report) {
    // Parsing with exceptions off lets a render that failed and printed no JSON pass through
    // unchanged.
    json r = json::parse(report, nullptr, false);
    if (r.is_discarded())
        return report;
    // Only numbers are replaced, so a null factor stays null and can still be told from a measured
    // one. The non-const operator[] adds a null for an absent key, so absent and null look the
    // same afterwards.
    for (auto& track : r["tracks"])
        if (track["chain"].is_object() && track["chain"]["realtime_factor"].is_number())
            track["chain"]["realtime_factor"] = "measured";
    // The dump is compact with sorted keys, which the later text search for "cache_hit":true
    // relies on.
    return r.dump();
}

// Trailing newlines don't count as a line: in "a\nb\n" the last other character is at 2 and the
// newline before it at 1, so the result is one character from 2, "b". Empty text, or text of
// newlines alone, gives "".
std::string last_line(const std::string& text) {
    const std::size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos)
        return "";
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
}

// Every test starts with the same four sources on disk and picks its mode through the environment,
// so what differs between two renders of one request is the mode alone.
class RenderWorkers : public test::CliTest {
protected:
    std::string speech, stereo, music, overflowing;

    void SetUp() override {
        // The seeds are fixed and differ per file. Only the music is at 44.1 kHz, so the tracks
        // don't all share one rate.
        speech = noise("speech.wav", 48000, 1, 48000, 1);
        stereo = noise("stereo.wav", 36000, 2, 48000, 2);
        music = noise("music.wav", 44100, 1, 44100, 3);
        // Finite, but the voice-space boost takes it past the float range.
        std::vector<std::vector<float>> huge(1, std::vector<float>(24000));
        // The peak of 1e38 fits a float, whose largest value is about 3.4e38. A 12 dB boost is a
        // factor of about 3.98, and 3.98e38 no longer fits.
        for (std::size_t i = 0; i < huge[0].size(); ++i)
            huge[0][i] = 1e38f * std::sin(2.0f * 3.14159265f * 2500.0f * static_cast<float>(i) / 48000.0f);
        overflowing = wav("huge.wav", std::move(huge));
    }
    // The environment belongs to the whole test process, so a mode left set would carry over into
    // tests that run later.
    void TearDown() override {
        unsetenv(kWorkersVariable);
        unsetenv(kSpillVariable);
    }

    // Must be called before the program starts, as a child gets its environment at launch. "0" is
    // written out rather than left unset, so a value inherited from the shell can't switch files
    // on.
    static void use(Mode mode) {
        setenv(kWorkersVariable, std::to_string(mode.workers).c_str(), 1);
        setenv(kSpillVariable, mode.files ? "1" : "0", 1);
    }

    // Noise in bursts over a hum: every stage of a chain has work.
    std::string noise(const std::string& name, std::size_t frames, std::size_t channels, std::uint32_t rate,
                      unsigned seed) {
        // One generator runs on through all channels, so the two sides of a stereo file hold
        // different noise.
        std::mt19937 rng(seed);
        std::normal_distribution<float> dist(0.0f, 0.1f);
        Audio audio;
        audio.rate = rate;
        audio.channels.assign(channels, std::vector<float>(frames));
        // Blocks of 9600 frames alternate between plain and four times louder noise: frame 10000
        // is in block 1, which is odd, so its noise has a deviation of 0.4 instead of 0.1.
        for (auto& c : audio.channels)
            for (std::size_t i = 0; i < frames; ++i)
                c[i] = dist(rng) * (((i / 9600) % 2) ? 4.0f : 1.0f) +
                       0.3f * std::sin(2.0f * 3.14159265f * 50.0f * static_cast<float>(i) / 48000.0f);
        return test::write_source(p(name), audio);
    }

    // The pieces are pasted in without escaping: `id` and `path` must hold nothing JSON would need
    // escaped, and `more` must be empty or begin with a comma.
    static std::string track(const std::string& id, const std::string& path, const std::string& more) {
        return R"({"id":")" + id + R"(","path":")" + path + R"(")" + more + "}";
    }

    // Runs the render with `workers` chains at once; its files are moved
    // out of the folder into the returned run.
    struct Outcome {
        test::CliRun run;
        std::map<std::string, std::string> files;
    };
    Outcome render(const std::string& spec, const std::vector<std::string>& outputs, Mode mode) {
        use(mode);
        std::vector<std::string> args{"render", "--spec", spec, "--out", p("out/mix.wav"), "--progress"};
        // Only --peaks names a file. Any flag other than --peaks and --stems gets the out/wave
        // folder, so a further output needs its own branch here.
        for (const std::string& o : outputs) {
            args.push_back(o);
            args.push_back(o == "--peaks" ? p("out/peaks.json") : p(o == "--stems" ? "out/stems" : "out/wave"));
        }
        fs::create_directories(p("out"));
        // Braced initialisers are evaluated left to right, so the render has ended before its
        // files are read.
        Outcome outcome{test::run_cli(args), test::files_under(p("out"))};
        // Clearing the folder keeps one run's files from being counted as the next one's.
        fs::remove_all(p("out"));
        outcome.run.out = without_timings(outcome.run.out);
        outcome.run.err = test::without_work(outcome.run.err);
        return outcome;
    }
};

TEST_F(RenderWorkers, SameFilesAndProgressAsOneWorker) {
    // Tracks that share a source differ in their chain, level or placement, so a result handed to
    // the wrong track would show in the output.
    const std::string all = track("d1", speech, R"(,"role":"dialogue","chain":{"enabled":true,"preset":true,"clean":"gentle"})") + "," +
                            track("d2", stereo, R"(,"role":"dialogue","start_sample":4000,"chain":{"enabled":true,"preset":true})") + "," +
                            track("m", music, R"(,"role":"music","pan":0.4,"chain":{"enabled":true,"preset":true})") + "," +
                            track("off", stereo, R"(,"role":"sfx","chain":{"enabled":false,"clean":"firm"})") + "," +
                            track("bare", music, R"(,"role":"sfx","gain_db":-6,"trim_start":4000,"fade_in":2000)") + "," +
                            track("muted", speech, R"(,"role":"dialogue","mute":true,"chain":{"enabled":true,"peak_ceiling_db":-6})") + "," +
                            track("d3", speech, R"(,"role":"dialogue","chain":{"enabled":true,"preset":true,"disabled":["compressor"]})");
    // Pairs a and b, and l and r, have the same source and chain settings; b differs from a only
    // in its start. Track c shares the cleaning with a but not the rest of the chain.
    const std::string same_key = track("a", speech, R"(,"role":"dialogue","chain":{"enabled":true,"preset":true,"clean":"gentle"})") + "," +
                                 track("b", speech, R"(,"role":"dialogue","start_sample":100,"chain":{"enabled":true,"preset":true,"clean":"gentle"})") + "," +
                                 track("c", speech, R"(,"role":"dialogue","chain":{"enabled":true,"clean":"gentle","highpass_hz":120})") + "," +
                                 track("l", stereo, R"(,"role":"dialogue","channel":1,"chain":{"enabled":true,"preset":true})") + "," +
                                 track("r", stereo, R"(,"role":"dialogue","channel":1,"chain":{"enabled":true,"preset":true})");
    const std::string cache = R"(,"cache_dir":")" + p("cache") + R"(")";
    const std::string master = R"(,"master":{"enabled":true,"target_lufs":-23,"true_peak_ceiling_db":-1,)"
                               R"("ducking":{"depth_db":-10,"attack_ms":20,"release_ms":300}})";
    // Speech-like phrases (0.6 s on, 0.4 s of room tone) for the ducking.
    std::vector<std::vector<float>> phrases(1, std::vector<float>(4 * 48000));
    std::mt19937 rng(9);
    std::normal_distribution<float> dist(0.0f, 0.1f);
    // The pauses are 60 dB below the phrases but not digital silence. Sample 30000 falls in a
    // pause, as 30000 is past 28800; sample 50000 wraps to 2000 and is speech again.
    for (std::size_t k = 0; k < phrases[0].size(); ++k)
        phrases[0][k] = dist(rng) * ((k % 48000) < 28800 ? 1.0f : 0.001f);
    std::string with_talk = all;
    // The samples are moved out here, so `phrases` must not be used below. The negative start puts
    // the head of the track before time zero.
    with_talk.append(",").append(track("talk", wav("phrases.wav", std::move(phrases)), R"(,"role":"dialogue","start_sample":-3000)"));
    // Every step of the bus at work: a loud target the limiter bounds.
    const std::string full_master = R"(,"master":{"enabled":true,"target_lufs":-10,"max_limiter_gr_db":1,)"
                                    R"("true_peak_ceiling_db":-1,"balance":{"music_vs_dialogue_lu":-6,"sfx_vs_dialogue_lu":-3},)"
                                    R"("ducking":{"depth_db":-12,"attack_ms":20,"hold_ms":50,"release_ms":300}})";
    const std::string unlimited = R"(,"master":{"enabled":true,"target_lufs":-20,"true_peak_ceiling_db":null,)"
                                  R"("ducking":{"depth_db":-10}})";
    // The intervals are chosen against the track lengths at 48 kHz: d2 ends at 4000 + 36000 =
    // 40000, just where the first interval begins, and 52000 lies past the 48000 frames of d1.
    struct Case {
        const char* name;
        std::string tracks;
        std::string extra;
        std::vector<std::string> outputs;
        int runs; // with a cache: cold, then warm
        bool every_master_step = false;
    } cases[] = {
        {"chains on, off, disabled, none; every output", all, "", {"--stems", "--peaks", "--wave-dir"}, 1},
        {"mix alone", all, "", {}, 1},
        {"a given interval that misses tracks", all, R"(,"interval_start":40000,"interval_len":20000)",
         {"--stems", "--peaks", "--wave-dir"}, 1},
        {"one track", track("only", stereo, R"(,"role":"dialogue","pan":-0.5,"fade_out":3000,"chain":{"enabled":true,"preset":true})"),
         "", {"--stems", "--peaks"}, 1},
        {"an interval the first track misses", all, R"(,"interval_start":52000,"interval_len":30000)", {"--stems"}, 1},
        {"master bus and a given interval", all, master + R"(,"interval_start":2000,"interval_len":40000)",
         {"--stems"}, 1},
        {"master bus: balance, ducking, a bounded limiter; every output", with_talk, full_master,
         {"--stems", "--peaks", "--wave-dir"}, 1, true},
        {"master bus without a ceiling", all, unlimited, {"--stems", "--wave-dir"}, 1},
        {"one cache key on several tracks", same_key, cache, {"--stems", "--peaks"}, 2},
        {"every track cached", all, cache, {"--wave-dir"}, 2},
    };
    for (const Case& c : cases) {
        const std::string spec = request_file("r.json", c.tracks, c.extra);
        // Indexed by mode first, then by run.
        std::vector<std::vector<Outcome>> by_mode;
        for (Mode mode : kModes) {
            // Each mode needs a cold cache for its first run. Entries left by the mode before
            // would turn misses into hits, and the reports would differ for that reason alone.
            fs::remove_all(p("cache"));
            by_mode.emplace_back();
            for (int run = 0; run < c.runs; ++run)
                by_mode.back().push_back(render(spec, c.outputs, mode));
        }
        for (std::size_t m = 1; m < by_mode.size(); ++m) {
            const std::string mode = std::to_string(kModes[m].workers) + (kModes[m].files ? " with files" : "");
            for (int run = 0; run < c.runs; ++run) {
                const Outcome& a = by_mode[0][run];
                const Outcome& b = by_mode[m][run];
                // This one is an ASSERT because two renders that fail alike would also compare
                // equal; without a good reference the rest proves nothing.
                ASSERT_EQ(a.run.status, 0) << c.name << a.run.err;
                EXPECT_EQ(b.run.status, 0) << c.name << b.run.err;
                // The whole text is compared, so the order of the progress lines counts too,
                // whichever chain finishes first.
                EXPECT_EQ(b.run.err, a.run.err) << c.name << ", " << mode << ", run " << run;
                EXPECT_EQ(b.run.out, a.run.out) << c.name << ", " << mode << ", run " << run;
                // The loop below only looks up the reference's names, so an extra file in the
                // other run would be caught by the count alone.
                EXPECT_EQ(b.files.size(), a.files.size()) << c.name << ", " << mode;
                for (const auto& [name, bytes] : a.files)
                    EXPECT_TRUE(b.files.count(name) && b.files.at(name) == bytes) << c.name << ", " << mode << ": " << name;
            }
        }
        // Equal output could also mean that a step never ran, so this case checks that ducking,
        // balance and limiter left their marks in the report. The plain run is enough, as the
        // others were compared with it.
        if (c.every_master_step) {
            const json master = json::parse(by_mode[0][0].run.out)["master"];
            EXPECT_TRUE(master["ducking_segments"].is_number()) << master.dump();
            EXPECT_TRUE(master["balance_music_gain_db"].is_number() && master["balance_sfx_gain_db"].is_number());
            EXPECT_GT(master["limiter_max_reduction_db"].get<double>(), 0.0);
        }
        // Without a hit in the warm run, the cached cases would only compare two cold renders.
        if (c.runs == 2) {
            EXPECT_NE(by_mode[0][1].run.out.find("\"cache_hit\":true"), std::string::npos) << c.name;
        }
    }
    // Tracks with one key: the later ones find the entry the first stored.
    const std::string spec = request_file("r.json", same_key, cache);
    // Entries stored by the cases above would turn the expected misses into hits.
    fs::remove_all(p("cache"));
    const json report = json::parse(render(spec, {}, kModes[2]).run.out);
    // In order: a stores its entry and b finds it; c has other chain settings and l another
    // source, so both miss; r repeats l and hits. This must hold even with four workers.
    const bool hits[] = {false, true, false, false, true};
    for (std::size_t i = 0; i < std::size(hits); ++i)
        EXPECT_EQ(report["tracks"][i]["chain"]["cache_hit"], hits[i]) << i;
    // A measured factor would read "measured" here, since render() replaces numbers but leaves
    // null alone.
    EXPECT_EQ(report["tracks"][2]["chain"]["realtime_factor"], nullptr) << "the denoised audio is reused";
}

TEST_F(RenderWorkers, FirstFailureInTrackOrderWins) {
    const std::string missing = p("missing.wav");
    const std::string slow = R"(,"role":"dialogue","chain":{"enabled":true,"preset":true,"clean":"gentle"})";
    const std::string chain = R"(,"role":"dialogue","chain":{"enabled":true,"preset":true})";
    const std::string fails_in_chain =
        track("huge", overflowing, R"(,"role":"sfx","chain":{"enabled":true,"voice_space_db":12})");
    const std::string unreadable = track("gone", missing, R"(,"role":"sfx")");
    const auto tracks = [&](std::vector<std::string> list) {
        std::string text;
        for (std::size_t i = 0; i < list.size(); ++i)
            text += (i ? "," : "") + list[i];
        return text;
    };
    // d0 has the cleaning step on top of the preset, so with several workers a later track can
    // fail while d0 is still busy.
    const std::string d0 = track("d0", speech, slow), d1 = track("d1", stereo, chain), d2 = track("d2", speech, chain);
    // The expected code is that of the failing track nearest the front, not of the first to fail
    // in time: with d0, huge, d1, gone it is E_RESAMPLE, although the missing file could be
    // noticed before the chain overflows.
    struct Case {
        const char* name;
        std::string tracks;
        const char* code;
    } cases[] = {
        {"unreadable first", tracks({unreadable, d0, d1, d2}), "E_IO"},
        {"unreadable in the middle", tracks({d0, d1, unreadable, d2}), "E_IO"},
        {"unreadable last", tracks({d0, d1, d2, unreadable}), "E_IO"},
        {"chain fails before an unreadable track", tracks({d0, fails_in_chain, d1, unreadable}), "E_RESAMPLE"},
        {"unreadable before a failing chain", tracks({d0, unreadable, d1, fails_in_chain}), "E_IO"},
        {"failing chain last", tracks({d0, d1, d2, fails_in_chain}), "E_RESAMPLE"},
    };
    for (const Case& c : cases) {
        const std::string spec = request_file("r.json", c.tracks);
        const Outcome one = render(spec, {"--stems", "--peaks"}, kModes[0]);
        const Outcome many = render(spec, {"--stems", "--peaks"}, kModes[2]);
        EXPECT_EQ(one.run.status, 2) << c.name;
        EXPECT_EQ(many.run.status, 2) << c.name;
        // Only the last line, the error, is compared between the modes; how much progress came
        // before it is left open.
        EXPECT_NE(last_line(one.run.err).find(c.code), std::string::npos) << c.name << one.run.err;
        EXPECT_EQ(last_line(many.run.err), last_line(one.run.err)) << c.name;
        // A failed render must leave no mix, stems or peaks behind, not even for the tracks that
        // worked.
        EXPECT_TRUE(one.files.empty() && many.files.empty()) << c.name;
    }
}

// Files the process holds open that no name reaches any more, in `dir`.
std::size_t nameless_files_open(pid_t pid, const fs::path& dir) {
    std::size_t count = 0;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        if (target.rfind(dir.string() + "/", 0) == 0 && target.ends_with(" (deleted)"))
            ++count;
    }
    return count;
}

// Runs a render and sends "cancel" once `seen` is on standard error;
// returns the run with standard error, and in `held` the nameless files the
// render held just before the cancel.
test::CliRun cancel_after(const std::vector<std::string>& args, const std::string& seen, const fs::path& dir,
                          std::size_t& held) {
    int in[2], err[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(err), 0);
    const std::string program = test::cli_path();
    // The pointers borrow from `program` and `args`, which outlive the spawn. The list must end in
    // a null pointer.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these actions out in the order they were added, so the pipe ends are in
    // place as 0 and 2 before the unused ends are closed.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // If the child kept this write end, its own standard input could never reach end of file.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // The parent must drop its copy of the write end, or the read loop below would never see end
    // of file and would hang after the child exits.
    close(err[1]);

    test::CliRun run;
    bool sent = false;
    char buffer[4096];
    ssize_t n;
    // Reading goes on after the cancel until the child closes standard error, so the final error
    // line is captured and the child can't block on a full pipe.
    while ((n = read(err[0], buffer, sizeof buffer)) > 0) {
        run.err.append(buffer, static_cast<std::size_t>(n));
        // The search covers all text so far, because `seen` may be split over two reads. If it
        // never appears, nothing is sent, `held` keeps the caller's value and the render runs to
        // its own end.
        if (!sent && run.err.find(seen) != std::string::npos) {
            // Counted before the cancel goes out, as the open files vanish with the process.
            held = nameless_files_open(pid, dir);
            EXPECT_EQ(write(in[1], "cancel\n", 7), 7);
            sent = true;
        }
    }
    close(err[0]);
    // Closed only after the loop, so what stops the render is the cancel line and not an end of
    // input.
    close(in[1]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    // After death by a signal the status keeps its default, so it isn't mistaken for an exit code.
    if (WIFEXITED(ws))
        run.status = WEXITSTATUS(ws);
    return run;
}

TEST_F(RenderWorkers, CancelDuringChainsStopsThemAndLeavesNothing) {
    // Thirty seconds of sound, 1,440,000 frames, give the chains enough work to be still running
    // when the cancel arrives.
    const std::string longer = noise("long.wav", 48000 * 30, 1, 48000, 4);
    // Two tracks without a chain are finished, and kept in files, at once.
    std::string tracks = track("b0", speech, R"(,"role":"sfx")") + "," + track("b1", stereo, R"(,"role":"sfx")");
    for (int i = 0; i < 4; ++i) {
        tracks += ",";
        tracks += track("d" + std::to_string(i), longer,
                        R"(,"role":"dialogue","chain":{"enabled":true,"preset":true,"clean":"firm"})");
    }
    const std::string spec = request_file("r.json", tracks);
    // Taken after the sources and the request are written, so any later difference comes from the
    // render.
    const auto before = test::files_under(dir.path());
    for (int workers : {1, 4}) {
        use({workers, true});
        // With one worker the cancel goes out at the first chain's line, with four at that of d2,
        // the third chain. The match needs `id` and `phase` to be neighbours in the progress line.
        const std::string seen = workers == 1 ? R"("id":"d0","phase":"chain")" : R"("id":"d2","phase":"chain")";
        std::size_t held = 0;
        const auto r = cancel_after({"render", "--spec", spec, "--out", p("mix.wav"), "--stems", p("stems"),
                                     "--peaks", p("peaks.json"), "--wave-dir", p("wave"), "--progress",
                                     "--cancel-on-stdin"},
                                    seen, dir.path(), held);
        // The two are b0 and b1, which have no chain to wait for.
        EXPECT_GE(held, 2u) << workers << ": the finished tracks wait in files";
        // 130 sets a cancel apart from the status 2 of a failed render.
        EXPECT_EQ(r.status, 130) << workers << r.err;
        EXPECT_EQ(last_line(r.err), R"({"code":"E_CANCELLED","contract":"zuvo.contract/0","event":"error","message":"anulat"})")
            << workers;
        // Not even b0 and b1, whose audio was ready, may have reached the place phase.
        EXPECT_EQ(r.err.find("\"phase\":\"place\""), std::string::npos) << workers;
        // The comparison covers contents as well as names, so a changed source or request would
        // also fail it.
        EXPECT_EQ(test::files_under(dir.path()), before) << workers << ": nothing written, nothing left";
    }
}

} // namespace
} // namespace zuvo
