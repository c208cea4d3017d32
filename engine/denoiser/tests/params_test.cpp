/*
 * Checks how a model bundle, a gzip-compressed tar with three network graphs and an INI file, is
 * unpacked into its parts. The bundled archive is compared with known sizes, names and settings,
 * while small archives written in memory cover matching and faults. Outcomes differ by fault: an
 * absent entry leaves its part empty, a damaged archive or bad INI gives an error result, and an
 * unreadable version entry stops the process. Loading through `load_or_stop` turns an error result
 * into a stop as well.
 */
#include "denoiser/params.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace zuvo::nfilt {
namespace {

// Writes a gzip-compressed tar in memory with the given (path, content) entries.
Bytes make_archive(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The buffer is fixed at 1 MiB and libarchive writes straight into it, so the compressed
    // archive has to fit.
    Bytes out(1 << 20);
    std::size_t used = 0;
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    EXPECT_EQ(archive_write_open_memory(a, out.data(), out.size(), &used), ARCHIVE_OK);
    for (const auto& [path, content] : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, path.c_str());
        // The size must be known before the header is written, since a tar header precedes the
        // data and states its length.
        archive_entry_set_size(e, static_cast<la_int64_t>(content.size()));
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_write_header(a, e);
        archive_write_data(a, content.data(), content.size());
        archive_entry_free(e);
    }
    // Closing flushes the compressor and writes the end of the archive, and `used` grows with it.
    // Trimming the buffer before this would cut off the tail.
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

std::string as_text(const Bytes& b) { return {b.begin(), b.end()}; }

TEST(DfParams, CarriedBundleHasTheExportsEntriesAndConfiguration) {
    const DfParams params = DfParams::default_params();
    // The exact byte counts tie the test to one set of graphs, so exchanging the bundled model
    // means updating them.
    EXPECT_EQ(params.encoder_graph.size(), 1954042u);
    EXPECT_EQ(params.erb_decoder_graph.size(), 3292397u);
    EXPECT_EQ(params.df_decoder_graph.size(), 3340803u);

    struct Key { const char* section; const char* key; const char* value; };
    const Key keys[] = {
        {"df", "sr", "48000"},          {"df", "fft_size", "960"},    {"df", "hop_size", "480"},
        {"df", "nb_erb", "32"},         {"df", "nb_df", "96"},        {"df", "min_nb_erb_freqs", "2"},
        {"df", "df_order", "5"},        {"df", "df_lookahead", "2"},  {"df", "norm_tau", "1"},
        {"deepfilternet", "conv_lookahead", "2"}, {"deepfilternet", "conv_ch", "64"},
        {"train", "model", "deepfilternet3"},
    };
    for (const Key& k : keys)
        EXPECT_EQ(params.config.get(k.section, k.key), std::optional<std::string_view>(k.value))
            << "[" << k.section << "] " << k.key;
    // With no `norm_alpha` in the bundle, the value has to be derived from `norm_tau`.
    EXPECT_FALSE(params.config.get("df", "norm_alpha"));
}

TEST(DfParams, CarriedArchiveListsTheFourEntriesInOrder) {
    archive* a = archive_read_new();
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    // libarchive reads from this memory without copying it, so `bytes` has to stay alive until the
    // archive is freed.
    const auto bytes = carried_bundle();
    ASSERT_EQ(archive_read_open_memory(a, bytes.data(), bytes.size()), ARCHIVE_OK);
    std::vector<std::string> names;
    archive_entry* e = nullptr;
    // The loop ends at the end of the archive and also on an error, in which case the list comes
    // out short and the comparison fails. Names are copied because the entry is reused for the
    // next header.
    while (archive_read_next_header(a, &e) == ARCHIVE_OK)
        names.emplace_back(archive_entry_pathname(e));
    archive_read_free(a);
    const std::vector<std::string> expected = {"tmp/export/enc.onnx", "tmp/export/erb_dec.onnx",
                                               "tmp/export/df_dec.onnx", "tmp/export/config.ini"};
    EXPECT_EQ(names, expected);
}

TEST(DfParams, EntriesAreMatchedByTheirLastPathComponent) {
    // The decoys differ from a real name by one end only: matching by suffix would take
    // notenc.onnx for the encoder, matching by prefix would take erb_dec.onnx.bak for a decoder.
    const auto archive = make_archive({
        {"enc.onnx", "E"},
        {"export/erb_dec.onnx", "R"},
        {"a/b/df_dec.onnx", "D"},
        {"notenc.onnx", "wrong"},
        {"erb_dec.onnx.bak", "wrong"},
        {"readme.md", "skip me"},
        {"config.ini", "[df]\nsr = 16000\n"},
    });
    auto params = DfParams::from_bytes(archive);
    ASSERT_TRUE(params.ok()) << params.error().message;
    EXPECT_EQ(as_text(params.value().encoder_graph), "E");
    EXPECT_EQ(as_text(params.value().erb_decoder_graph), "R");
    EXPECT_EQ(as_text(params.value().df_decoder_graph), "D");
    EXPECT_EQ(params.value().config.get("df", "sr"), std::optional<std::string_view>("16000"));
}

// Absence is not an error at this stage. An empty graph is refused later, when a runner is created
// from the bundle.
TEST(DfParams, MissingEntriesStayEmpty) {
    auto params = DfParams::from_bytes(make_archive({{"tmp/export/xenc.onnx", "E"}}));
    ASSERT_TRUE(params.ok()) << params.error().message;
    EXPECT_TRUE(params.value().encoder_graph.empty());
    EXPECT_TRUE(params.value().config.sections.empty());
}

TEST(DfParams, ReadingFailuresNameTheirStep) {
    struct Case { const char* name; Bytes bytes; const char* message_start; };
    // Half of the compressed stream is missing, including its end. Which step notices depends on
    // where the cut falls, so only the failure itself is checked, not the message.
    Bytes truncated = make_archive({{"enc.onnx", std::string(100000, 'x')}});
    truncated.resize(truncated.size() / 2);
    const Case cases[] = {
        {"not gzip", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "Could not open model tar entry."},
        {"empty", Bytes{}, "Could not open model tar entry."},
        {"bad ini", make_archive({{"config.ini", "[df\nsr = 1\n"}}), "Could not load config from tar file."},
    };
    for (const Case& c : cases) {
        auto params = DfParams::from_bytes(c.bytes);
        ASSERT_FALSE(params.ok()) << c.name;
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix. Any detail after it is left open.
        EXPECT_EQ(params.error().message.rfind(c.message_start, 0), 0u) << c.name << ": " << params.error().message;
    }
    EXPECT_FALSE(DfParams::from_bytes(truncated).ok());
}

TEST(DfParams, AReadableVersionEntryIsAccepted) {
    // The last two bytes form one valid UTF-8 character, so text beyond ASCII is accepted. The
    // byte 0xff in the next test can never occur in UTF-8.
    EXPECT_TRUE(DfParams::from_bytes(make_archive({{"version.txt", "DeepFilterNet3 \xc8\x99"}})).ok());
}

TEST(DfParamsDeathTest, AnUnreadableVersionEntryStops) {
    EXPECT_EXIT((void)DfParams::from_bytes(make_archive({{"tmp/version.txt", "v\xff\xfe"}})),
                testing::ExitedWithCode(kStopExitStatus), "Could not read version.txt");
}

TEST(DfParamsDeathTest, ADamagedBundleStopsWithoutAnErrorLine) {
    const Bytes damaged = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0xff, 0xff};
    // The pattern is anchored at both ends and allows no opening brace after the message, so an
    // additional line containing one makes the test fail.
    EXPECT_EXIT(DfParams::load_or_stop(damaged), testing::ExitedWithCode(kStopExitStatus),
                "^zuvo-cli: internal stop: Could not load model config: Could not open model tar entry.[^{]*$");
}

} // namespace
} // namespace zuvo::nfilt
