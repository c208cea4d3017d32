// A reader of RIFF/WAVE files of its own, apart from the engine's and the
// import's, so that a check compares what the application made with a
// second reading of the files. Every failure is an absent result.
#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace zuvo::app::checks {

struct DecodedWav {
    int rate = 0;     // Hz, as stored
    int channels = 0; // the file's count, also when one channel was asked for
    long long frames = 0;
    std::vector<std::vector<float>> data; // one list per requested channel, full scale ±1
};

// All channels in file order, or only `channel`.
std::optional<DecodedWav> readWav(const QString& path, std::optional<int> channel = std::nullopt);

} // namespace zuvo::app::checks
