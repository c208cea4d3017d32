/*
 * Checks that kernel timings written to a folder by keep_kernel_times come back through
 * kept_kernel_times only for the same thread count and identity text. The first test grows one
 * cache file through successive calls, so its expectations depend on the order of the keeps before
 * them. The second plants altered copies of one valid JSON text, checks that each is refused, then
 * keeps new times over it and reads again. It ends with a symbolic link in the file's place.
 */
#include "core/kept_kernels.h"

#include "core/tests/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace zuvo {
namespace {

namespace fs = std::filesystem;

// Pasted unescaped into the JSON below, so it must hold no quotes or backslashes. It must also
// contain "a processor", which one case replaces.
constexpr std::string_view kHere = "zuvo-cli 1.0+1, format 3, true peak avx2, denoiser avx2+fma, a processor, 8 processors";

KernelTimes times(double k) { return {.true_peak = 77.0 * k, .filters = 3.5 * k}; }

void expect_times(const std::optional<KernelTimes>& got, const KernelTimes& want, const char* why) {
    // A failed ASSERT leaves only this helper: it guards the dereferences below, while the calling
    // test carries on.
    ASSERT_TRUE(got) << why;
    EXPECT_DOUBLE_EQ(got->true_peak, want.true_peak) << why;
    EXPECT_DOUBLE_EQ(got->filters, want.filters) << why;
}

// A file kept gives back each thread count's times for the engine and
// processor that kept them, and nothing for another; a count kept again
// replaces its times; the file stays within its bound however many
// counts are kept, the last used kept first; a folder made when missing.
TEST(KeptKernels, KeepsEachThreadCountForItsEngineAndProcessor) {
    const test::TempDir dir;
    const fs::path cache = dir.path() / "cache" / "made";
    EXPECT_FALSE(kept_kernel_times(cache, 2, kHere)) << "nothing kept yet";
    keep_kernel_times(cache, 2, times(1.0), kHere);
    keep_kernel_times(cache, 1, times(2.0), kHere);
    expect_times(kept_kernel_times(cache, 2, kHere), times(1.0), "two threads");
    expect_times(kept_kernel_times(cache, 1, kHere), times(2.0), "one thread");
    EXPECT_FALSE(kept_kernel_times(cache, 4, kHere)) << "a count never timed";
    EXPECT_FALSE(kept_kernel_times(cache, 2, "zuvo-cli 1.0+2, format 3, another")) << "another engine";
    keep_kernel_times(cache, 2, times(3.0), kHere);
    expect_times(kept_kernel_times(cache, 2, kHere), times(3.0), "timed again");
    expect_times(kept_kernel_times(cache, 1, kHere), times(2.0), "the other count stays");

    // Twice the bound is kept, so counts 1 and 2 and the earlier half of these must give way. Each
    // count has its own factor, 1.1 for 100 threads, so a mixed-up entry would show.
    for (std::size_t threads = 100; threads < 100 + 2 * kMaxKeptThreadCounts; ++threads)
        keep_kernel_times(cache, threads, times(1.0 + threads / 1000.0), kHere);
    EXPECT_LE(fs::file_size(cache / kKeptKernelsName), kMaxKeptKernelsBytes);
    expect_times(kept_kernel_times(cache, 99 + 2 * kMaxKeptThreadCounts, kHere),
                 times(1.0 + (99 + 2 * kMaxKeptThreadCounts) / 1000.0), "the last kept");
    EXPECT_FALSE(kept_kernel_times(cache, 2, kHere)) << "the oldest let go";
    for (const auto& entry : fs::directory_iterator(cache))
        EXPECT_EQ(entry.path().filename(), kKeptKernelsName) << "no temporary file left";
}

// A file that does not prove itself is as none, and keeping times replaces
// it with a sound one; a name that is not a regular file is left as it is.
TEST(KeptKernels, AFileThatDoesNotProveItselfIsAsNone) {
    const std::string format = R"("format":)" + std::to_string(kKeptKernelsFormat);
    const std::string sound = "{" + format + R"(,"identity":")" + std::string(kHere) +
                              R"(","times":[{"threads":2,"true_peak":77.5,"filters":3.5}]})";
    // Replaces the first match only. If the text is missing, replace throws std::out_of_range
    // after the expectation fails, so a case cannot silently test the unaltered file.
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string text = sound;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    struct Case {
        const char* why;
        std::string text;
    };
    // Each entry spoils one thing. Cutting three characters drops the closing "}]}", and the
    // padding in the last case is legal JSON whitespace, so only its size can get it refused.
    const Case cases[] = {
        {"another format", with(format, R"("format":1)")},
        {"another processor", with("a processor", "another processor")},
        {"cut short", sound.substr(0, sound.size() - 3)},
        {"not JSON", "\x01\x02garbage"},
        {"an empty file", ""},
        {"a figure below zero", with("77.5", "-77.5")},
        {"a figure of zero", with(R"("filters":3.5)", R"("filters":0)")},
        {"a figure out of range", with("77.5", "1e300")},
        {"a figure as text", with("77.5", R"("77.5")")},
        {"no thread count", with(R"("threads":2,)", "")},
        {"a thread count of zero", with(R"("threads":2)", R"("threads":0)")},
        {"a key more", with(format, format + R"(,"more":1)")},
        {"a key twice", with(format, format + "," + format)},
        {"too large", sound + std::string(kMaxKeptKernelsBytes, ' ')},
    };
    const test::TempDir dir;
    dir.file(std::string(kKeptKernelsName), sound);
    // The control: the unaltered text is accepted, so a refusal below comes from the alteration.
    expect_times(kept_kernel_times(dir.path(), 2, kHere), {77.5, 3.5}, "the sound file itself");
    for (const Case& c : cases) {
        dir.file(std::string(kKeptKernelsName), c.text);
        EXPECT_FALSE(kept_kernel_times(dir.path(), 2, kHere)) << c.why;
        // Keeps count 1 rather than 2, so that an entry for 2 carried over from the refused file
        // would be noticed below.
        keep_kernel_times(dir.path(), 1, times(1.0), kHere);
        expect_times(kept_kernel_times(dir.path(), 1, kHere), times(1.0), c.why);
        EXPECT_FALSE(kept_kernel_times(dir.path(), 2, kHere)) << c.why << ": nothing of it kept";
    }

    const test::TempDir linked;
    // The target is valid for this identity, so only the link itself can be the reason for
    // refusal.
    const fs::path elsewhere = linked.file("elsewhere.json", sound);
    fs::create_symlink(elsewhere, linked.path() / kKeptKernelsName);
    EXPECT_FALSE(kept_kernel_times(linked.path(), 2, kHere)) << "a link";
    // These times give 77.0 where the target holds 77.5, so writing through the link would change
    // its bytes.
    keep_kernel_times(linked.path(), 2, times(1.0), kHere);
    EXPECT_EQ(test::read_bytes(elsewhere), sound) << "what a link names is never written";
    EXPECT_TRUE(fs::is_symlink(linked.path() / kKeptKernelsName));
}

} // namespace
} // namespace zuvo
