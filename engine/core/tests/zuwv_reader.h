/*
 * Loads a file whole and walks it once, front to back, turning it into a ZuwvFile. The small
 * lambdas in read_zuwv share a position and an ok flag: take moves the position, while u and f32
 * build numbers from the bytes it hands out. The fields have no markers between them, so the order
 * of the reads is the layout itself.
 */
#pragma once
// An independent reader of ZUWV waveform files for tests: parses the bytes
// by the published layout, without the writer's code.

#include "core/tests/temp_dir.h"
#include "core/tests/wav_bytes.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::test {

struct ZuwvFile {
    std::uint32_t version = 0, channels = 0, levels = 0, flags = 0, reserved = 0;
    std::int64_t frames = 0, origin = 0;
    std::vector<std::uint32_t> samples_per_column;
    // levels[l][c] = (minima, maxima)
    std::vector<std::vector<std::pair<std::vector<float>, std::vector<float>>>> pyramid;
    std::vector<std::vector<float>> raw;  // empty without raw samples
    std::size_t file_bytes = 0;
};

// Nothing when the bytes do not follow the layout exactly (trailing bytes
// included).
inline std::optional<ZuwvFile> read_zuwv(const std::filesystem::path& path) {
    const std::string b = read_bytes(path);
    std::size_t pos = 0;
    bool ok = true;
    auto take = [&](std::size_t n) -> const unsigned char* {
        // A failed read leaves the position alone and clears ok for good, so callers may read
        // several fields and check once.
        if (pos + n > b.size()) {
            ok = false;
            return nullptr;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(b.data() + pos);
        pos += n;
        return p;
    };
    auto u = [&](int bytes) -> std::uint64_t {
        const unsigned char* p = take(bytes);
        std::uint64_t v = 0;
        // Little-endian whatever the host: bytes 40 01 00 00 (hex) give 0x40 + (0x01 << 8) = 320.
        // After a failed take the value is 0.
        for (int i = 0; p && i < bytes; ++i) v |= std::uint64_t{p[i]} << (8 * i);
        return v;
    };
    auto f32 = [&]() -> float {
        const std::uint32_t bits = static_cast<std::uint32_t>(u(4));
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    };

    ZuwvFile z;
    z.file_bytes = b.size();
    // A file shorter than four bytes compares unequal too, so it is rejected here.
    if (b.compare(0, 4, "ZUWV") != 0) return std::nullopt;
    take(4);
    z.version = static_cast<std::uint32_t>(u(4));
    z.channels = static_cast<std::uint32_t>(u(4));
    z.levels = static_cast<std::uint32_t>(u(4));
    z.frames = static_cast<std::int64_t>(u(8));
    z.origin = static_cast<std::int64_t>(u(8));
    z.flags = static_cast<std::uint32_t>(u(4));
    z.reserved = static_cast<std::uint32_t>(u(4));
    for (int i = 0; i < 7; ++i) z.samples_per_column.push_back(static_cast<std::uint32_t>(u(4)));
    // Checked before frames is used: a negative count cast to size_t would become enormous.
    if (!ok || z.levels != 7 || z.frames < 0) return std::nullopt;
    for (std::uint32_t s : z.samples_per_column) {
        // Guards the division below.
        if (s == 0) return std::nullopt;
        const std::size_t columns = (static_cast<std::size_t>(z.frames) + s - 1) / s;
        auto& level = z.pyramid.emplace_back();
        for (std::uint32_t c = 0; c < z.channels && ok; ++c) {
            auto& [lo, hi] = level.emplace_back();
            // Testing ok stops the loop when the bytes run out, so a false frame count cannot grow
            // the lists far past the file.
            for (std::size_t j = 0; j < columns && ok; ++j) lo.push_back(f32());
            for (std::size_t j = 0; j < columns && ok; ++j) hi.push_back(f32());
        }
    }
    // Any nonzero flags value is read as raw samples following, channel after channel.
    if (z.flags != 0) {
        for (std::uint32_t c = 0; c < z.channels && ok; ++c) {
            auto& ch = z.raw.emplace_back();
            for (std::int64_t k = 0; k < z.frames && ok; ++k) ch.push_back(f32());
        }
    }
    if (!ok || pos != b.size()) return std::nullopt;
    return z;
}

} // namespace zuvo::test
