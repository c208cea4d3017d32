// A finished render's files, written in the process: what their writing
// tells against what was planned for it.

#include "cli/cli.h"
#include "cli/tests/cli_fixture.h"
#include "core/timeline.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace zuvo {
namespace {

namespace fs = std::filesystem;

class RenderOutputs : public test::CliTest {
protected:
    const fs::path out = dir.path() / "out";

    // Three tracks, the last one muted, of a stereo and a mono file.
    RenderRequest request(bool mastered) {
        const std::string stereo = wav("stereo.wav", {ramp(3 * 48000, 0.4f), ramp(3 * 48000, -0.2f)});
        const std::string mono = wav("mono.wav", {ramp(2 * 48000, 0.3f)});
        const std::string path = request_file(
            "r.json",
            R"({"id":"dlg","path":")" + mono + R"(","role":"dialogue"},)" + R"({"id":"mus","path":")" + stereo +
                R"(","role":"music","start_sample":24000},)" + R"({"id":"fx","path":")" + mono +
                R"(","role":"sfx","start_sample":4800,"mute":true})",
            mastered ? R"(,"master":{"enabled":true,"target_lufs":-16})" : "");
        auto read = read_request_file(path);
        EXPECT_TRUE(read.ok());
        return *read;
    }

    static std::vector<float> ramp(std::size_t frames, float top) {
        std::vector<float> v(frames);
        for (std::size_t k = 0; k < frames; ++k)
            v[k] = top * static_cast<float>(k % 480) / 480.0f;
        return v;
    }

    // The render's result, its tracks kept in files beside it when `kept`.
    RenderOutput rendered(const RenderRequest& request, bool kept) {
        RenderOptions options;
        if (kept)
            options.spill_dir = dir.path();
        auto output = render(request, CancelToken{}, [](const Progress&) {}, options);
        EXPECT_TRUE(output.ok()) << output.error().message;
        return std::move(*output);
    }

    Args args(const std::vector<std::string>& outputs) const {
        Args a{"render", "--out", (out / "mix.wav").string()};
        for (const std::string& option : outputs) {
            a.push_back(option);
            a.push_back((out / (option == "--peaks" ? "peaks.json" : option == "--report" ? "rep.json" : option.substr(2)))
                            .string());
        }
        return a;
    }
};

// The writing tells as much work as was planned for it, with the tracks in
// memory or made again from files, with and without the master bus's gains,
// so that the figures reach 100 as the last file is written.
TEST_F(RenderOutputs, TheWorkToldIsTheWorkPlanned) {
    const std::vector<std::string> all{"--stems", "--peaks", "--wave-dir", "--report"};
    struct Case {
        const char* why;
        bool mastered, kept;
        std::vector<std::string> outputs;
    };
    const Case cases[] = {
        {"the mix alone", false, true, {}},
        {"stems made again", false, true, {"--stems"}},
        {"peaks and waveforms from memory", false, false, {"--peaks", "--wave-dir"}},
        {"everything, from memory", true, false, all},
        {"everything, made again with the master bus's gains", true, true, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove_all(out);
        fs::create_directories(out);
        const RenderRequest req = request(c.mastered);
        const RenderOutput output = rendered(req, c.kept);
        std::mutex lock;
        double told = 0.0;
        const WorkCosts costs;
        const WorkFn work{[&](const Work& w) {
                              std::lock_guard guard(lock);
                              told += w.units(costs);
                          },
                          {}};
        const Args a = args(c.outputs);
        const auto written = write_render_outputs(a, out / "mix.wav", output, work, OutputGate(CancelToken()));
        ASSERT_TRUE(written.ok()) << written.error().message;
        std::vector<std::uint64_t> placed;
        for (const PlacedTrack& track : output.placed)
            placed.push_back(track.count);
        const double planned =
            outputs_work(req, render_output_kinds(a), c.kept, placed, output.report.interval_samples).units(costs);
        EXPECT_NEAR(told, planned, planned * 1e-9);
    }
}

} // namespace
} // namespace zuvo
