// What the sub-commands do to the files around them: outputs never replace
// the job's own sources or, when a write fails, the previous file; pipes and
// devices are refused without waiting on them; the standard descriptors are
// never taken by a file the job opens.

#include "cli/tests/cli_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zuvo {
namespace {

namespace fs = std::filesystem;
using test::error_line;
using test::run_cli;

// The job these tests share: two short sources in the folder src, a request that mixes them, and
// the paths of all three. GoogleTest builds a new fixture object and runs SetUp for each test. The
// tests start the program as a separate process and judge it by its exit status, its output and
// the files it leaves behind.
class CliOutputs : public test::CliTest {
protected:
    // Full paths, not bare names: the tests hand them to the program as arguments and expect the
    // same text back in its error lines.
    std::string dialogue, music, spec;

    // The order matters: src has to be there before wav() writes into it, and the request can be
    // put together only when wav() has returned the two paths it quotes.
    void SetUp() override {
        fs::create_directories(dir.path() / "src");
        // 4800 frames at 48 kHz, a tenth of a second in one channel. The track id is dlg, so a
        // stem of this track written into src would have this very path.
        dialogue = wav("src/dlg.wav", {ramp(4800, 0.5f)});
        // Two channels of 9600 frames, the second the mirror image of the first.
        music = wav("src/mus.wav", {ramp(9600, 0.25f), ramp(9600, -0.25f)});
        // The music starts at sample 480 and lasts 9600 frames, so the mix is 10080 frames long;
        // as stereo floats that is 80640 bytes of samples. The paths go into the JSON unescaped,
        // so the folder's path must hold no quote or backslash.
        spec = request_file("r.json", R"({"id":"dlg","path":")" + dialogue + R"(","role":"dialogue"},)"
                                      R"({"id":"mus","path":")" + music + R"(","role":"music","start_sample":480})");
    }

    // A sawtooth that starts again every 100 samples, a 480 Hz tone at 48 kHz. It stops just short
    // of the level: with 0.5, sample 99 is 0.495 and sample 100 is 0 again. A negative level gives
    // the same shape upside down. The values depend on nothing but the arguments, so repeated
    // renders can be compared byte for byte.
    static std::vector<float> ramp(std::size_t n, float level) {
        std::vector<float> v(n);
        for (std::size_t k = 0; k < n; ++k)
            v[k] = level * static_cast<float>(k % 100) / 100.0f;
        return v;
    }
};

TEST_F(CliOutputs, AnOutputNamingASourceIsRefusedBeforeAnythingIsWritten) {
    // A second name for the same file on disk. No comparison of path texts can tell that it is the
    // music; the file's identity has to be looked up.
    fs::create_hard_link(music, p("second-name.wav"));
    fs::create_symlink(dialogue, p("link.wav"));
    // Read before any job runs, so that each case below is held against the untouched sources.
    const std::string dialogue_bytes = test::read_bytes(dialogue), music_bytes = test::read_bytes(music);
    struct Case {
        const char* why;
        std::vector<std::string> args;
        std::string path; // named by the error
        // The id of the track whose source the output would have replaced.
        std::string track;
    };
    // With the stems in src both tracks collide, dlg.wav and mus.wav alike; the error is expected
    // to name dlg, the first track of the request. The other cases hit one source each, by its own
    // path or through a link.
    const Case cases[] = {
        {"the mix", {"render", "--spec", spec, "--out", music, "--report", p("rep.json")}, music, "mus"},
        {"a stem", {"render", "--spec", spec, "--out", p("mix.wav"), "--stems", p("src")}, p("src/dlg.wav"), "dlg"},
        {"a hard link", {"render", "--spec", spec, "--out", p("second-name.wav")}, p("second-name.wav"), "mus"},
        {"a symbolic link", {"render", "--spec", spec, "--out", p("mix.wav"), "--report", p("link.wav")},
         p("link.wav"), "dlg"},
        {"the peak table", {"render", "--spec", spec, "--out", p("mix.wav"), "--peaks", dialogue}, dialogue, "dlg"},
        {"the peaks sub-command", {"peaks", "--spec", spec, "--out", music}, music, "mus"},
    };
    for (const Case& c : cases) {
        auto r = run_cli(c.args);
        EXPECT_EQ(r.status, 2) << c.why;
        EXPECT_EQ(r.out, "") << c.why;
        // The path is expected as it was given on the command line, not resolved: for the symbolic
        // link it is link.wav, not src/dlg.wav. The track tells which source lies behind it.
        EXPECT_EQ(r.err, error_line("E_SPEC", "ieșirea " + c.path + " ar înlocui sursa pistei " + c.track)) << c.why;
        EXPECT_EQ(test::read_bytes(dialogue), dialogue_bytes) << c.why;
        EXPECT_EQ(test::read_bytes(music), music_bytes) << c.why;
        // The mix and the report are harmless outputs in some of the cases. They must be missing
        // too, since one bad output has to stop the whole job before the others are made.
        EXPECT_FALSE(fs::exists(p("mix.wav"))) << c.why;
        EXPECT_FALSE(fs::exists(p("rep.json"))) << c.why;
    }

    // The waveform files of the wave sub-command are named by track id.
    const std::string waves = request_file("w.json", R"({"id":"dlg","path":")" + p("waves/dlg.zuwv") +
                                                         R"(","role":"dialogue"})");
    // The source is put exactly where the waveform file of track dlg would go, waves/dlg.zuwv. The
    // request above only quotes that path, so it could be written before the file was there.
    fs::create_directories(p("waves"));
    fs::copy_file(dialogue, p("waves/dlg.zuwv"));
    auto r = run_cli({"wave", "--spec", waves, "--out-dir", p("waves")});
    EXPECT_EQ(r.err, error_line("E_SPEC", "ieșirea " + p("waves/dlg.zuwv") + " ar înlocui sursa pistei dlg"));
    EXPECT_EQ(test::read_bytes(p("waves/dlg.zuwv")), dialogue_bytes);

    // A copy is another file: the render goes ahead.
    fs::copy_file(music, p("copy.wav"));
    // Same bytes as the music but a file of its own, so replacing it harms no source. This keeps
    // the check from refusing outputs merely because their contents equal a source's.
    EXPECT_EQ(run_cli({"render", "--spec", spec, "--out", p("copy.wav")}).status, 0);
}

// An output option that cannot be written is refused before the render
// starts: the previous mix stays as it was, no other output appears, and
// the error names the path it is about.
TEST_F(CliOutputs, AnOutputThatCannotBeWrittenIsRefusedBeforeTheMixIsReplaced) {
    // An existing folder used as the path of a report and of a peak table; it must still be empty
    // after each case.
    fs::create_directories(p("folder"));
    // A plain file that other cases use as if it were a folder. Its text is compared later to show
    // that it was not replaced by one.
    std::ofstream(p("file.txt")) << "not a folder";
    const std::string previous = "the previous mix, kept byte for byte";
    // 245 letters and ".json" make 250 bytes, within the usual limit of 255 for one name. The
    // temporary name adds at least the five of ".tmp-" and more after it, which goes over.
    const std::string long_name = p(std::string(245, 'r') + ".json"); // a legal name, but not with ".tmp-…"
    // With ".zuwv" the name has 245 bytes, again legal by itself and too long once the temporary
    // ending is added. The id belongs to a track, so the expected error carries the track as well.
    const std::string long_id(240, 'w'); // its waveform file too
    const std::string with_long_id = request_file("long-id.json", R"({"id":")" + long_id + R"(","path":")" +
                                                                      dialogue + R"(","role":"dialogue"})");
    // The error line for an output that has no track. The path appears twice, in the message and
    // as a detail; the reason is "write" unless the case gives another, such as "name_too_long".
    const auto write_error = [](const std::string& path, const std::string& why, const char* reason = "write") {
        return error_line("E_IO", "nu se poate scrie " + path + ": " + why,
                          {{"path", test::quoted(path)}, {"reason", test::quoted(reason)}});
    };
    struct Case {
        const char* why;
        // Options added after the common render arguments, so that each case differs from a valid
        // job only by these.
        std::vector<std::string> more;
        std::string err;
        std::string request = ""; // the request; empty: the fixture's
    };
    // The cases cover the ways a path can fail: it is a folder, its parent is missing, a file
    // stands where a folder is needed, or the name is too long. The bins case is different: its
    // path is fine, but 16777217 is one more than the allowed 16777216, so it expects E_SPEC
    // instead of E_IO.
    const Case cases[] = {
        {"a report that is a folder", {"--report", p("folder")},
         write_error(p("folder"), "Is a directory (os error 21)")},
        {"a report in a missing folder", {"--report", p("missing/rep.json")},
         write_error(p("missing/rep.json"), "No such file or directory (os error 2)")},
        {"a report under a file", {"--report", p("file.txt/rep.json")},
         write_error(p("file.txt/rep.json"), "Not a directory (os error 20)")},
        {"a report whose name is too long", {"--report", long_name},
         write_error(long_name, "File name too long (os error 36)", "name_too_long")},
        {"a peak table that is a folder", {"--peaks", p("folder")},
         write_error(p("folder"), "Is a directory (os error 21)")},
        {"a peak table in a missing folder", {"--peaks", p("missing/peaks.json")},
         write_error(p("missing/peaks.json"), "No such file or directory (os error 2)")},
        {"bins out of range", {"--peaks", p("peaks.json"), "--bins", "16777217"},
         error_line("E_SPEC", p("peaks.json") + ": prea multe coloane în tabelul de vârfuri: 16777217 (cel mult "
                                                "16777216)")},
        {"stems in a file", {"--stems", p("file.txt")}, write_error(p("file.txt"), "Not a directory (os error 20)")},
        {"stems under a file", {"--stems", p("file.txt/stems")},
         write_error(p("file.txt/stems"), "Not a directory (os error 20)")},
        {"a stem that is a folder", {"--stems", p("stems")},
         error_line("E_IO", "nu se poate scrie " + p("stems/dlg.wav") + ": Is a directory (os error 21)",
                    {{"path", test::quoted(p("stems/dlg.wav"))}, {"reason", R"("write")"}, {"track", R"("dlg")"}})},
        {"a waveform file whose name is too long", {"--wave-dir", p("waves")},
         error_line("E_IO", "nu se poate scrie " + p("waves/" + long_id + ".zuwv") + ": File name too long (os error 36)",
                    {{"path", test::quoted(p("waves/" + long_id + ".zuwv"))},
                     {"reason", R"("name_too_long")"},
                     {"track", test::quoted(long_id)}}),
         with_long_id},
        {"waveforms in a file", {"--wave-dir", p("file.txt")},
         write_error(p("file.txt"), "Not a directory (os error 20)")},
    };
    // A folder with the name that the stem of track dlg would take, for the case of a stem that is
    // a folder. The stems folder itself is fine, so the fault lies one level deeper than the
    // option's own path.
    fs::create_directories(p("stems/dlg.wav"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Written again for each case, so that a case which damaged the mix does not make the
        // later ones fail too.
        dir.file("mix.wav", previous);
        // The request of the case if it has one, otherwise the fixture's. With --progress a render
        // that had started would show in standard error and break the exact comparison below.
        std::vector<std::string> args{"render", "--spec", c.request.empty() ? spec : c.request, "--out", p("mix.wav"),
                                      "--progress"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err) << "refused before the first progress event";
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(test::read_bytes(p("mix.wav")), previous);
        // A refused job must not make folders either: neither the missing parent of a report nor
        // the folder for the waveform files.
        EXPECT_FALSE(fs::exists(p("missing")));
        // The out-of-range bins go with a path that could have been written, so only the refusal
        // keeps this file from appearing.
        EXPECT_FALSE(fs::exists(p("peaks.json")));
        EXPECT_FALSE(fs::exists(p("waves")));
        // Also shows that no temporary file was left inside the folder.
        EXPECT_TRUE(fs::is_empty(p("folder")));
        EXPECT_EQ(test::read_bytes(p("file.txt")), "not a folder");
    }
}

// Runs the program with its output files limited to `max_file_bytes` (a
// write past it fails as on a full disk) and at most 60 seconds to live.
test::CliRun run_limited(const std::vector<std::string>& args, rlim_t max_file_bytes = RLIM_INFINITY) {
    // RLIMIT_FSIZE limits the size of each file the process writes, not the sum of them. A write
    // past it gives "File too large (os error 27)", so a failing disk can be imitated without
    // filling one.
    return test::run_limited(args, RLIMIT_FSIZE, max_file_bytes);
}

TEST_F(CliOutputs, PipesAndFoldersAreRefusedAtOnce) {
    const std::string pipe = p("pipe");
    // A named pipe with nobody at its other end. An ordinary blocking open of it would wait for a
    // partner, and here none ever comes.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The first track is sound and the second, with the id p, is the pipe, so the error has to
    // single out the right track.
    const std::string through_pipe = request_file("pipe.json", R"({"id":"dlg","path":")" + dialogue +
                                                                   R"(","role":"dialogue"},{"id":"p","path":")" +
                                                                   pipe + R"(","role":"sfx"})");
    // The error of seeking in a pipe. As a bare line it is expected where the pipe is the probed
    // file or the request itself; for a track or an output, details such as the path and the
    // reason are added.
    const std::string illegal_seek = error_line("E_IO", "Illegal seek (os error 29)");
    const auto not_written = [&](const std::string& path, const std::string& why) {
        return error_line("E_IO", "nu se poate scrie " + path + ": " + why,
                          {{"path", test::quoted(path)}, {"reason", R"("write")"}});
    };
    struct Case {
        const char* why;
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {"probed file", {"probe", pipe}, illegal_seek},
        {"track path",
         {"render", "--spec", through_pipe, "--out", p("mix.wav")},
         error_line("E_IO", "Illegal seek (os error 29)",
                    {{"path", test::quoted(pipe)}, {"reason", R"("read")"}, {"track", R"("p")"}})},
        {"request file", {"render", "--spec", pipe, "--out", p("mix.wav")}, illegal_seek},
        {"mix", {"render", "--spec", spec, "--out", pipe}, not_written(pipe, "Illegal seek (os error 29)")},
        {"report",
         {"render", "--spec", spec, "--out", p("mix.wav"), "--report", pipe},
         not_written(pipe, "Illegal seek (os error 29)")},
        {"mix onto a folder", {"render", "--spec", spec, "--out", p("src")},
         not_written(p("src"), "Is a directory (os error 21)")},
    };
    for (const Case& c : cases) {
        // Run through the helper with the time limit: a program that did wait on the pipe would be
        // ended and fail the case, instead of hanging the whole test run.
        auto r = run_limited(c.args);
        EXPECT_EQ(r.status, 2) << c.why;
        EXPECT_EQ(r.err, c.err) << c.why;
        // The pipe must still be a pipe. Renaming a finished file onto its path would have
        // succeeded and quietly put a regular file in its place.
        EXPECT_TRUE(fs::is_fifo(pipe)) << c.why;
        // Clears away a mix that a case may have left, so that the next one starts without it.
        // Removing a file that is not there is no error.
        fs::remove(p("mix.wav"));
    }
}

TEST_F(CliOutputs, AWriteThatFailsLeavesThePreviousFileWhole) {
    // Makes the previous files with the program itself, so that both are genuine outputs and the
    // mix can be probed later.
    ASSERT_EQ(run_cli({"render", "--spec", spec, "--out", p("mix.wav"), "--report", p("rep.json")}).status, 0);
    const std::string mix = test::read_bytes(p("mix.wav")), report = test::read_bytes(p("rep.json"));
    // A longer render into the same files (845 KB of mix), on a disk that
    // fills after 200 KB.
    const std::string longer = request_file("long.json", R"({"id":"dlg","path":")" + dialogue +
                                                             R"(","role":"dialogue"},{"id":"mus","path":")" + music +
                                                             R"(","role":"music","start_sample":96000})");
    // The peak table and the waveform files are made while the mix is
    // written: its failure is still the one reported.
    const std::vector<std::string> beside[] = {{}, {"--peaks", p("peaks.json"), "--wave-dir", p("wave")}};
    // Both rounds expect the very same error line, which names the mix even when other outputs are
    // being made beside it.
    for (const auto& more : beside) {
        std::vector<std::string> args{"render", "--spec", longer, "--out", p("mix.wav"), "--report", p("rep.json")};
        args.insert(args.end(), more.begin(), more.end());
        // The music now starts at sample 96000, so the mix has 105600 frames, 844800 bytes of
        // samples. At a limit of 200000 bytes the write fails partway, after the job has passed
        // its early checks and begun writing.
        auto r = run_limited(args, 200000);
        EXPECT_EQ(r.status, 2) << more.size();
        EXPECT_EQ(r.err, error_line("E_IO", "nu se poate scrie " + p("mix.wav") + ": File too large (os error 27)",
                                    {{"path", test::quoted(p("mix.wav"))}, {"reason", R"("write")"}}))
            << more.size();
        // Compared inside EXPECT_TRUE, so that a mismatch prints this message and not two binary
        // files.
        EXPECT_TRUE(test::read_bytes(p("mix.wav")) == mix) << "the previous mix is intact";
        // The report belongs to the same job: a new report next to the old mix would describe a
        // file that is not there.
        EXPECT_EQ(test::read_bytes(p("rep.json")), report);
        EXPECT_EQ(run_cli({"probe", p("mix.wav")}).status, 0);
        // A failed job has to clean up after itself: no path in the folder, at any depth, may
        // still contain ".tmp".
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }

    // The same limit with room for the mix (81 KB): every output is written.
    ASSERT_EQ(run_limited({"render", "--spec", spec, "--out", p("mix.wav"), "--report", p("rep.json")}, 200000).status,
              0);
}

// Every file under `root` with its bytes (a link as "-> target").
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        // Links are tested first because is_regular_file follows them: a link to a file would
        // otherwise be recorded with the bytes of its target. The iterator does not descend into
        // linked folders by default.
        if (entry.is_symlink())
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            files[name] = test::read_bytes(entry.path().string());
        else
            files[name] = "folder";
    }
    return files;
}

// A job refused before anything is written: why, its arguments, its error line.
struct Refusal {
    // Shown by SCOPED_TRACE with any failure, to tell which job of the table it came from.
    const char* why;
    std::vector<std::string> args;
    std::string err;
};

// Runs each job: status 2, the error line alone, every file under `root` as it was.
void expect_refused(const fs::path& root, const std::vector<Refusal>& jobs) {
    // Taken once, before the first job, so all the jobs are held to the same state. A file that
    // one of them leaves behind therefore makes the later ones fail as well; the first failure is
    // the one to look at.
    const auto before = tree(root);
    for (const Refusal& job : jobs) {
        SCOPED_TRACE(job.why);
        const auto r = run_cli(job.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, job.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(tree(root), before) << "every file and link kept, none made";
    }
}

// What the refusal calls each output: its option, its track, its path.
std::string mix_out(const std::string& path) { return "mixul --out (" + path + ")"; }
std::string report_out(const std::string& path) { return "raportul --report (" + path + ")"; }
std::string peaks_out(const std::string& path) { return "tabelul de vârfuri --peaks (" + path + ")"; }
// The path is that of the stem's own file, such as out/dlg.wav, although the option names only the
// folder.
std::string stem_out(const std::string& track, const std::string& path) {
    return "stemul pistei " + track + " din --stems (" + path + ")";
}
std::string wave_out(const std::string& track, const std::string& path) {
    return "forma de undă a pistei " + track + " din --wave-dir (" + path + ")";
}
// The index belongs to no track, so unlike a waveform file it is named by its path alone:
// index.json in the folder of --wave-dir.
std::string index_out(const std::string& path) { return "indexul din --wave-dir (" + path + ")"; }

// The order of the two outputs is part of the expected text: in the cases below the mix comes
// first and the report last. The track is given when one of the two is a stem or a waveform file,
// and only then does the error line carry a track detail.
std::string same_file_error(const std::string& a, const std::string& b, const std::string& track = "") {
    const std::string message = a + " și " + b + " sunt același fișier";
    return track.empty() ? error_line("E_SPEC", message)
                         : error_line("E_SPEC", message, {{"track", test::quoted(track)}});
}

// Two outputs that are one file, or an output that is the request, would
// leave one of them in the other's place: refused before anything is
// written, naming both outputs by their options, tracks and paths,
// whichever way the paths reach the file.
TEST_F(CliOutputs, OutputsThatAreOneFileOrTheRequestAreRefusedAndEveryFileIsKept) {
    fs::create_directories(p("out"));
    dir.file("out/mix.wav", "the previous mix");
    dir.file("out/rep.json", "the previous report");
    // Three ways to reach a file under another name: a hard link to the mix, a symbolic link to
    // the folder and one to the report. Each needs a different lookup to be seen as the same file.
    fs::create_hard_link(p("out/mix.wav"), p("out/mix-again.wav"));
    fs::create_symlink(p("out"), p("out-link"));
    fs::create_symlink(p("out/rep.json"), p("rep-link.json"));
    const std::string waves_request = p("waves/dlg.zuwv");
    fs::create_directories(p("waves"));
    // A valid request stored under the name of a waveform file. The wave sub-command, writing
    // track dlg into waves, would replace the very request it is reading.
    fs::copy_file(spec, waves_request);
    // The output is expected as it was given, for example out-link/../r.json, and the request as
    // it was passed to --spec.
    const auto request = [](const std::string& output, const std::string& r) {
        return error_line("E_SPEC", "ieșirea " + output + " ar înlocui cererea " + r);
    };
    const std::string mix = p("out/mix.wav"), rep = p("out/rep.json");
    // Some of these outputs exist already and can be compared as files; others, like
    // new/stems/dlg.wav, do not even have a folder yet, so their paths have to be worked out
    // first. In that case "new/stems/../stems" must come out equal to "new/stems".
    expect_refused(dir.path(), {
        {"the report is the mix", {"render", "--spec", spec, "--out", mix, "--report", mix},
         same_file_error(mix_out(mix), report_out(mix))},
        {"the peak table is the mix", {"render", "--spec", spec, "--out", mix, "--peaks", mix},
         same_file_error(mix_out(mix), peaks_out(mix))},
        {"the peak table is the report",
         {"render", "--spec", spec, "--out", mix, "--peaks", rep, "--report", rep},
         same_file_error(peaks_out(rep), report_out(rep))},
        {"a stem is the report",
         {"render", "--spec", spec, "--out", mix, "--stems", p("out"), "--report", p("out/dlg.wav")},
         same_file_error(stem_out("dlg", p("out/dlg.wav")), report_out(p("out/dlg.wav")), "dlg")},
        {"the mix is a stem",
         {"render", "--spec", spec, "--out", p("out/mus.wav"), "--stems", p("out")},
         same_file_error(mix_out(p("out/mus.wav")), stem_out("mus", p("out/mus.wav")), "mus")},
        {"the mix is a stem of a folder yet to be made",
         {"render", "--spec", spec, "--out", p("new/stems/../stems/dlg.wav"), "--stems", p("new/stems")},
         same_file_error(mix_out(p("new/stems/../stems/dlg.wav")), stem_out("dlg", p("new/stems/dlg.wav")), "dlg")},
        {"the mix is the waveform index",
         {"render", "--spec", spec, "--out", p("out/index.json"), "--wave-dir", p("out")},
         same_file_error(mix_out(p("out/index.json")), index_out(p("out/index.json")))},
        {"the report is a waveform file",
         {"render", "--spec", spec, "--out", mix, "--wave-dir", p("out"), "--report", p("out/dlg.zuwv")},
         same_file_error(wave_out("dlg", p("out/dlg.zuwv")), report_out(p("out/dlg.zuwv")), "dlg")},
        {"the report is the mix by a hard link",
         {"render", "--spec", spec, "--out", mix, "--report", p("out/mix-again.wav")},
         same_file_error(mix_out(mix), report_out(p("out/mix-again.wav")))},
        {"the mix is the report by a symbolic link",
         {"render", "--spec", spec, "--out", p("rep-link.json"), "--report", rep}, same_file_error(mix_out(p("rep-link.json")), report_out(rep))},
        {"a new file through a linked folder",
         {"render", "--spec", spec, "--out", p("out/new.wav"), "--peaks", p("out-link/new.wav")},
         same_file_error(mix_out(p("out/new.wav")), peaks_out(p("out-link/new.wav")))},
        {"the mix is the request", {"render", "--spec", spec, "--out", spec}, request(spec, spec)},
        {"the report is the request", {"render", "--spec", spec, "--out", mix, "--report", spec}, request(spec, spec)},
        {"the peak table is the request",
         {"render", "--spec", spec, "--out", mix, "--peaks", p("out-link/../r.json")},
         request(p("out-link/../r.json"), spec)},
        {"the peaks sub-command's table is the request", {"peaks", "--spec", spec, "--out", spec},
         request(spec, spec)},
        {"the wave sub-command's file is the request",
         {"wave", "--spec", waves_request, "--out-dir", p("waves")}, request(waves_request, waves_request)},
    });

    // Outputs side by side in one folder are other files: the render goes ahead.
    EXPECT_EQ(run_cli({"render", "--spec", spec, "--out", p("out/mix.wav"), "--stems", p("out"), "--wave-dir",
                       p("out"), "--peaks", p("out/peaks.json"), "--report", p("out/rep.json")})
                  .status,
              0);
}

// A link whose file is not there yet gets one when another output is made
// first: a later output written through it would replace that one. Each
// output is taken at the end of its links, also links not yet followable.
TEST_F(CliOutputs, OutputsThatMeetThroughLinksToFilesNotYetMadeAreRefused) {
    fs::create_directories(p("o"));
    dir.file("o/old.wav", "the previous mix");
    // A relative target is read from the folder that holds the link: o/dang leads to o/new.wav,
    // and the "../mix.wav" of o/index.json to mix.wav one level up. Neither file is there yet, so
    // the links cannot simply be opened to see where they end.
    fs::create_symlink("new.wav", p("o/dang"));
    fs::create_symlink("../mix.wav", p("o/index.json"));
    // A chain of two: p1 leads to p2, and p2 to ../mix.wav. Stopping after the first link would
    // give o/p2, which matches no other output.
    fs::create_symlink("p2", p("o/p1"));
    fs::create_symlink("../mix.wav", p("o/p2"));
    fs::create_symlink("o", p("o-link"));
    // This target runs through another link: o-link/new.wav is o/new.wav only once the folder
    // o-link has been followed too.
    fs::create_symlink(p("o-link/new.wav"), p("abs-link"));
    // Dangling like the others, but it ends at o/elsewhere.json, which no other output uses. It
    // shows that a link to a missing file is not refused for that alone.
    fs::create_symlink("elsewhere.json", p("o/free"));
    const std::string mix = p("mix.wav"), new_mix = p("o/new.wav");
    // Puts the common start of the command in front of the options. They are taken by value, so
    // the insertion works on a copy of its own.
    const auto render = [this](std::vector<std::string> options) {
        options.insert(options.begin(), {"render", "--spec", spec});
        return options;
    };
    expect_refused(dir.path(), {
        {"the report through a link to the mix's name", render({"--out", new_mix, "--report", p("o/dang")}),
         same_file_error(mix_out(new_mix), report_out(p("o/dang")))},
        {"the waveform index is a link to the mix", render({"--out", mix, "--wave-dir", p("o")}),
         same_file_error(mix_out(mix), index_out(p("o/index.json")))},
        {"the peak table through two links to the mix", render({"--out", mix, "--peaks", p("o/p1")}),
         same_file_error(mix_out(mix), peaks_out(p("o/p1")))},
        {"an absolute link through a linked folder", render({"--out", new_mix, "--report", p("abs-link")}),
         same_file_error(mix_out(new_mix), report_out(p("abs-link")))},
    });

    // A link to a file that no other output writes: the render goes ahead.
    const auto r = run_cli({"render", "--spec", spec, "--out", new_mix, "--report", p("o/free")});
    EXPECT_EQ(r.status, 0) << r.err;
    // An existing file in the same folder that no option names; the successful job must leave it
    // alone.
    EXPECT_EQ(test::read_bytes(p("o/old.wav")), "the previous mix");
    // A WAV file starts with "RIFF", so the mix itself is at this path and not the JSON report
    // that was written through the link.
    EXPECT_EQ(test::read_bytes(new_mix).substr(0, 4), "RIFF");
}

// Runs the program with the given standard descriptors closed (the others
// on /dev/null) and returns its exit status.
int run_with_closed(const std::vector<std::string>& args, const std::vector<int>& closed) {
    const std::string program = test::cli_path();
    std::vector<char*> argv = test::exec_args(program, args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Each of the three descriptors gets an explicit action, so the child takes none of them over
    // from the test. An opened file is moved to its given number, so a descriptor closed earlier
    // in the loop stays closed.
    for (int fd = 0; fd <= 2; ++fd) {
        if (std::find(closed.begin(), closed.end(), fd) != closed.end())
            posix_spawn_file_actions_addclose(&actions, fd);
        else
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number when it fails, and there is then no child to wait for.
    // The -1 cannot pass for the status 0 that the test expects.
    if (spawned != 0)
        return -1;
    return test::wait_status(pid);
}

TEST_F(CliOutputs, ClosedStandardDescriptorsAreNotTakenByFiles) {
    // The reference is rendered with the ordinary helper from the same request; every run with
    // closed descriptors must give these same bytes.
    ASSERT_EQ(run_cli({"render", "--spec", spec, "--out", p("reference.wav")}).status, 0);
    const std::string reference = test::read_bytes(p("reference.wav"));
    // A newly opened file gets the lowest free number. With 0 closed, a source could become the
    // standard input that --cancel-on-stdin reads; with 1 or 2 closed, an output could receive
    // text meant for standard output or the progress events. The sets cover these alone and
    // together.
    const std::vector<int> closed_sets[] = {{0}, {2}, {1, 2}, {0, 1, 2}};
    for (const auto& closed : closed_sets) {
        std::string why = "closed:";
        for (int fd : closed)
            why.append(1, ' ').append(std::to_string(fd));
        // The watcher races the first source for descriptor 0: several runs.
        for (int run = 0; run < 6; ++run) {
            // Removed before each run, so that the comparison cannot succeed on a mix left by the
            // run before.
            fs::remove(p("mix.wav"));
            ASSERT_EQ(run_with_closed({"render", "--spec", spec, "--out", p("mix.wav"), "--cancel-on-stdin",
                                       "--progress", "--report", p("rep.json")},
                                      closed),
                      0)
                << why;
            ASSERT_TRUE(test::read_bytes(p("mix.wav")) == reference) << why;
        }
    }
}

// The render on a small disk of its own: a tmpfs mounted in a private
// mount namespace (unshare), with the previous mix on it when `old` is
// given. Standard output ends with "old mix kept" when that file is
// untouched. Skipped where no namespace can be made.
struct SmallDisk {
    test::CliRun run;
    // False when the disk could not be set up; the result then says nothing about the render, and
    // the test is skipped.
    bool made = false;
};

SmallDisk render_on_small_disk(const fs::path& dir, const std::string& size, const std::string& spec,
                               const std::string& old, const std::string& spill) {
    // The two output files lie beside the mount point and not under it, so they take no room on
    // the small disk and can still be read when the mount is gone.
    const fs::path disk = dir / "disk", out = dir / "stdout", err = dir / "stderr";
    fs::create_directories(disk);
    // In the script $1 is the mount point, $2 the program, $3 the request, $4 the old mix and $5
    // the spill setting. The exit status is saved at once, because the comparison and the echo
    // would overwrite it. The comparison has to happen in here: the mount belongs to the private
    // namespace, and the caller cannot see its files.
    const std::string script =
        "mount -t tmpfs -o size=" + size + " tmpfs \"$1\" || exit 99\n"
        "if [ -n \"$4\" ]; then cp \"$4\" \"$1/mix.wav\"; fi\n"
        "ZUVO_RENDER_SPILL=$5 \"$2\" render --spec \"$3\" --out \"$1/mix.wav\" --progress\n"
        "status=$?\n"
        "if [ -n \"$4\" ] && cmp -s \"$4\" \"$1/mix.wav\"; then echo 'old mix kept'; fi\n"
        "exit $status\n";
    // With -r the user is mapped to root in a new user namespace, which allows the mount without
    // real privileges; -m gives the private mount namespace. The second "sh" only fills $0, so
    // that the disk becomes $1.
    const std::vector<std::string> args = {"-rm", "sh", "-c", script, "sh", disk.string(), test::cli_path(), spec,
                                           old, spill};
    const std::string program = "unshare";
    std::vector<char*> argv = test::exec_args(program, args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    SmallDisk result;
    pid_t pid = 0;
    // The p variant looks the name up in PATH, needed because unshare is given without a folder.
    // Waiting for the child before the files are read makes sure that they are complete.
    if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
        result.run.status = test::wait_status(pid);
    posix_spawn_file_actions_destroy(&actions);
    result.run.out = test::read_bytes(out);
    result.run.err = test::read_bytes(err);
    // 99 is the script's own code for a failed mount, 127 the shell's for a command it cannot
    // find, and 1 what unshare returns when it fails itself. The cases expect 0 or 2 from the
    // render, so neither is taken for a missing disk.
    result.made = result.run.status != -1 && result.run.status != 99 && result.run.status != 127 &&
                  result.run.status != 1;
    return result;
}

// Two mono tracks of a second: a mix of 384068 bytes, and the finished
// tracks kept beside it meanwhile, 192000 bytes each. In 4 KiB pages the
// render needs 770048 bytes on the mix's disk.
TEST_F(CliOutputs, ARenderThatCannotFitItsDiskFailsBeforeItsWorkAndKeepsTheOldMix) {
    // 48000 frames in one channel of 4-byte samples are 192000 bytes, or 47 pages of 4096. The
    // stereo mix needs 94 pages, so with both tracks kept in files it comes to 188 pages, which is
    // the 770048 bytes.
    const std::string one = wav("src/one.wav", {ramp(48000, 0.5f)});
    const std::string two = wav("src/two.wav", {ramp(48000, 0.25f)});
    const std::string small = request_file("small.json", R"({"id":"one","path":")" + one +
                                                             R"(","role":"dialogue"},{"id":"two","path":")" + two +
                                                             R"(","role":"music"})");
    const std::string old = wav("old-mix.wav", {ramp(4800, 0.1f), ramp(4800, 0.1f)}); // 10 pages
    struct Case {
        const char* why;
        // An empty old means that no previous mix is put on the disk. The spill text goes to the
        // program as ZUVO_RENDER_SPILL; "0" is the case that keeps the tracks in memory.
        std::string size, old, spill;
        bool fits;
        // Kept as text because it is used both in the message and as a detail; empty where the
        // render fits and no error is expected.
        std::string free_bytes;
    };
    // 700k is 716800 bytes: too little for 770048, but enough for the 385024 of the mix alone. The
    // old mix takes 40960, so 776k (794624) leaves 753664 free, four pages short, while 808k
    // (827392) leaves 786432, four pages to spare.
    const Case cases[] = {
        {"room for all of it", "1m", "", "", true, ""},
        {"room for the mix alone, the tracks in files", "700k", "", "", false, "716800"},
        {"room for the mix alone, the tracks in memory", "700k", "", "0", true, ""},
        {"the old mix takes its room until replaced", "776k", old, "", false, "753664"},
        {"and fits beside it", "808k", old, "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A new folder for each case, so that no captured output or mount point is carried over
        // from the one before.
        const test::TempDir place;
        const SmallDisk r = render_on_small_disk(place.path(), c.size, small, c.old, c.spill);
        // Skipping leaves the whole test, not just this case: without a private mount the others
        // could not run either.
        if (!r.made)
            GTEST_SKIP() << "no private tmpfs here: " << r.run.err;
        if (c.fits) {
            EXPECT_EQ(r.run.status, 0) << r.run.err;
            continue;
        }
        EXPECT_EQ(r.run.status, 2);
        const std::string disk = (place.path() / "disk").string();
        // The message names the folder that holds the mix, here the mount point, and not the mix
        // file: the shortage concerns the disk as a whole.
        const std::string message =
            "spațiu insuficient pe disc în " + disk + ": randarea are nevoie de 770048 octeți, liberi " + c.free_bytes;
        EXPECT_EQ(r.run.err, error_line("E_IO", message,
                                        {{"free_bytes", c.free_bytes},
                                         {"needed_bytes", "770048"},
                                         {"path", test::quoted(disk)},
                                         {"reason", R"("no_space")"}}))
            << "refused before its first progress event";
        // The script prints this line only if the old mix still has the same bytes after the
        // refusal; without an old mix, standard output must be empty.
        EXPECT_EQ(r.run.out, c.old.empty() ? "" : "old mix kept\n");
    }
}

} // namespace
} // namespace zuvo
