// The extraction check and the video check's extraction probe as processes
// of the real ZUVO, on the media fixtures of this build tree.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "mode_run.h"

namespace zuvo::app::checks::test {
namespace {

// Starts the real program once per case and judges it from outside: printed lines, exit status,
// result file and the files left on disk. Each ModeRun supplies a home folder and an environment;
// relative result paths are read back from that home. The extraction check is compared against
// reference WAVs, and the video check is narrowed to its extraction probe through the environment.
// Exact key lists are part of the expectations, so adding a result key means changing them here
// too.
QString modesFixture(const char* name) { return QStringLiteral(ZUVO_MEDIA_FIXTURES "/") + QString::fromLatin1(name); }

// Lines equal, or starting with an expected line's text before its final "*".
bool sameLines(const QStringList& got, const QStringList& expected) {
    // A missing or an additional line is a mismatch, and the loop below may then index both lists.
    if (got.size() != expected.size()) return false;
    for (int i = 0; i < got.size(); ++i)
        if (expected[i].endsWith('*') ? !got[i].startsWith(expected[i].chopped(1)) : got[i] != expected[i])
            return false;
    return true;
}

// Text that does not parse gives an empty object, so the callers' comparisons of keys and values
// fail instead of crashing.
QJsonObject document(const ModeRun& r, const QString& name) {
    return QJsonDocument::fromJson(r.text(name).toUtf8()).object();
}

// Runs the check on pairs of source and reference. Errors that prevent a comparison leave
// "eșecuri" alone in the file; errors found by comparing still leave all the measurements. The
// frame count may differ by two: 144000 against 143998 passes, against 143997 fails.
TEST(ExtractModes, ExtractionCheckCases) {
    const struct {
        const char* name;
        const char* src;
        const char* ref;
        // Added to the run's environment; an empty list leaves both variables at the run's own
        // defaults.
        std::vector<std::pair<const char*, const char*>> env;
        // Also decides the expected exit status, see below. A final "*" leaves the measured number
        // open.
        QStringList lines;
        // In the sorted order in which QJsonObject::keys() returns them, with "ș" after the Latin
        // letters.
        QStringList keys; // of the result file; "eșecuri" alone when the check ended early
        int channels;     // the compared channels, 0 when none
    } rows[] = {
        {"lossless stereo stream",
         "extract_two_streams.mkv",
         "extract_ref_stereo16.wav",
         {},
         {"EXTRACT CHECK OK"},
         {"cadre_extras_vs_ref", "canal1_diferență_max", "canal2_diferență_max", "extras", "eșecuri",
          "flux_audio_în_container"},
         2},
        {"second stream, float at 44.1 kHz",
         "extract_two_streams.mkv",
         "extract_ref_mono_f32.wav",
         {{"ZUVO_STREAM", "1"}},
         {"EXTRACT CHECK OK"},
         {"cadre_extras_vs_ref", "canal1_diferență_max", "extras", "eșecuri", "flux_audio_în_container"},
         1},
        {"a stream index that is no integer reads as 0",
         "extract_two_streams.mkv",
         "extract_ref_stereo16.wav",
         {{"ZUVO_STREAM", "1.0"}},
         {"EXTRACT CHECK OK"},
         {"cadre_extras_vs_ref", "canal1_diferență_max", "canal2_diferență_max", "extras", "eșecuri",
          "flux_audio_în_container"},
         2},
        {"a stream beyond the count",
         "extract_two_streams.mkv",
         "extract_ref_stereo16.wav",
         {{"ZUVO_STREAM", "2"}},
         {"FAIL extragere: fără pistă audio", "EXTRACT CHECK: 1 eșecuri"},
         {"eșecuri"},
         0},
        {"a negative stream",
         "extract_two_streams.mkv",
         "extract_ref_stereo16.wav",
         {{"ZUVO_STREAM", "-1"}},
         {"FAIL extragere: fără pistă audio", "EXTRACT CHECK: 1 eșecuri"},
         {"eșecuri"},
         0},
        {"a video without sound",
         "probe_noaudio_10s.mp4",
         "extract_ref_stereo16.wav",
         {},
         {"FAIL extragere: fără pistă audio", "EXTRACT CHECK: 1 eșecuri"},
         {"eșecuri"},
         0},
        {"an unreadable reference",
         "extract_two_streams.mkv",
         "fake_not_video.mp4",
         {},
         {"FAIL referința nu se citește", "EXTRACT CHECK: 1 eșecuri"},
         {"eșecuri"},
         0},
        {"a reference two frames short",
         "extract_two_streams.mkv",
         "extract_ref_stereo16_short2.wav",
         {},
         {"EXTRACT CHECK OK"},
         {"cadre_extras_vs_ref", "canal1_diferență_max", "canal2_diferență_max", "extras", "eșecuri",
          "flux_audio_în_container"},
         2},
        {"a reference three frames short",
         "extract_two_streams.mkv",
         "extract_ref_stereo16_short3.wav",
         {},
         {"FAIL cadre 144000 ≠ 143997", "EXTRACT CHECK: 1 eșecuri"},
         {"cadre_extras_vs_ref", "canal1_diferență_max", "canal2_diferență_max", "extras", "eșecuri",
          "flux_audio_în_container"},
         2},
        {"one channel against two",
         "extract_two_streams.mkv",
         "extract_ref_stereo16.wav",
         {{"ZUVO_STREAM", "+1"}},
         {"FAIL canale 1 ≠ 2", "FAIL cadre 88200 ≠ 144000", "FAIL canal 1: diferență max *",
          "EXTRACT CHECK: 3 eșecuri"},
         {"cadre_extras_vs_ref", "canal1_diferență_max", "extras", "eșecuri", "flux_audio_în_container"},
         1},
        {"an unreadable tolerance",
         "extract_two_streams.mkv",
         "extract_ref_stereo16.wav",
         {{"ZUVO_TOL", "nan"}},
         {"FAIL ZUVO_TOL ilizibil: nan", "EXTRACT CHECK: 1 eșecuri"},
         {"cadre_extras_vs_ref", "canal1_diferență_max", "canal2_diferență_max", "extras", "eșecuri",
          "flux_audio_în_container"},
         2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new home for each row, so no result or extracted file carries over.
        ModeRun r;
        for (const auto& [name, value] : row.env) r.env.insert(name, value);
        // The result path lies in a subfolder, which is made before the program starts.
        QDir().mkpath(r.home.filePath("out"));
        const auto [lines, status] =
            r.zuvo({"--extract-check", modesFixture(row.src), modesFixture(row.ref), "out/r.json"}, 120000);
        EXPECT_TRUE(sameLines(lines, row.lines)) << lines.join('\n').toStdString();
        // A passing run prints its verdict alone; a failing one prints at least one FAIL line
        // before the summary, so one line means status 0.
        EXPECT_EQ(status, row.lines.size() == 1 ? 0 : 1);
        const QJsonObject doc = document(r, "out/r.json");
        EXPECT_EQ(doc.keys(), row.keys) << "no \"versiune\" in this check's file";
        for (int ch = 1; ch <= row.channels; ++ch) {
            // Only passing rows must show a zero difference. These sources are lossless, so even
            // the short reference matches exactly over the frames that are compared.
            if (row.lines.size() == 1) {
                EXPECT_EQ(doc[QStringLiteral("canal%1_diferență_max").arg(ch)].toDouble(), 0.0) << ch;
            }
        }
        // Present only in the rows that got as far as extracting. All of those use the two-stream
        // container, hence the fixed 2 below.
        if (doc.contains("extras")) {
            EXPECT_TRUE(
                QFile::exists(r.home.filePath("out/extract_" + QFileInfo(row.src).completeBaseName() + ".wav")));
            EXPECT_EQ(doc["flux_audio_în_container"].toInt(), 2);
        }
    }
}

// However the source is named, relative or not clean, the check runs to its
// result file.
TEST(ExtractModes, ASourceNamedAnyWayGivesTheSameResult) {
    ModeRun r;
    QDir().mkpath(r.home.filePath("media"));
    QDir().mkpath(r.home.filePath("out"));
    // A copy inside the home gives relative paths something to resolve against. The name "two"
    // then decides the name of the extracted file, extract_two.wav.
    ASSERT_TRUE(QFile::copy(modesFixture("extract_two_streams.mkv"), r.home.filePath("media/two.mkv")));
    for (const QString& src :
         {QStringLiteral("media/two.mkv"), QStringLiteral("./media/two.mkv"), QStringLiteral("media/../media/two.mkv"),
          QStringLiteral("media//two.mkv"), r.home.filePath("media/./two.mkv")}) {
        SCOPED_TRACE(src.toStdString());
        // All spellings share one home; without the removal a run that wrote nothing would be
        // judged by the previous run's file.
        QFile::remove(r.home.filePath("out/r.json"));
        const auto [lines, status] =
            r.zuvo({"--extract-check", src, modesFixture("extract_ref_stereo16.wav"), "out/r.json"});
        EXPECT_EQ(lines, QStringList{"EXTRACT CHECK OK"});
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(document(r, "out/r.json").contains("extras"));
        EXPECT_TRUE(QFile::exists(r.home.filePath("out/extract_two.wav")));
    }
}

// Zero is an accepted tolerance, not a missing one, so the differences left by lossy coding must
// be reported, once per channel. The size of each difference is left open by comparing line
// starts.
TEST(ExtractModes, AacWithAZeroToleranceFailsPerChannel) {
    ModeRun r;
    r.env.insert("ZUVO_TOL", "0");
    const auto [lines, status] =
        r.zuvo({"--extract-check", modesFixture("extract_aac.mp4"), modesFixture("extract_ref_stereo16.wav"), "r.json"},
               120000);
    // Fatal, as the lines are indexed next.
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("FAIL canal 1: diferență max ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("FAIL canal 2: diferență max ")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "EXTRACT CHECK: 2 eșecuri");
    EXPECT_EQ(status, 1);
    const QJsonObject doc = document(r, "r.json");
    // The frame count is exact: the priming delay is trimmed by the file's edit list.
    EXPECT_EQ(doc["cadre_extras_vs_ref"].toArray(), QJsonArray({144000, 144000}));
    EXPECT_EQ(doc["flux_audio_în_container"].toInt(), 1);
}

// Follows the extraction probe through its four parts: placement against the reference clicks, bit
// exactness, a clip without sound and a cancelled extraction. The other probes are switched off by
// the environment, which the exact key list confirms.
TEST(ExtractModes, VideoCheckOfTheExtractionAlone) {
    ModeRun r;
    // A known work folder, so that its remaining contents can be listed at the end.
    const QString work = r.home.filePath("work_dir");
    r.env.insert("ZUVO_WORK_DIR", work);
    r.env.insert("ZUVO_VIDEO_CHECK_ONLY", "extract");
    const auto [lines, status] = r.zuvo(
        {"--video-check", QStringLiteral(ZUVO_MEDIA_FIXTURES), modesFixture("probe_clicks_48k_mono.wav"), "v.json"},
        300000);
    EXPECT_EQ(lines.join('\n').toStdString(), "VIDEO CHECK OK");
    EXPECT_EQ(status, 0);
    const QJsonObject doc = document(r, "v.json");
    EXPECT_EQ(doc.keys(),
              QStringList({"anulare", "extragere", "extragere_exactitate", "eșecuri", "fără_audio", "versiune"}))
        << "the probe's keys alone: no memory figures";

    const QJsonObject extraction = doc["extragere"].toObject();
    // The clicks lie 96000 samples apart, two seconds at 48 kHz, with the first at 0.52 s.
    EXPECT_EQ(extraction["referință_impulsuri_eșantioane"].toArray(),
              QJsonArray({24960, 120960, 216960, 312960, 408960}));
    const QJsonArray codecs = extraction["rezultate"].toArray();
    ASSERT_EQ(codecs.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject row = codecs[i].toObject();
        SCOPED_TRACE(row["clip"].toString().toStdString());
        // Pins the number of keys, so a key added to or lost from the row is noticed.
        EXPECT_EQ(row.size(), 12);
        // Needed beside the loop below, which would pass on an empty list of differences.
        EXPECT_EQ(row["impulsuri"].toInt(), 5);
        // The first row is the AAC clip, allowed 120 samples or 2.5 ms at 48 kHz; the second is
        // PCM and must land within 2.
        const int tolerance = i == 0 ? 120 : 2;
        for (const auto d : row["delta_față_de_referință_eșantioane"].toArray())
            EXPECT_LE(std::abs(d.toInt()), tolerance);
        // The reference track and the extracted one.
        EXPECT_EQ(row["piste_total"].toInt(), 2);
        EXPECT_GE(row["pistă_start_eșantioane"].toInt(), 96000);
        // Extraction must leave the source's bytes as they were.
        EXPECT_TRUE(row["sha_sursă_neschimbat"].toBool());
        EXPECT_TRUE(row["randare_ok"].toBool());
    }

    const QJsonArray exact = doc["extragere_exactitate"].toArray();
    ASSERT_EQ(exact.size(), 2);
    const QJsonObject hot = exact[0].toObject();
    EXPECT_EQ(hot.size(), 12);
    EXPECT_TRUE(hot["identic_bit_cu_bit"].toBool());
    // Twice full scale: a conversion to an integer format on the way would have clipped it to 1.0.
    EXPECT_EQ(hot["vârf_absolut_extras"].toDouble(), 2.0);
    EXPECT_GT(hot["motor_vârf_mix_liniar"].toDouble(), 1.5) << "above full scale through the engine";
    // An absent key would read as empty here too; the key count above is what shows that the row
    // is complete.
    EXPECT_EQ(hot["motor_eroare"].toString(), "");
    const QJsonObject sixteen = exact[1].toObject();
    EXPECT_EQ(sixteen.size(), 9);
    EXPECT_TRUE(sixteen["identic_bit_cu_bit"].toBool());
    EXPECT_TRUE(sixteen["antet_primii_48_octeți"].toString().startsWith("52494646")) << "RIFF";

    EXPECT_EQ(doc["fără_audio"].toObject()["notificare"].toString(), "videoExtractNoAudio");
    // A clip without sound ends in a notice, and no file is created for it.
    EXPECT_FALSE(doc["fără_audio"].toObject()["fișier_creat"].toBool());
    // A cancelled extraction adds no track, leaves no partial file and raises no notice. The log
    // line checked at the end shows that it had really started.
    EXPECT_EQ(doc["anulare"].toObject(),
              QJsonObject({{"piste", 0}, {"reziduuri", QJsonArray()}, {"notificare", "nil"}}));

    // What stays in the work folder: the PCM case's file and the two exact ones.
    EXPECT_EQ(QDir(work + "/vc_extract").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({"PCM_audio.wav", "exact_probe_float_hot.mov.wav", "exact_probe_sync_10s_pcm.mov.wav"}));
    // The cancellation really cut a running extraction short.
    EXPECT_TRUE(r.text("ZUVO.log").contains("extragere eșuată: anulat"));
}

// One missing clip must cost only its own checks. The six failures all name AAC, and the probe
// goes on through the remaining clips.
TEST(ExtractModes, VideoCheckOfTheExtractionWithoutTheAacClip) {
    ModeRun r;
    r.env.insert("ZUVO_VIDEO_CHECK_ONLY", "extract");
    // Every fixture but the AAC clip, linked into a folder of its own.
    const QString dir = r.home.filePath("some");
    QDir().mkpath(dir);
    for (const QString& name : QDir(QStringLiteral(ZUVO_MEDIA_FIXTURES)).entryList(QDir::Files)) {
        if (name != "probe_sync_10s_aac.mp4") {
            // Links are enough, as the fixtures are only read, and they avoid copying the media.
            ASSERT_TRUE(QFile::link(QStringLiteral(ZUVO_MEDIA_FIXTURES "/") + name, dir + "/" + name));
        }
    }
    const auto [lines, status] =
        r.zuvo({"--video-check", dir, modesFixture("probe_clicks_48k_mono.wav"), "v.json"}, 300000);
    // Joined into one text, so a mismatch prints both whole outputs.
    EXPECT_EQ(lines.join('\n').toStdString(),
              QStringList({
                              "FAIL AAC: fișierul extras lipsește",
                              "FAIL AAC: -1 impulsuri în extras vs 5 în referință",
                              "FAIL AAC: pista extrasă nu a fost adăugată (1)",
                              "FAIL AAC: poziția pistei extrase 0 ≠ decalajul video (96000)",
                              "FAIL AAC: motorul nu a randat pista extrasă (fără raport)",
                              "FAIL AAC: zuvo-cli refuză WAV-ul extras (E_MISSING|AAC_audio.wav)",
                              "VIDEO CHECK: 6 eșecuri",
                          })
                  .join('\n')
                  .toStdString());
    EXPECT_EQ(status, 1);
    // The missing clip keeps its place as the first row, filled with -1 for the counts that could
    // not be taken.
    const QJsonObject aac = document(r, "v.json")["extragere"].toObject()["rezultate"].toArray()[0].toObject();
    EXPECT_EQ(aac["cadre"].toInt(), -1);
    EXPECT_EQ(aac["impulsuri"].toInt(), -1);
    EXPECT_EQ(aac["delta_față_de_referință_eșantioane"].toArray(), QJsonArray());
    EXPECT_EQ(aac["pistă_start_eșantioane"].toInt(), 0) << "the wav track's start";
}

} // namespace
} // namespace zuvo::app::checks::test
