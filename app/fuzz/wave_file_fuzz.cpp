// libFuzzer entry: the bytes as a waveform file, opened and read by columns
// over its whole length and at its edges.

#include <algorithm>

#include "fuzz/memory_file.h"
#include "media/playback/wave_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = zuvo::app::fuzz::memoryFile(data, size);
    if (path.isEmpty()) return 0;
    const auto wave = zuvo::app::WaveFile::open(path);
    if (!wave) return 0;
    const std::int64_t n = wave->frames();
    for (int ch = -1; ch <= wave->channels(); ++ch) {
        for (const auto& [from, to] : {std::pair<std::int64_t, std::int64_t>{0, n},
                                       {n / 3, n / 3 + 17},
                                       {n - 1, n + 1},
                                       {-5, std::min<std::int64_t>(n, 40000)}}) {
            wave->prefetch(ch, from, to);
            (void)wave->column(ch, from, to);
        }
        if (const float* raw = wave->raw(ch); raw && n > 0) {
            volatile float last = raw[n - 1];
            (void)last;
        }
    }
    return 0;
}
