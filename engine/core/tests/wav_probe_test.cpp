/*
 * Checks the metadata and peak levels reported for a WAV file, the track names taken from iXML
 * text, and the refusals. The file-based tests build bytes in memory, put them in a temporary
 * directory and flatten the answer, good or bad, into one string. Expected JSON is compared as
 * exact text, so key order and number formatting are part of what is checked. The tag and track
 * parsers are also called directly on text, without a file.
 */
#include "core/wav.h"
#include "core/tests/temp_dir.h"
#include "core/tests/wav_bytes.h"

#include <gtest/gtest.h>

#include <limits>

namespace zuvo {
namespace {

using namespace test;

// Returns compact JSON on success, or the error code's name, a space and the message on failure.
// An unexpected refusal therefore shows up as readable text in the comparison.
std::string probe_text(const std::string& bytes) {
    TempDir dir;
    auto info = probe_wav(dir.file("p.wav", bytes));
    if (!info) return std::string(error_code_name(info.error().code)) + " " + info.error().message;
    return to_json_compact(to_json(*info));
}

std::string ixml_track(const std::string& inner) { return "<TRACK>" + inner + "</TRACK>"; }

TEST(WavProbe, Answers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One silent frame of four channels. A channel with no level above zero has a null peak, so
    // the cases using this expect four nulls.
    const std::string four_ch = i16({0, 0, 0, 0});
    struct Case {
        const char* why;
        std::string bytes;
        std::string json;
    };
    // Peaks are in dB relative to full scale: 16384 / 32768 = 0.5, which is about -6.02 dB. Three
    // 16-bit samples in stereo count as one frame, so the trailing 0 adds none. Mask 0x33 has bits
    // 0, 1, 4 and 5 set, one for each of its four channels, and prints as 51. A mask that cannot
    // name the channels is still reported in channel_mask, while names_source stays null. The
    // 8-bit sample 0x80 is the unsigned midpoint, hence silence and a null peak.
    const Case cases[] = {
        {"stereo float: peaks, silent channel null, NaN ignored",
         riff(fmt_plain(3, 2, 48000, 32) + chunk("data", f32({0.5f, 0.0f, -1.0f, 0.0f, nan, 0.0f}))),
         R"({"rate":48000,"channels":2,"frames":3,"bits":32,"sample_format":"float","names":[null,null],)"
         R"("names_source":null,"channel_mask":null,"functions":[null,null],"peak_db":[0.0,null]})"},
        {"full-scale 16-bit is 0 dB; odd sample count rounds frames down",
         riff(fmt_plain(1, 2, 44100, 16) + chunk("data", i16({-32768, 16384, 0}))),
         R"({"rate":44100,"channels":2,"frames":1,"bits":16,"sample_format":"int","names":[null,null],)"
         R"("names_source":null,"channel_mask":null,"functions":[null,null],"peak_db":[0.0,-6.020599913279624]})"},
        {"32-bit integer",
         riff(fmt_plain(1, 1, 48000, 32) + chunk("data", i32({-(std::int64_t{1} << 30)}))),
         R"({"rate":48000,"channels":1,"frames":1,"bits":32,"sample_format":"int","names":[null],)"
         R"("names_source":null,"channel_mask":null,"functions":[null],"peak_db":[-6.020599913279624]})"},
        {"mask 0x33 names four channels",
         riff(fmt_ext(4, 48000, 16, 0x33) + chunk("data", four_ch)),
         R"({"rate":48000,"channels":4,"frames":1,"bits":16,"sample_format":"int","names":["FL","FR","BL","BR"],)"
         R"("names_source":"mask","channel_mask":51,"functions":[null,null,null,null],"peak_db":[null,null,null,null]})"},
        {"mask with too few bits names nothing",
         riff(fmt_ext(4, 48000, 16, 0x3) + chunk("data", four_ch)),
         R"({"rate":48000,"channels":4,"frames":1,"bits":16,"sample_format":"int","names":[null,null,null,null],)"
         R"("names_source":null,"channel_mask":3,"functions":[null,null,null,null],"peak_db":[null,null,null,null]})"},
        {"mask above the named bits names nothing",
         riff(fmt_ext(1, 48000, 16, 1u << 20) + chunk("data", i16({0}))),
         R"({"rate":48000,"channels":1,"frames":1,"bits":16,"sample_format":"int","names":[null],)"
         R"("names_source":null,"channel_mask":1048576,"functions":[null],"peak_db":[null]})"},
        {"8-bit mono, iXML after the data wins over the mask",
         riff(fmt_ext(1, 8000, 8, 0x4) + chunk("data", std::string("\x80", 1)) +
              chunk("iXML", "<BWFXML><TRACK_LIST>" +
                                ixml_track("<CHANNEL_INDEX>1</CHANNEL_INDEX><NAME> Boom </NAME><FUNCTION></FUNCTION>") +
                                "</TRACK_LIST></BWFXML>")),
         R"({"rate":8000,"channels":1,"frames":1,"bits":8,"sample_format":"int","names":["Boom"],)"
         R"("names_source":"ixml","channel_mask":4,"functions":[null],"peak_db":[null]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(probe_text(c.bytes), c.json) << c.why;
}

// Track indices count from 1, so index 2 fills names[1]. INTERLEAVE_INDEX takes precedence over
// CHANNEL_INDEX when both are present, which puts "Lav" second. Indices 0, 4 and "x1" match none
// of the three channels, while "+3" is accepted.
TEST(WavProbe, IxmlTracks) {
    const std::string ixml =
        ixml_track("<INTERLEAVE_INDEX>2</INTERLEAVE_INDEX><CHANNEL_INDEX>1</CHANNEL_INDEX>"
                   "<NAME>Lav</NAME><FUNCTION>DIALOG</FUNCTION>") +
        ixml_track("<CHANNEL_INDEX>0</CHANNEL_INDEX><NAME>zero</NAME>") +
        ixml_track("<CHANNEL_INDEX>4</CHANNEL_INDEX><NAME>beyond</NAME>") +
        ixml_track("<CHANNEL_INDEX>x1</CHANNEL_INDEX><NAME>letters</NAME>") +
        ixml_track("<CHANNEL_INDEX>+3</CHANNEL_INDEX><NAME></NAME>") +
        ixml_track("<CHANNEL_INDEX>+3</CHANNEL_INDEX><NAME>Boom</NAME>") +
        "<TRACK index=\"1\"><CHANNEL_INDEX>1</CHANNEL_INDEX><NAME>attr</NAME></TRACK>";
    // Starts with three unnamed channels. The empty name for channel 3 does not block the later
    // "Boom", and the last TRACK, whose opening tag has an attribute, leaves channel 1 unnamed.
    std::vector<std::optional<std::string>> names(3), functions(3);
    ASSERT_TRUE(ixml_names(ixml, names, functions));
    EXPECT_EQ(names, (std::vector<std::optional<std::string>>{std::nullopt, "Lav", "Boom"}));
    EXPECT_EQ(functions, (std::vector<std::optional<std::string>>{std::nullopt, "DIALOG", std::nullopt}));

    std::vector<std::optional<std::string>> none(2), nf(2);
    // With two channels, index 9 names nothing, and the result is false.
    EXPECT_FALSE(ixml_names(ixml_track("<CHANNEL_INDEX>9</CHANNEL_INDEX><NAME>x</NAME>"), none, nf));
}

// The first iXML chunk stands before the data and the second after it. Both name channel 1, so the
// answer shows which one counts and that chunks after the data are still read.
TEST(WavProbe, LaterIxmlChunkReplacesEarlier) {
    const auto text = probe_text(riff(fmt_plain(1, 1, 48000, 16) +
                                      chunk("iXML", ixml_track("<CHANNEL_INDEX>1</CHANNEL_INDEX><NAME>A</NAME>")) +
                                      chunk("data", i16({0})) +
                                      chunk("iXML", ixml_track("<CHANNEL_INDEX>1</CHANNEL_INDEX><NAME>B</NAME>"))));
    EXPECT_NE(text.find(R"("names":["B"])"), std::string::npos) << text;
}

TEST(WavProbe, TagText) {
    struct Case {
        const char* text;
        std::optional<std::string> want;
    };
    // Surrounding white space is trimmed but inner spaces stay. An empty element gives an empty
    // string, which is distinct from no value for an unclosed or absent one. A closing tag ahead
    // of the opening one is passed over, and TRACK_NAME does not match NAME.
    const Case cases[] = {
        {"<NAME> a b \n</NAME>", "a b"},
        {"<NAME></NAME>", ""},
        {"<NAME>x", std::nullopt},
        {"</NAME><NAME>y</NAME>", "y"},
        {"<TRACK_NAME>t</TRACK_NAME>", std::nullopt},
        {"<NAME>first</NAME><NAME>second</NAME>", "first"},
    };
    for (const auto& c : cases) EXPECT_EQ(tag_text(c.text, "NAME"), c.want) << c.text;
}

TEST(WavProbe, Refusals) {
    EXPECT_EQ(probe_text(riff(fmt_plain(1, 65, 48000, 16) + chunk("data", ""))),
              "E_CHANNELS 65 canale; sunt acceptate 1–64");
    EXPECT_EQ(probe_text(riff(fmt_plain(3, 1, 48000, 64) + chunk("data", std::string(8, '\0')))),
              "E_UNSUPPORTED format WAV neacceptat: Float 64 biți");
    EXPECT_EQ(probe_text(riff(fmt_plain(1, 1, 0, 16) + chunk("data", ""))), "E_WAV_FORMAT rată de eșantionare 0");
    // The data chunk declares 1000 bytes but holds none. Only the code is compared: "E_WAV_FORMAT"
    // is 12 characters long, so the message is cut off.
    EXPECT_EQ(probe_text(riff(fmt_plain(1, 1, 48000, 16) + chunk("data", "", 1000))).substr(0, 12), "E_WAV_FORMAT");
}

} // namespace
} // namespace zuvo
