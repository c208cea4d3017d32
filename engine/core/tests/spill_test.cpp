/*
 * Keeps audio in files or in memory, reads it back through bounded windows and checks that the
 * frames are bit for bit those given. ramp builds audio whose samples differ from one another,
 * read_back gathers a range from the windowed callbacks and checks their order, and same_bytes
 * compares it with the original. The first test puts five cases through the same reads from four
 * threads and one more afterwards; the second drops objects right after making them. Both end by
 * checking that the folder is empty.
 */
#include "core/spill.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace zuvo {
namespace {

Audio ramp(std::size_t channels, std::size_t frames) {
    Audio audio{{}, kProjectRate};
    for (std::size_t c = 0; c < channels; ++c) {
        std::vector<float> channel(frames);
        // The values are multiples of 0.25 small enough for a float to hold exactly, so no two
        // samples are equal and a misplaced frame shows. With 300001 frames, channel 1 frame 0 is
        // 300001 * 0.25 - 3 = 74997.25.
        for (std::size_t k = 0; k < frames; ++k) channel[k] = static_cast<float>(c * frames + k) * 0.25f - 3.0f;
        audio.channels.push_back(std::move(channel));
    }
    return audio;
}

// Frames [first, first + count) read back through windows of `window`.
Audio read_back(const KeptAudio& kept, std::size_t first, std::size_t count, std::size_t window) {
    Audio out{std::vector<std::vector<float>>(kept.channels()), kProjectRate};
    const bool read = kept.read(first, count, window, [&](std::size_t offset, auto channels) {
        EXPECT_LE(channels[0].size(), window);
        for (std::size_t c = 0; c < channels.size(); ++c) {
            // The offset counts from the start of the read, so it must equal what is already
            // gathered; a skipped, repeated or reordered window fails here.
            EXPECT_EQ(out.channels[c].size(), offset);
            out.channels[c].insert(out.channels[c].end(), channels[c].begin(), channels[c].end());
        }
    });
    EXPECT_TRUE(read);
    return out;
}

bool same_bytes(const std::vector<float>& a, const float* b, std::size_t n) {
    // The size is compared first, so memcmp does not run past the end of a short read.
    return a.size() == n && std::memcmp(a.data(), b, n * sizeof(float)) == 0;
}

// Kept in a file now, in a file later, or in memory where no file can be
// made: the same frames read back, from while the file is written on.
TEST(KeptAudio, ReadsTheSameFramesWhereverItIsKept) {
    test::TempDir dir;
    const std::filesystem::path missing = dir.path() / "no such folder";
    // Not a multiple of 4096: 300001 = 73 * 4096 + 993, so a read through windows of that size
    // must also deal with a shorter one.
    constexpr std::size_t kFrames = 300001;
    const Audio original = ramp(2, kFrames);
    struct Case {
        const char* name;
        KeptAudio (*make)(Audio, const std::filesystem::path&);
        std::filesystem::path where;
        bool in_file;
    };
    const Case cases[] = {
        {"keep", &KeptAudio::keep, dir.path(), true},
        {"keep_later", &KeptAudio::keep_later, dir.path(), true},
        {"keep, no folder", &KeptAudio::keep, missing, false},
        {"keep_later, no folder", &KeptAudio::keep_later, missing, false},
        {"held", [](Audio a, const std::filesystem::path&) { return KeptAudio::held(std::move(a)); }, {}, false},
    };
    for (const Case& c : cases) {
        const KeptAudio kept = c.make(original, c.where);
        EXPECT_EQ(kept.frames(), kFrames) << c.name;
        EXPECT_EQ(kept.channels(), 2u) << c.name;
        // Readers on other threads at once, some while a file is written.
        std::vector<Audio> reads(4);
        {
            // The jthreads join at the end of this block. Until then each writes only its own
            // element of reads, which must not be resized before they are done.
            std::vector<std::jthread> readers;
            for (std::size_t r = 0; r < reads.size(); ++r)
                readers.emplace_back([&, r] { reads[r] = read_back(kept, 1000 * r, kFrames - 1000 * r, 4096 + r); });
        }
        EXPECT_EQ(kept.in_file(), c.in_file) << c.name;
        reads.push_back(read_back(kept, 7, 12345, 1000));
        for (std::size_t r = 0; r < reads.size(); ++r) {
            // Reads 0 to 3 ran from 1000 * r to the end; read 4 is the one of 12345 frames from 7
            // made after the threads.
            const std::size_t first = r < 4 ? 1000 * r : 7;
            const std::size_t count = r < 4 ? kFrames - first : 12345;
            for (std::size_t ch = 0; ch < 2; ++ch)
                EXPECT_TRUE(same_bytes(reads[r].channels[ch], original.channels[ch].data() + first, count))
                    << c.name << ", read " << r << ", channel " << ch;
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "kept files have no name";
}

// Dropped while its file is still being written: the writer is waited for.
TEST(KeptAudio, GoesWhileItsFileIsWritten) {
    test::TempDir dir;
    for (int i = 0; i < 8; ++i) {
        KeptAudio kept = KeptAudio::keep_later(ramp(1, 1 << 20), dir.path());
        EXPECT_EQ(kept.frames(), std::size_t{1} << 20);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
} // namespace zuvo
