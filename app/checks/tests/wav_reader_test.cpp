// The checks' own WAV reader over hand-made files: the chunk walk, the
// sample formats, and every field kept inside the file and the data.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "checks/tests/riff_bytes.h"
#include "checks/wav_reader.h"

using namespace zuvo::app::checks;
using namespace zuvo::app::checks::test;

namespace {

// Feeds readWav small WAV files built in memory and compares rate, channel count, frame count and
// samples with a table, where a row without an expected result means the reader must refuse the
// file. Each row is written to its own temporary file and read back, so the real path through the
// disk is tested. The helper here packs 16-bit samples in little-endian order; the chunks around
// them come from the shared RIFF helpers.
QByteArray pcm16(std::initializer_list<int> samples) {
    QByteArray b;
    for (int s : samples) b += le(std::uint16_t(std::int16_t(s)), 2);
    return b;
}

// What a successful read must give, compared field by field.
struct Expect {
    int rate;
    // The file's own channel count, even when one channel is asked for: the stereo row reading its
    // second channel expects 2 here but a single vector in `data`.
    int channels;
    // Whole frames only. The 24-bit rows hold 12 + 8 = 20 data bytes at 6 bytes a frame, which
    // makes 3 frames with 2 bytes left over.
    long long frames;
    // One vector for each channel returned, not interleaved. Integers are divided by the size of
    // their negative limit, so 24-bit 0x400000 is 4194304 / 8388608 = 0.5 and 0x800000 is -1.
    std::vector<std::vector<float>> data;
};

} // namespace

TEST(WavReader, Table) {
    // Takes 24 bytes: an 8-byte chunk head and 16 of fields. With the 12-byte RIFF header and the
    // 8-byte data head that makes 44, so the first row stops just before its first sample and the
    // second, with one sample, has 46.
    const QByteArray mono16 = chunk("fmt ", fmtBody(1, 1, 48000, 16));
    const QByteArray stereo24 = chunk("fmt ", fmtBody(1, 2, 44100, 24));
    // 24-bit stereo: L = 1, R = most negative; L = -1, R = 0x400000.
    const QByteArray d24 = le(1, 3) + le(0x800000, 3) + le(0xFFFFFF, 3) + le(0x400000, 3);
    // The same bytes serve a row read as float and one read as integers, so the values show which
    // format was chosen. The bits of 0.25f, 0x3e800000, read as an integer give 1048576000 /
    // 2147483648 = 0.48828125.
    const QByteArray floats = floatBytes(0.25f) + floatBytes(-1.5f) + floatBytes(1e-7f);
    const struct {
        const char* name;
        QByteArray bytes;
        // Counted from zero; empty asks for all channels.
        std::optional<int> channel;
        // Empty when the reader must return nothing.
        std::optional<Expect> expect;
    } cases[] = {
        {"44 bytes is too short, however valid", riff(mono16 + chunk("data", {}, true, 2)), {}, {}},
        {"46 bytes: one sample", riff(mono16 + chunk("data", pcm16({16384}))), {}, Expect{48000, 1, 1, {{0.5f}}}},
        {"plain 16-bit",
         riff(mono16 + chunk("data", pcm16({16384, -32768, 1}))),
         {},
         Expect{48000, 1, 3, {{0.5f, -1.0f, 1.0f / 32768}}}},
        {"header not checked",
         "XXXX" + le(0, 4) + "ABCD" + mono16 + chunk("data", pcm16({16384, 0, 0})),
         {},
         Expect{48000, 1, 3, {{0.5f, 0, 0}}}},
        {"odd chunk skipped with its pad byte",
         riff(chunk("junk", "abc") + mono16 + chunk("data", pcm16({8192, 1, 2}))),
         {},
         Expect{48000, 1, 3, {{0.25f, 1.0f / 32768, 2.0f / 32768}}}},
        {"data size past the file, partial frame dropped",
         riff(chunk("fmt ", fmtBody(1, 2, 48000, 16)) + chunk("data", pcm16({1, 2, 3, 4, 5}) + "x", false, 0xFFFFFFFF)),
         {},
         Expect{48000, 2, 2, {{1.0f / 32768, 3.0f / 32768}, {2.0f / 32768, 4.0f / 32768}}}},
        {"24-bit stereo, second channel", riff(stereo24 + chunk("data", d24 + QByteArray(8, '\0'))), 1,
         Expect{44100, 2, 3, {{-1.0f, 0.5f, 0}}}},
        {"24-bit stereo, all channels",
         riff(stereo24 + chunk("data", d24 + QByteArray(8, '\0'))),
         {},
         Expect{44100, 2, 3, {{1.0f / 8388608, -1.0f / 8388608, 0}, {-1.0f, 0.5f, 0}}}},
        {"extensible float read bit for bit",
         riff(chunk("fmt ", extensibleBody(1, 48000, 32, 3)) + chunk("data", floats)),
         {},
         Expect{48000, 1, 3, {{0.25f, -1.5f, 1e-7f}}}},
        {"extensible with a short fmt reads integers",
         riff(chunk("fmt ", fmtBody(0xFFFE, 1, 48000, 32) + le(0, 6)) + chunk("data", floats)),
         {},
         Expect{48000,
                1,
                3,
                {{float(double(std::int32_t(0x3e800000)) / 2147483648.0),
                  float(double(std::int32_t(0xbfc00000)) / 2147483648.0),
                  float(double(std::int32_t(0x33d6bf95)) / 2147483648.0)}}}},
        {"32-bit integer 2^30 is 0.5",
         riff(chunk("fmt ", fmtBody(1, 1, 48000, 32)) + chunk("data", le(1u << 30, 4) + le(0, 8))),
         {},
         Expect{48000, 1, 3, {{0.5f, 0, 0}}}},
        {"a later fmt replaces an earlier one",
         riff(chunk("fmt ", fmtBody(1, 2, 8000, 16)) + mono16 + chunk("data", pcm16({16384, 0, 0}))),
         {},
         Expect{48000, 1, 3, {{0.5f, 0, 0}}}},
        {"data before fmt", riff(chunk("data", pcm16({1, 2, 3, 4})) + mono16), {}, {}},
        {"no data chunk", riff(mono16 + chunk("LIST", QByteArray(40, 'x'))), {}, {}},
        {"zero channels", riff(chunk("fmt ", fmtBody(1, 0, 48000, 16)) + chunk("data", pcm16({1, 2, 3}))), {}, {}},
        {"empty data", riff(mono16 + chunk("data", {}) + chunk("LIST", QByteArray(10, 'x'))), {}, {}},
        // Bounds: nothing is read outside the fields and the data.
        {"fmt shorter than its fields",
         riff(chunk("fmt ", fmtBody(1, 1, 48000, 16).left(12)) + chunk("data", pcm16({1, 2, 3, 4}))),
         {},
         {}},
        {"fmt body past the file", riff(chunk("LIST", QByteArray(30, 'x'))) + "fmt " + le(16, 4) + le(1, 2), {}, {}},
        {"depth under 8 bits",
         riff(chunk("fmt ", fmtBody(1, 1, 48000, 4)) + chunk("data", pcm16({1, 2, 3, 4}))),
         {},
         {}},
        {"8-bit samples", riff(chunk("fmt ", fmtBody(1, 1, 48000, 8)) + chunk("data", QByteArray(8, 'x'))), {}, {}},
        {"channel beyond the file's count", riff(mono16 + chunk("data", pcm16({1, 2, 3}))), 1, {}},
    };
    QTemporaryDir dir;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::number(n++) + ".wav");
        writeFile(path, c.bytes);
        const auto got = readWav(path, c.channel);
        // Stops the test on a mismatch, so that past the `continue` below both optionals are known
        // to hold a value.
        ASSERT_EQ(got.has_value(), c.expect.has_value());
        if (!got) continue;
        EXPECT_EQ(got->rate, c.expect->rate);
        EXPECT_EQ(got->channels, c.expect->channels);
        EXPECT_EQ(got->frames, c.expect->frames);
        // Exact float comparison, with no tolerance: the expected values are written as the same
        // divisions by powers of two, and the float row must keep its bits.
        EXPECT_EQ(got->data, c.expect->data);
    }
    // No row has this name, so the file does not exist; the reader must answer with an empty
    // result here too.
    EXPECT_FALSE(readWav(dir.filePath("nothing.wav")));
}
