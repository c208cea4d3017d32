#pragma once
// Speech and noise at 48 kHz for denoiser tests and benchmarks, made with
// espeak-ng and sox in a temporary folder. Returns nothing when a tool is missing.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::testing {

class MediaFolder {
public:
    MediaFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zuvo-media-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~MediaFolder() {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    MediaFolder(const MediaFolder&) = delete;
    MediaFolder& operator=(const MediaFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Mono speech of `text` resampled to 48 kHz.
    std::optional<std::vector<float>> speech(const std::string& text, const std::string& voice = "en") const {
        const auto wav = path_ / "speech.wav";
        const auto raw = path_ / "speech.f32";
        std::ofstream(path_ / "speech.txt") << text;
        const std::string cmd = "espeak-ng -v " + voice + " -s 150 -f '" + (path_ / "speech.txt").string() +
                                "' -w '" + wav.string() + "' && sox '" + wav.string() +
                                "' -r 48000 -c 1 -e floating-point -b 32 -t raw '" + raw.string() + "'";
        return run_and_read(cmd, raw);
    }

    // Mono noise of a sox synth type ("pinknoise", "whitenoise", "brownnoise"),
    // the same on every run.
    std::optional<std::vector<float>> noise(double seconds, const std::string& type = "pinknoise") const {
        const auto raw = path_ / "noise.f32";
        const std::string cmd = "sox -R -n -r 48000 -c 1 -e floating-point -b 32 -t raw '" + raw.string() +
                                "' synth " + std::to_string(seconds) + " " + type;
        return run_and_read(cmd, raw);
    }

private:
    static std::optional<std::vector<float>> run_and_read(const std::string& cmd, const std::filesystem::path& raw) {
        if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0)
            return std::nullopt;
        std::ifstream in(raw, std::ios::binary);
        std::vector<float> samples(std::filesystem::file_size(raw) / sizeof(float));
        in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
        return in ? std::optional(std::move(samples)) : std::nullopt;
    }

    std::filesystem::path path_;
};

} // namespace zuvo::testing
