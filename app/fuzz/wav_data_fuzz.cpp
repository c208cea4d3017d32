// libFuzzer entry: the bytes as a WAV file, its chunks walked with every
// body and format read, then opened for playback and read over its whole
// length and past its edges.

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/riff.h"
#include "fuzz/memory_file.h"
#include "media/playback/wav_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace riff = zuvo::app::riff;
    riff::Reader reader(std::string_view(reinterpret_cast<const char*>(data), size));
    if (reader.isWave()) {
        while (const std::optional<riff::Chunk> chunk = reader.next()) {
            (void)reader.body(*chunk, 64);
            (void)reader.format(*chunk);
        }
    }

    const QString path = zuvo::app::fuzz::memoryFile(data, size);
    if (path.isEmpty()) return 0;
    const zuvo::app::WavOpening wav = zuvo::app::WavData::open(path);
    if (!wav) return 0;
    const std::int64_t n = (*wav)->frames();
    std::vector<float> out(2 * 4096);
    for (const auto& [from, count] : {std::pair<std::int64_t, std::int64_t>{0, 4096},
                                      {std::max<std::int64_t>(n - 100, 0), 4096},
                                      {-5, 10},
                                      {n, 1}}) {
        (*wav)->touch(from, count);
        std::fill(out.begin(), out.end(), 0.0f);
        (void)(*wav)->addStereo(from, count, 1.0f, out.data());
    }
    return 0;
}
