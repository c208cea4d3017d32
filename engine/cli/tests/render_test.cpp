#include "cli/tests/cli_fixture.h"
#include "core/kept_kernels.h"
#include "core/parallel.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zuvo {
namespace {

namespace fs = std::filesystem;
using test::error_line;
using test::run_cli;

// Runs the engine with standard error on a pipe that is full before it
// starts, so its first progress line blocks the render; `input` is then
// sent on standard input and the watcher given time to read it before the
// render is let go. Returns the run with the filler removed from `err`.
test::CliRun run_held(const std::vector<std::string>& args, const std::string& input) {
    int in[2], err[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(err), 0);
    fcntl(err[1], F_SETFL, O_NONBLOCK);
    std::size_t filled = 0;
    const char fill[1024] = {};
    for (std::size_t chunk : {std::size_t{1024}, std::size_t{1}}) {
        ssize_t n;
        while ((n = write(err[1], fill, chunk)) > 0)
            filled += static_cast<std::size_t>(n);
    }
    fcntl(err[1], F_SETFL, 0);

    const std::string program = test::cli_path();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    char out_name[] = "/tmp/zuvo-render-out-XXXXXX";
    int out_fd = mkstemp(out_name);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(err[1]);
    close(out_fd);

    EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(in[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    std::string err_text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(err[0], buffer, sizeof buffer)) > 0)
        err_text.append(buffer, static_cast<std::size_t>(n));
    close(err[0]);
    test::CliRun run;
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (WIFEXITED(ws))
        run.status = WEXITSTATUS(ws);
    run.out = test::read_bytes(out_name);
    fs::remove(out_name);
    run.err = err_text.substr(std::min(filled, err_text.size()));
    return run;
}

// Runs the engine with standard error on a pipe that holds one event at a
// time (one page, each write a packet of its own), so that it writes an
// event only once the test has read the one before. Once the test has read
// a line that begins with `marker` it reads no more, and the engine stops
// at its next event but one: `at_marker` is called, "cancel" is sent on
// standard input, the watcher given time to read it, and the engine let go.
test::CliRun run_cancelled_after(const std::vector<std::string>& args, const std::string& marker,
                                 const std::function<void()>& at_marker = {}) {
    int in[2], err[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC | O_DIRECT), 0);
    EXPECT_GT(fcntl(err[1], F_SETPIPE_SZ, 4096), 0);
    const std::string program = test::cli_path();
    std::vector<char*> argv = test::exec_args(program, args);
    const test::TempDir place;
    const fs::path out = place.path() / "out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(err[1]);

    std::string text;
    char packet[4096];
    for (ssize_t n; text.find("\n" + marker) == std::string::npos && (n = read(err[0], packet, sizeof packet)) > 0;)
        text.append(packet, static_cast<std::size_t>(n));
    if (at_marker)
        at_marker();
    EXPECT_EQ(write(in[1], "cancel\n", 7), 7);
    close(in[1]);
    for (int queued = 1; queued > 0;) {
        ioctl(in[0], FIONREAD, &queued);
        std::this_thread::sleep_for(std::chrono::milliseconds(queued > 0 ? 1 : 200));
    }
    close(in[0]);
    for (ssize_t n; (n = read(err[0], packet, sizeof packet)) > 0;)
        text.append(packet, static_cast<std::size_t>(n));
    close(err[0]);
    test::CliRun run;
    run.status = test::wait_status(pid);
    run.out = test::read_bytes(out);
    run.err = std::move(text);
    return run;
}

class CliRender : public test::CliTest {
protected:
    std::string a, b, tracks, spec;

    void SetUp() override {
        a = tone("a.wav", 96000, 1, 0.5f);
        b = tone("b.wav", 48000, 2, 0.25f);
        tracks = R"({"id":"dlg","path":")" + a + R"(","role":"dialogue","start_sample":-4800},)"
                 R"({"id":"mus","path":")" + b + R"(","role":"music","start_sample":24000,"mute":true})";
        spec = request(tracks);
    }

    std::string tone(const std::string& name, std::size_t frames, std::size_t channels, float level) {
        std::vector<std::vector<float>> samples;
        for (std::size_t c = 0; c < channels; ++c) {
            std::vector<float> v(frames);
            for (std::size_t k = 0; k < frames; ++k)
                v[k] = level * static_cast<float>(((k / 24) % 2) ? 1 : -1) / static_cast<float>(c + 1);
            samples.push_back(std::move(v));
        }
        return wav(name, std::move(samples));
    }

    std::string request(const std::string& tracks, const std::string& extra = "", const std::string& name = "r.json") {
        return request_file(name, tracks, extra);
    }

    // A render of four tracks of 10 s with progress, a cancel line and every
    // output in `out`: the writing is about a third of the work.
    std::vector<std::string> busy_render(const fs::path& out) {
        const std::string ten = tone("ten.wav", 480000, 2, 0.3f);
        std::string four;
        for (int i = 0; i < 4; ++i)
            four += std::string(i ? "," : "") + R"({"id":"t)" + std::to_string(i) + R"(","path":")" + ten +
                    R"(","role":"sfx","start_sample":)" + std::to_string(i * 4800) + "}";
        const std::string busy = request(four, "", "busy.json");
        return {"render",          "--spec",   busy,
                "--out",           (out / "mix.wav").string(),
                "--stems",         (out / "stems").string(),
                "--peaks",         (out / "peaks.json").string(),
                "--wave-dir",      (out / "wave").string(),
                "--report",        (out / "rep.json").string(),
                "--progress",      "--cancel-on-stdin"};
    }
};

TEST_F(CliRender, WritesMixStemsAndReport) {
    auto r = run_cli({"render", "--spec", spec, "--out", p("mix.wav"), "--stems", p("stems/x"), "--report",
                      p("rep.json"), "--progress", "--cancel-on-stdin"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string report = test::read_bytes(p("rep.json"));
    EXPECT_EQ(r.out, report + "\n");
    EXPECT_EQ(report.back(), '}');
    EXPECT_NE(report.find("\"interval_start\": -4800,\n  \"interval_samples\": 96000,"), std::string::npos);
    EXPECT_EQ(test::without_work(r.err), R"({"event":"started","tracks":2})"
                                         "\n"
                                         R"({"event":"track","index":0,"id":"dlg","phase":"read"})"
                     "\n"
                     R"({"event":"track","index":0,"id":"dlg","phase":"resample"})"
                     "\n"
                     R"({"event":"track","index":1,"id":"mus","phase":"read"})"
                     "\n"
                     R"({"event":"track","index":1,"id":"mus","phase":"resample"})"
                     "\n"
                     R"({"event":"track","index":0,"id":"dlg","phase":"place"})"
                     "\n"
                     R"({"event":"track","index":1,"id":"mus","phase":"place"})"
                     "\n"
                     R"({"event":"finished","samples":96000})"
                     "\n");

    const std::string mix_bytes = test::read_bytes(p("mix.wav"));
    EXPECT_EQ(mix_bytes.size(), 68u + 96000u * 8u);
    auto mix = read_wav_sel(p("mix.wav"), {});
    ASSERT_TRUE(mix.ok()) << mix.error().message;
    EXPECT_EQ(mix->audio.frames(), 96000u);
    EXPECT_EQ(mix->audio.channels[0][0], -0.5f);
    EXPECT_EQ(mix->audio.channels[1][24], 0.5f);
    auto muted = read_wav_sel(p("stems/x/mus.wav"), {});
    ASSERT_TRUE(muted.ok()) << muted.error().message;
    for (const auto& channel : muted->audio.channels)
        for (float v : channel)
            ASSERT_EQ(std::abs(v), 0.0f);
    auto dialogue = read_wav_sel(p("stems/x/dlg.wav"), {});
    ASSERT_TRUE(dialogue.ok());
    EXPECT_EQ(dialogue->audio.channels[1][0], -0.5f);

    // Without --progress nothing is written on standard error.
    auto quiet = run_cli({"render", "--out", p("mix2.wav"), "--spec", spec});
    ASSERT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, r.out);
}

// The lines of standard error, without their line feeds.
std::vector<std::string> lines_of(const std::string& err) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; at < err.size(); at = end + 1) {
        end = std::min(err.find('\n', at), err.size());
        lines.push_back(err.substr(at, end - at));
    }
    return lines;
}

// The work planned comes once, after 0 and before the first track: the
// render's seconds where it runs, and with --plan-original those of the
// original mix's render beside it.
TEST_F(CliRender, ThePlannedWorkComesBeforeTheFirstTrack) {
    for (const bool original : {false, true}) {
        std::vector<std::string> args{"render", "--spec", spec, "--out", p("mix.wav"), "--stems", p("stems"),
                                      "--progress"};
        if (original)
            args.push_back("--plan-original");
        const auto r = run_cli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = lines_of(r.err);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[1], R"({"event":"progress","percent":0})");
        const std::string& planned = lines[2];
        ASSERT_EQ(planned.rfind(R"({"event":"planned","seconds":)", 0), 0u) << planned;
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find("planned") != std::string::npos; }),
                  1);
        const auto figure = [&](const std::string& key) -> std::optional<double> {
            const std::size_t at = planned.find("\"" + key + "\":");
            if (at == std::string::npos)
                return std::nullopt;
            return std::stod(planned.substr(at + key.size() + 3));
        };
        ASSERT_TRUE(figure("seconds"));
        EXPECT_GT(*figure("seconds"), 0.0);
        EXPECT_EQ(figure("original").has_value(), original) << planned;
        if (original)
            EXPECT_GT(*figure("original"), 0.0);
    }
}

// The kernels' times come from the cache folder: a render with --progress
// in a folder that keeps none counts by the weights as measured and keeps
// them once it is done; the next counts by those kept, without timing the
// kernels (a true-peak interpolator kept eight times slower plans the
// measurement of the mix at eight times its weight); a file that does not
// prove itself is replaced, and the mix is the same whatever was kept.
TEST_F(CliRender, TheKernelsTimesAreKeptInTheCacheFolder) {
    const fs::path cache = p("cache");
    const std::size_t threads = parallel_threads();
    std::uint64_t mix_frames = 0;
    const auto planned = [&](const std::string& out, const std::string& folder = "--cache-dir",
                             const fs::path& dir = {}) {
        const auto r = run_cli(
            {"render", "--spec", spec, "--out", p(out), folder, dir.empty() ? cache.string() : dir.string(), "--progress"});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = lines_of(r.err);
        EXPECT_EQ(lines.at(0).rfind(R"({"event":"started")", 0), 0u) << "started comes first";
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [](const std::string& l) { return l.find("planned") != std::string::npos; });
        EXPECT_NE(line, lines.end()) << r.err;
        mix_frames = std::stoull(lines.back().substr(lines.back().rfind(':') + 1));
        return line == lines.end() ? 0.0 : std::stod(line->substr(line->find(':', line->find("seconds")) + 1));
    };
    const double weighed = planned("first.wav");
    ASSERT_TRUE(kept_kernel_times(cache, threads)) << "kept once the render is done";

    keep_kernel_times(cache, threads, kWeighedKernels);
    EXPECT_NEAR(planned("as-weighed.wav"), weighed, weighed * 1e-9);
    KernelTimes slow = kWeighedKernels;
    slow.true_peak *= 8.0;
    keep_kernel_times(cache, threads, slow);
    const double slower = planned("slow.wav");
    EXPECT_NEAR(slower - weighed, 7.0 * WorkCosts{}.measure * static_cast<double>(mix_frames) * 1e-9,
                weighed * 1e-6)
        << "the measurement of the mix at eight times its weight";
    const fs::path kernels = p("kernels");
    keep_kernel_times(kernels, threads, slow);
    EXPECT_NEAR(planned("named.wav", "--kernels-dir", kernels), slower, weighed * 1e-9)
        << "kept in the folder --kernels-dir names";
    const auto r = run_cli({"render", "--spec", spec, "--out", p("plain.wav")});
    ASSERT_EQ(r.status, 0) << r.err;

    std::ofstream(cache / kKeptKernelsName, std::ios::trunc) << "{\"format\":1,";
    EXPECT_NEAR(planned("damaged.wav"), weighed, weighed * 1e-9) << "a damaged file is as none";
    EXPECT_TRUE(kept_kernel_times(cache, threads)) << "and replaced";
    for (const char* out : {"first.wav", "as-weighed.wav", "slow.wav", "named.wav", "damaged.wav"})
        EXPECT_EQ(test::read_bytes(p(out)), test::read_bytes(p("plain.wav"))) << out;
}

// The outputs are the render's last work: the cache's sweep line, which
// comes once the master bus and the measurement of the mix are done and
// before the first file, is followed by the figures of the writing, and 100
// and "finished" come last.
TEST_F(CliRender, FinishedComesOnceTheOutputsAreWritten) {
    const std::string mastered = request(tracks, R"(,"master":{"enabled":true,"target_lufs":-16})", "mastered.json");
    const auto r = run_cli({"render", "--spec", mastered, "--out", p("mix.wav"), "--stems", p("stems"), "--peaks",
                            p("peaks.json"), "--wave-dir", p("wave"), "--report", p("rep.json"), "--cache-dir",
                            p("cache"), "--cache-max-mb", "64", "--progress"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.err);
    const auto sweep = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.rfind(R"({"cache_sweep":)", 0) == 0; });
    ASSERT_NE(sweep, lines.end()) << r.err;
    EXPECT_NE(std::find(lines.begin(), sweep, R"({"event":"track","index":2,"id":"master","phase":"master"})"),
              sweep);
    std::vector<std::uint64_t> writing;
    for (auto line = sweep + 1; line + 1 < lines.end(); ++line) {
        ASSERT_EQ(line->rfind(R"({"event":"progress","percent":)", 0), 0u) << *line;
        writing.push_back(std::stoull(line->substr(line->rfind(':') + 1)));
    }
    ASSERT_GE(writing.size(), 5u) << "the figures grow while the files are written";
    EXPECT_TRUE(std::adjacent_find(writing.begin(), writing.end(), std::greater_equal<>()) == writing.end());
    EXPECT_EQ(writing.back(), 100u);
    EXPECT_EQ(lines.back(), R"({"event":"finished","samples":96000})");
    EXPECT_EQ(r.out, test::read_bytes(p("rep.json")) + "\n");
}

// A render whose outputs cannot all be written sends neither 100 nor
// "finished": its error line ends its events, and no file is left
// half-written.
TEST_F(CliRender, AFailureWhileWritingSendsNoFinished) {
    const fs::path out = dir.path() / "out";
    fs::create_directories(out);
    const test::CliRun r = test::run_limited(busy_render(out), RLIMIT_FSIZE, 1 << 20);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> lines = lines_of(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind(R"({"code":"E_IO")", 0), 0u) << lines.back();
    EXPECT_NE(r.err.find(R"("phase":"place")"), std::string::npos) << "the render's own work was done";
    EXPECT_EQ(r.err.find(R"("event":"finished")"), std::string::npos);
    EXPECT_EQ(r.err.find(R"("percent":100})"), std::string::npos);
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
        if (entry.path().extension() == ".wav")
            EXPECT_EQ(run_cli({"probe", entry.path().string()}).status, 0) << entry.path();
    }
}

// A cancel sent on standard input ends a render before its outputs: with
// status 130 and the error line, the previous outputs as they were and none
// of its own written. (A cancel at each stage, and one after the first file,
// which is no longer seen: render_cancel_test.cpp.)
TEST_F(CliRender, ACancelSentWhileTheMixIsMeasuredEndsTheRender) {
    const fs::path out = dir.path() / "out";
    std::vector<std::string> args = busy_render(out);
    args.insert(args.end(), {"--cache-dir", p("cache"), "--cache-max-mb", "64"});
    const std::map<std::string, std::string> previous{{"mix.wav", "previous"}, {"rep.json", "previous"}};
    fs::create_directories(out);
    for (const auto& [name, bytes] : previous)
        std::ofstream(out / name) << bytes;
    // The cancel is sent at the second event after the last track's placing.
    const test::CliRun r =
        run_cancelled_after(args, R"({"event":"track","index":3,"id":"t3","phase":"place"})", [&] {
            EXPECT_EQ(test::read_bytes(out / "rep.json"), "previous") << "the report is the last output";
        });
    const std::vector<std::string> lines = lines_of(r.err);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(r.err.find(R"("percent":100})"), std::string::npos);
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines.back() + '\n', error_line("E_CANCELLED", "anulat"));
    EXPECT_EQ(test::files_under(out), previous);
}

TEST_F(CliRender, Failures) {
    const std::string bad_json = (dir.path() / "bad.json").string();
    std::ofstream(bad_json) << "{\"contract\": }";
    const std::string zero = request(R"({"id":"a","path":")" + a + R"(","role":"sfx"})",
                                     R"(,"interval_start":0,"interval_len":0)", "zero.json");
    struct Case {
        const char* why;
        std::vector<std::string> args;
        std::string code;
        std::string message; // empty: only the code is checked
    };
    const Case cases[] = {
        {"no spec", {"render", "--out", p("m.wav")}, "E_SPEC", "--spec lipsește"},
        {"no out", {"render", "--spec", spec, "--out"}, "E_SPEC", "--out lipsește"},
        {"spec then out", {"render", "--spec", "--out", p("m.wav")}, "E_IO", ""},
        {"bad json", {"render", "--spec", bad_json, "--out", p("m.wav")}, "E_SPEC", ""},
        {"zero interval", {"render", "--spec", zero, "--out", p("m.wav"), "--progress"}, "E_INTERVAL",
         "interval de lungime 0"},
    };
    for (const Case& c : cases) {
        auto r = run_cli(c.args);
        EXPECT_EQ(r.status, 2) << c.why;
        EXPECT_EQ(r.out, "") << c.why;
        const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
        if (!c.message.empty())
            EXPECT_EQ(last, error_line(c.code, c.message)) << c.why;
        else
            EXPECT_NE(last.find("\"code\":\"" + c.code + "\""), std::string::npos) << c.why << r.err;
        EXPECT_FALSE(fs::exists(p("m.wav"))) << c.why;
    }
    auto r = run_cli({"render", "--spec", bad_json, "--out", p("m.wav")});
    EXPECT_NE(r.err.find("line 1"), std::string::npos) << r.err;

    // A plain file where the stems folder should be: refused before the mix.
    std::ofstream(p("plain")) << "x";
    auto stems = run_cli({"render", "--spec", spec, "--out", p("m.wav"), "--stems", p("plain")});
    EXPECT_EQ(stems.status, 2);
    EXPECT_NE(stems.err.find("\"code\":\"E_IO\""), std::string::npos) << stems.err;
    EXPECT_FALSE(fs::exists(p("m.wav")));
    EXPECT_EQ(stems.out, "");

    // A report that cannot be written: nothing is printed, nothing written.
    auto report = run_cli({"render", "--spec", spec, "--out", p("m2.wav"), "--report", p("none/rep.json")});
    EXPECT_EQ(report.status, 2);
    EXPECT_NE(report.err.find("\"code\":\"E_IO\""), std::string::npos) << report.err;
    EXPECT_EQ(report.out, "");
    EXPECT_FALSE(fs::exists(p("m2.wav")));
}

// A WAV file whose header announces `data_bytes` of `bits`-bit mono samples
// at `rate`, the samples a hole in the file: it takes no room on the disk.
std::string sparse_wav(const fs::path& path, std::uint32_t rate, std::uint16_t bits, std::uint64_t data_bytes) {
    const std::uint16_t align = bits / 8;
    std::string header = "RIFF";
    const auto le = [&header](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    le(36 + data_bytes, 4);
    header += "WAVEfmt ";
    le(16, 4), le(1, 2), le(1, 2), le(rate, 4), le(std::uint64_t{rate} * align, 4), le(align, 2), le(bits, 2);
    header += "data";
    le(data_bytes, 4);
    std::ofstream(path, std::ios::binary) << header;
    fs::resize_file(path, header.size() + data_bytes);
    return path.string();
}

// Limits known from the request and the sources' headers refuse the render
// before any work: no progress event, no file, at once, with the figures
// that tell the editor what fits.
TEST_F(CliRender, LimitsAreRefusedFromTheHeadersBeforeAnyWork) {
    constexpr std::int64_t kTenHours = std::int64_t{36000} * 48000;
    const std::string ten_hours = sparse_wav(p("ten-hours.wav"), 48000, 16, std::uint64_t{kTenHours} * 2);
    const auto track = [](const std::string& id, const std::string& path, std::int64_t start,
                          const std::string& more = "") {
        return R"({"id":")" + id + R"(","path":")" + path + R"(","role":"sfx","start_sample":)" +
               std::to_string(start) + more + "}";
    };
    const std::string mix = p("mix.wav");
    const auto too_large = [&](std::uint64_t samples, const std::string& clock) {
        return error_line("E_IO",
                          "mixul de " + std::to_string(samples) + " eșantioane (" + clock +
                              ") nu încape într-un fișier WAV de cel mult 4 GiB; cel mai lung mix care încape are "
                              "536870904 eșantioane (3:06:24)",
                          {{"max_samples", "536870904"}, {"path", test::quoted(mix)}, {"reason", R"("too_large")"}});
    };
    const auto out_of_range = [](const std::string& id, const std::string& position) {
        return error_line("E_INTERVAL", "pista " + id + ": poziția " + position + " e în afara liniei de timp",
                          {{"reason", R"("out_of_range")"}, {"track", test::quoted(id)}});
    };
    struct Case {
        const char* why;
        std::string tracks, extra, err;
    };
    const Case cases[] = {
        {"two short tracks ten hours apart", track("a", a, 0) + "," + track("b", a, kTenHours), "",
         too_large(std::uint64_t(kTenHours) + 96000, "10:00:02")},
        {"a ten-hour source", track("long", ten_hours, 0), "", too_large(std::uint64_t(kTenHours), "10:00:00")},
        {"a track past the last position", track("a", a, 0) + "," + track("far", a, INT64_MAX - 10), "",
         out_of_range("far", "9223372036854775797")},
        {"tracks further apart than the timeline", track("near", a, 0) + "," + track("far", a, INT64_MIN), "",
         out_of_range("far", "-9223372036854775808")},
        {"an interval past the last position", track("a", a, 0),
         R"(,"interval_start":9223372036854775797,"interval_len":100)",
         error_line("E_INTERVAL", "intervalul de la 9223372036854775797 cu 100 eșantioane e în afara liniei de timp",
                    {{"reason", R"("out_of_range")"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string spec_path = request(c.tracks, c.extra, "limits.json");
        const auto r = run_cli({"render", "--spec", spec_path, "--out", mix, "--progress", "--peaks", p("pk.json")});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(mix));
        EXPECT_FALSE(fs::exists(p("pk.json")));
    }
}

// A second of a source far larger than memory costs the memory of that
// second: from 5 h into a ten-hour source (6.9 GB as floats), and from the
// start of 4e9 samples at 1 kHz (768 GB at 48 kHz), each read alone; and
// from a source of 3.5 h (2.4 GB) whose clean-up chain runs over all of it,
// a piece at a time. Each by a process whose address space holds 2 GiB.
TEST_F(CliRender, ASecondOfAHugeSourceIsReadAloneInItsOwnMemory) {
    constexpr std::uint64_t kTenHours = std::uint64_t{36000} * 48000;
    constexpr std::uint64_t kLong = std::uint64_t{12600} * 48000;
    const std::string ten_hours = sparse_wav(p("ten-hours.wav"), 48000, 16, kTenHours * 2);
    const std::string slow = sparse_wav(p("slow.wav"), 1000, 8, 4'000'000'000);
    const std::string long_take = sparse_wav(p("long.wav"), 48000, 16, kLong * 2);
    const auto second = [](const std::string& path, std::uint64_t from, const std::string& more = R"("sfx")") {
        return R"({"id":"excerpt","path":")" + path + R"(","role":)" + more + R"(,"trim_start":)" +
               std::to_string(from) + R"(,"trim_len":48000})";
    };
    const std::string chained = R"("dialogue","chain":{"enabled":true,"highpass_hz":80})";
    for (const auto& [why, tracks] : {std::pair{"ten hours at 48 kHz", second(ten_hours, kTenHours / 2)},
                                      std::pair{"4e9 samples at 1 kHz", second(slow, 0)},
                                      std::pair{"a chain over 3.5 hours", second(long_take, kLong / 2, chained)}}) {
        SCOPED_TRACE(why);
        const auto r = test::run_limited({"render", "--spec", request(tracks, "", "excerpt.json"), "--out", p("mix.wav")},
                                         RLIMIT_AS, rlim_t{2} << 30, 120);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(R"("interval_samples": 48000)"), std::string::npos) << r.out;
        EXPECT_EQ(fs::file_size(p("mix.wav")), 68u + 48000 * 8);
        fs::remove(p("mix.wav"));
    }
}

// The times `run` opens the file at `path`, as inotify sees them: each open
// is told apart by its close, so the render runs on one worker.
int opens_of(const std::string& path, const std::function<void()>& run) {
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(inotify_add_watch(watch, path.c_str(), IN_OPEN | IN_CLOSE), 0);
    setenv("ZUVO_RENDER_WORKERS", "1", 1);
    run();
    unsetenv("ZUVO_RENDER_WORKERS");
    int opens = 0;
    alignas(inotify_event) char events[4096];
    ssize_t got;
    while ((got = read(watch, events, sizeof events)) > 0)
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            opens += (event->mask & IN_OPEN) != 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    close(watch);
    return opens;
}

// A render reads each source's header once, for the plan its limits, its
// space estimate and its loading share, and opens it once more for each
// reading: one for the tracks without a chain whose parts meet, two for a
// chained track (its figures and its chain), one for the fingerprint of a
// source whose chain is cached.
TEST_F(CliRender, ASourceIsOpenedOnceForThePlanAndOnceAReading) {
    std::vector<std::vector<float>> samples(1, std::vector<float>(3 * 48000));
    for (std::size_t k = 0; k < samples[0].size(); ++k)
        samples[0][k] = 0.25f * static_cast<float>(k % 97) / 97.0f;
    const std::string source = wav("source.wav", samples);
    const auto track = [&](const std::string& id, bool chained) {
        return R"({"id":")" + id + R"(","path":")" + source +
               R"(","role":"dialogue","trim_start":24000,"trim_len":48000)" +
               (chained ? R"(,"chain":{"enabled":true,"highpass_hz":80.0}})" : "}");
    };
    const std::string two_of_each =
        track("a", false) + "," + track("b", false) + "," + track("c", true) + "," + track("d", true);
    struct Case {
        const char* what;
        std::string tracks;
        std::string extra;
        int opens;
    };
    const Case cases[] = {
        {"a trimmed track", track("a", false), "", 2},
        {"a chained track", track("c", true), "", 3},
        {"two of each", two_of_each, "", 6},
        {"two of each, with a cache", two_of_each, R"(,"cache_dir":")" + p("cache") + "\"", 7},
    };
    for (const Case& c : cases) {
        const std::string spec = request(c.tracks, c.extra);
        const int opens = opens_of(source, [&] {
            const auto r = run_cli({"render", "--spec", spec, "--out", p("mix.wav"), "--stems", p("stems")});
            EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        });
        EXPECT_EQ(opens, c.opens) << c.what;
    }
}

TEST_F(CliRender, CancelLine) {
    struct Case {
        const char* input;
        bool cancels;
    } cases[] = {
        {"cancel\n", true},   {"  cancel \t\n", true}, {"cancel\r\n", true},  {"x\ncancel", true},
        {"Cancel\n", false},  {"cancel now\n", false}, {"\n", false},         {"", false},
        {"\xff\ncancel\n", false}, // not UTF-8: the watch ends there
    };
    for (const Case& c : cases) {
        fs::remove(p("mix.wav"));
        auto r = run_held({"render", "--spec", spec, "--out", p("mix.wav"), "--progress", "--cancel-on-stdin"},
                          c.input);
        if (c.cancels) {
            EXPECT_EQ(r.status, 130) << c.input;
            // The cancel comes while the first line is being written, or
            // before it when the watch reads it first: no line follows it
            // but the error.
            const std::vector<std::string> lines = lines_of(r.err);
            ASSERT_TRUE(lines.size() == 1 || lines.size() == 2) << r.err;
            if (lines.size() == 2)
                EXPECT_EQ(lines[0], R"({"event":"started","tracks":2})");
            EXPECT_EQ(lines.back() + "\n", error_line("E_CANCELLED", "anulat")) << c.input;
            EXPECT_EQ(r.out, "");
            EXPECT_FALSE(fs::exists(p("mix.wav"))) << c.input;
        } else {
            EXPECT_EQ(r.status, 0) << c.input << r.err;
            EXPECT_TRUE(fs::exists(p("mix.wav"))) << c.input;
        }
    }
    // Without the flag the line is not read.
    auto r = run_held({"render", "--spec", spec, "--out", p("mix.wav"), "--progress"}, "cancel\n");
    EXPECT_EQ(r.status, 0) << r.err;
}

} // namespace
} // namespace zuvo
