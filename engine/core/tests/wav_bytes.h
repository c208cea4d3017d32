/*
 * Builds WAV files in memory as byte strings. Sample helpers turn numbers into little-endian
 * bytes, which become the body of a data chunk, while the format builders return a finished fmt
 * chunk. The caller joins chunks in the order it wants and wraps them once in the outer header.
 * Nothing checks that the pieces agree, so mismatched ones can be combined freely.
 */
#pragma once
// Hand-built RIFF/WAVE bytes for tests: any format chunk, any chunk order,
// malformed sizes included.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace zuvo::test {

// Writes the low byte first and drops whatever lies above `bytes`: -1 cast to 32 bits and written
// in 3 bytes gives FF FF FF.
inline void le(std::string& s, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A chunk with its pad byte; `declared` overrides the length field.
inline std::string chunk(const char* id, const std::string& body, std::int64_t declared = -1) {
    std::string s(id, 4);
    le(s, declared < 0 ? body.size() : static_cast<std::uint64_t>(declared), 4);
    s += body;
    // The pad byte is not counted in the length field: a 3-byte body declares 3 and takes 4.
    if (body.size() % 2) s.push_back('\0');
    return s;
}

inline std::string fmt_plain(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    // Rounds a sample up to whole bytes, so 12 bits take 2.
    const std::uint16_t align = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
    std::string b;
    le(b, tag, 2), le(b, channels, 2), le(b, rate, 4), le(b, std::uint64_t{rate} * align, 4);
    le(b, align, 2), le(b, bits, 2);
    return chunk("fmt ", b);
}

// WAVE_FORMAT_EXTENSIBLE; `code` 1 is PCM, 3 float.
inline std::string fmt_ext(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint32_t mask,
                           std::uint16_t code = 1, std::uint16_t valid = 0) {
    const std::uint16_t align = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
    std::string b;
    le(b, 0xFFFE, 2), le(b, channels, 2), le(b, rate, 4), le(b, std::uint64_t{rate} * align, 4);
    // 22 counts the extension bytes after it: 2 + 4 + 2 + 14. A `valid` of 0 means all of `bits`.
    le(b, align, 2), le(b, bits, 2), le(b, 22, 2), le(b, valid ? valid : bits, 2), le(b, mask, 4);
    le(b, code, 2);
    b += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    return chunk("fmt ", b);
}

inline std::string i16(std::initializer_list<int> v) {
    std::string s;
    for (int x : v) le(s, static_cast<std::uint16_t>(x), 2);
    return s;
}
inline std::string i24(std::initializer_list<int> v) {
    std::string s;
    for (int x : v) le(s, static_cast<std::uint32_t>(x), 3);
    return s;
}
inline std::string i32(std::initializer_list<std::int64_t> v) {
    std::string s;
    for (auto x : v) le(s, static_cast<std::uint32_t>(x), 4);
    return s;
}
inline std::string f32(std::initializer_list<float> v) {
    std::string s;
    for (float x : v) {
        std::uint32_t u;
        std::memcpy(&u, &x, 4);
        le(s, u, 4);
    }
    return s;
}

inline std::string riff(const std::string& chunks) {
    std::string s = "RIFF";
    // The 4 is for "WAVE"; the 8 bytes of "RIFF" and this length are not counted.
    le(s, chunks.size() + 4, 4);
    return s + "WAVE" + chunks;
}

} // namespace zuvo::test
