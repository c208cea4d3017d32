// A second of a ten-hour source: renders of one track trimmed to 1 s from
// 5 h into a ten-hour mono WAV (sparse: its 3.5 GB of 16-bit silence take no
// room on disk), at 48 kHz, at 44.1 kHz and with the dialogue chain (which
// runs over the whole source), against a render of a source that is that
// second alone; by one engine, or by two in turn. Prints each render's
// seconds and peak memory; the files are removed at the end.
//
//   excerpt_bench [folder=/tmp] [zuvo-cli=the one built here] [another zuvo-cli]

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child.h"

namespace fs = std::filesystem;

namespace {

// A mono 16-bit WAV of `frames` frames of silence, its data left as a hole.
void sparse_wav(const fs::path& path, std::uint32_t rate, std::uint64_t frames) {
    const std::uint64_t data = frames * 2;
    std::string header = "RIFF";
    const auto le = [&header](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) header.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    le(36 + data, 4);
    header += "WAVEfmt ";
    le(16, 4), le(1, 2), le(1, 2), le(rate, 4), le(std::uint64_t{rate} * 2, 4), le(2, 2), le(16, 2);
    header += "data";
    le(data, 4);
    std::ofstream(path, std::ios::binary) << header;
    fs::resize_file(path, header.size() + data);
}

} // namespace

int main(int argc, char** argv) {
    const fs::path folder = fs::path(argc > 1 ? argv[1] : "/tmp") / ("zuvo-excerpt-" + std::to_string(getpid()));
    const std::vector<std::string> engines = zuvo::bench::engines_from(argc, argv, ZUVO_CLI_PATH);
    fs::create_directories(folder);
    constexpr std::uint64_t kTenHours = 36000;
    const fs::path at48 = folder / "ten-hours-48k.wav", at44 = folder / "ten-hours-44k1.wav";
    const fs::path alone = folder / "second.wav";
    sparse_wav(at48, 48000, kTenHours * 48000);
    sparse_wav(at44, 44100, kTenHours * 44100);
    sparse_wav(alone, 48000, 48000);

    const std::string dialogue = R"(,"role":"dialogue","chain":{"enabled":true,"preset":true})";
    struct Case {
        const char* name;
        fs::path source;
        std::uint64_t trim_start;
        std::string more;
    };
    const Case cases[] = {
        {"1 s from 5 h of 10 h at 48 kHz", at48, kTenHours / 2 * 48000, R"(,"role":"sfx")"},
        {"1 s from 5 h of 10 h at 44.1 kHz", at44, kTenHours / 2 * 48000, R"(,"role":"sfx")"},
        {"the same at 48 kHz, dialogue chain", at48, kTenHours / 2 * 48000, dialogue},
        {"a source of that second alone", alone, 0, R"(,"role":"sfx")"},
    };
    int failed = 0;
    for (const Case& c : cases) {
        const fs::path spec = folder / "request.json";
        std::ofstream(spec) << R"({"contract":"zuvo.contract/0","tracks":[{"id":"t","path":")" << c.source.string()
                            << R"(","trim_start":)" << c.trim_start << R"(,"trim_len":48000)" << c.more << "}]}";
        failed += zuvo::bench::run_engines(c.name, engines, [&](std::size_t k) {
            return std::vector<std::string>{engines[k],    "render", "--spec",
                                            spec.string(), "--out",  (folder / "mix.wav").string()};
        });
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return failed == 0 ? 0 : 1;
}
