// The pairs and edit-import checks as processes of the real ZUVO on files
// made by the fixture tool.
#include "mode_run.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using zuvo::app::checks::test::ModeRun;

namespace {

// Nine channels, two seconds: a live mono channel, a pair by FUNCTION, a
// pair by names, two channels whose functions do not pair, a silent channel
// and a live one.
bool pairsSource(ModeRun& r, const QString& path, const QStringList& extra = {}) {
    // 96000 frames at 48000 Hz, 24 bits. Each channel is "name|function|signal", and the live ones
    // have different frequencies, so a swapped or doubled channel changes the sound. Extra options
    // go before the channels.
    return r.tool(QStringLiteral(CHECK_FIXTURES),
                  QStringList{"wav", path, "48000", "96000", "24"} + extra +
                      QStringList{"Narr||sine:100:0.05", "Amb A|L|sine:110:0.05", "Amb B|R|sine:165:0.05",
                                  "BoomL||sine:220:0.05", "BoomR||sine:275:0.05", "Lav1|L1|sine:330:0.05",
                                  "Lav2|R2|sine:385:0.05", "Room||silence", "Dia||sine:495:0.05"});
}

// An unreadable document becomes an empty object, which is why several callers pass a default that
// can never be right.
QJsonObject resultOf(const ModeRun& r, const QString& name) {
    return QJsonDocument::fromJson(r.text(name).toUtf8()).object();
}

} // namespace

// Takes the pairs check through all its stages with an inventory that matches, then runs it again
// on the same support folder to show that a saved map changes the import.
TEST(ImportModes, PairsCheckPassesEveryStage) {
    ModeRun r;
    const QString wav = r.home.filePath(QStringLiteral("pairs.wav"));
    const QString inv = r.home.filePath(QStringLiteral("inv.json"));
    ASSERT_TRUE(pairsSource(r, wav));
    // Two seconds at 25 fps; names with the naming conventions, one padded.
    ASSERT_TRUE(r.tool(QStringLiteral(CHECK_FIXTURES),
                       {"names", inv, "25", "90000", "50", "DX Narr|mono", "  MX Amb |stereo", "FX Boom|stereo",
                        "STFX Lav1|mono", "VO Lav2|mono", "Room|mono", "SFX Dia|mono"}));
    // Made beforehand, since the result path points into it; the project files and the export land
    // beside the result.
    QDir().mkpath(r.home.filePath(QStringLiteral("out")));
    // Being set selects the pairs check; the inventory is a separate and optional input.
    r.env.insert(QStringLiteral("ZUVO_PAIRS"), QStringLiteral("1"));
    r.env.insert(QStringLiteral("ZUVO_RESOLVE_JSON"), inv);
    const auto [lines, status] = r.zuvo({QStringLiteral("--multich-check"), wav, QStringLiteral("out/r.json")}, 800000);
    EXPECT_EQ(lines, QStringList{"MULTICH CHECK OK"});
    EXPECT_EQ(status, 0);
    const QJsonObject doc = resultOf(r, QStringLiteral("out/r.json"));
    const QJsonObject source = doc.value(QStringLiteral("sursă")).toObject();
    // Nine channels become seven tracks: Narr, the Amb pair, the Boom pair, Lav1, Lav2, Room and
    // Dia. L1 and R2 do not make a pair.
    EXPECT_EQ(source.value(QStringLiteral("piste_așteptate")).toInt(), 7);
    EXPECT_EQ(source.value(QStringLiteral("perechi_așteptate")).toInt(), 2);
    for (const char* label : {"mix_toate", "solo_pereche", "solo_mono", "mute_mono", "nivel_-6dB_mono", "separat",
                              "separat_R_-6dB", "redeschis_separat", "relegat", "redeschis"})
        EXPECT_TRUE(doc.contains(QString::fromUtf8(label) + QStringLiteral("_eroare_max"))) << label;
    // The default of -1 makes a missing key fail, where 0 would pass for a perfect match.
    EXPECT_EQ(doc.value(QStringLiteral("separare_vs_inainte_eroare_max")).toDouble(-1), 0.0);
    EXPECT_EQ(doc.value(QStringLiteral("mapări_reținute")).toInt(), 1);
    EXPECT_TRUE(doc.value(QStringLiteral("resolve_rezultat")).toString().startsWith(QStringLiteral("resolveApplied ")));
    // MX, FX and STFX from the names; the first and last tracks keep the
    // roles of the map, the padded name lands trimmed.
    EXPECT_EQ(doc.value(QStringLiteral("roluri_propuse")).toInt(), 3);
    QStringList named;
    for (const auto& v : doc.value(QStringLiteral("roluri_pe_nume")).toArray()) named << v.toString();
    // The map goes before the name: "SFX Dia" stays music although its prefix alone would propose
    // sfx.
    EXPECT_EQ(named,
              QStringList({"DX Narr=dialogue(map)", "MX Amb=music(name)", "FX Boom=sfx(name)", "STFX Lav1=sfx(name)",
                           "VO Lav2=unassigned(-)", "Room=unassigned(-)", "SFX Dia=music(map)"}));
    for (const char* file : {"out/proiect_separat.zuvo", "out/proiect_pairs.zuvo", "out/export_pairs-0.6.0.wav"})
        EXPECT_TRUE(QFile::exists(r.home.filePath(QString::fromUtf8(file)))) << file;
    // The copy with the changed structure is gone once the run has ended.
    EXPECT_FALSE(QFile::exists(r.home.filePath(QStringLiteral("out/alt/pairs.wav"))));

    // A second run against the same support folder finds the map applied at
    // the import and says so.
    r.env.remove(QStringLiteral("ZUVO_RESOLVE_JSON"));
    const auto [again, againStatus] =
        r.zuvo({QStringLiteral("--multich-check"), wav, QStringLiteral("out/r2.json")}, 800000);
    EXPECT_EQ(againStatus, 1);
    // Looks for this one line only; other failures may stand beside it.
    EXPECT_TRUE(again.contains(
        QStringLiteral("FAIL import: pista 1 rol/procesare presupuse (dialogue, lanț=false, curățare=off)")))
        << again.join('\n').toStdString();
}

TEST(ImportModes, PairsCheckWithoutAnInventoryUsesAPrivateSupportFolder) {
    ModeRun r;
    const QString wav = r.home.filePath(QStringLiteral("pairs.wav"));
    ASSERT_TRUE(pairsSource(r, wav));
    r.env.insert(QStringLiteral("ZUVO_PAIRS"), QStringLiteral("1"));
    // Without a support folder in the environment the check uses one of its own, which is what the
    // rest of this test relies on.
    r.env.remove(QStringLiteral("ZUVO_SUPPORT_DIR"));
    // Not const, because the second run assigns to the same two names.
    auto [lines, status] = r.zuvo({QStringLiteral("--multich-check"), wav, QStringLiteral("r.json")}, 800000);
    EXPECT_EQ(lines, QStringList{"MULTICH CHECK OK"});
    EXPECT_EQ(status, 0);
    QJsonObject doc = resultOf(r, QStringLiteral("r.json"));
    // A skipped step is written into the document and is not a failure.
    EXPECT_EQ(doc.value(QStringLiteral("resolve")).toString(),
              QStringLiteral("ZUVO_RESOLVE_JSON lipsește; pasul sărit"));
    EXPECT_FALSE(doc.contains(QStringLiteral("resolve_rezultat")));
    EXPECT_FALSE(doc.contains(QStringLiteral("roluri_propuse")));

    // A second run starts from an empty library again; an inventory with one
    // track more than the import made is refused and names nothing.
    const QString inv = r.home.filePath(QStringLiteral("inv8.json"));
    // Eight names against the seven tracks of the import, otherwise the same as a matching
    // inventory.
    ASSERT_TRUE(r.tool(QStringLiteral(CHECK_FIXTURES),
                       {"names", inv, "25", "90000", "50", "DX Narr|mono", "MX Amb|stereo", "FX Boom|stereo",
                        "STFX Lav1|mono", "VO Lav2|mono", "Room|mono", "SFX Dia|mono", "Extra|mono"}));
    r.env.insert(QStringLiteral("ZUVO_RESOLVE_JSON"), inv);
    std::tie(lines, status) = r.zuvo({QStringLiteral("--multich-check"), wav, QStringLiteral("r.json")}, 800000);
    // Refusing the inventory is the correct outcome, so the check still passes.
    EXPECT_EQ(lines, QStringList{"MULTICH CHECK OK"});
    EXPECT_EQ(status, 0);
    doc = resultOf(r, QStringLiteral("r.json"));
    EXPECT_EQ(doc.value(QStringLiteral("resolve")).toString(),
              QStringLiteral("structură diferită (7 ≠ 8) ⇒ refuzat, fără modificări"));
    EXPECT_FALSE(doc.contains(QStringLiteral("resolve_rezultat")));
    // The editor's role library was never written.
    EXPECT_FALSE(QFile::exists(r.home.filePath(QStringLiteral("home/.local/share/ZUVO/rolemaps.json"))));
}

TEST(ImportModes, PairsCheckOfAShortIxmlList) {
    ModeRun r;
    const QString wav = r.home.filePath(QStringLiteral("short.wav"));
    // Four channels, but an iXML list cut to three, so the list and the audio disagree.
    ASSERT_TRUE(r.tool(QStringLiteral(CHECK_FIXTURES), {"wav", wav, "48000", "4800", "16", "--ixml-tracks", "3",
                                                        "a||sine:100:0.1", "b||silence", "c||silence", "d||silence"}));
    r.env.insert(QStringLiteral("ZUVO_PAIRS"), QStringLiteral("1"));
    const struct {
        QString source;
        QStringList lines;
    } cases[] = {
        {wav, {"FAIL iXML: 3 piste pentru 4 canale", "MULTICH CHECK: 1 eșecuri"}},
        {QStringLiteral("none.wav"), {"FAIL nu pot citi sursa independent", "MULTICH CHECK: 1 eșecuri"}},
    };
    for (const auto& c : cases) {
        const auto [lines, status] =
            r.zuvo({QStringLiteral("--multich-check"), c.source, QStringLiteral("r.json")}, 60000);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(status, 1);
        const QJsonObject doc = resultOf(r, QStringLiteral("r.json"));
        // Both cases end before anything is measured, leaving only the frame's own keys.
        EXPECT_EQ(doc.keys(), QStringList({"eșecuri", "versiune"}));
    }
}

// The structure-changed copy goes to "alt/" beside the result: a source
// that is that very file (or is linked there) is left as it was.
TEST(ImportModes, PairsCheckNeverWritesOverItsSource) {
    ModeRun r;
    QDir().mkpath(r.home.filePath(QStringLiteral("alt")));
    QDir().mkpath(r.home.filePath(QStringLiteral("out/alt")));
    // With the result in the home folder, the copy would be written to alt/pairs.wav, which is
    // this source itself.
    const QString inAlt = r.home.filePath(QStringLiteral("alt/pairs.wav"));
    const QString linked = r.home.filePath(QStringLiteral("linked.wav"));
    ASSERT_TRUE(pairsSource(r, inAlt));
    ASSERT_TRUE(pairsSource(r, linked));
    // Here the copy's path is a link to the source, so writing through it would change the source
    // although the two paths differ.
    ASSERT_TRUE(QFile::link(linked, r.home.filePath(QStringLiteral("out/alt/linked.wav"))));
    r.env.insert(QStringLiteral("ZUVO_PAIRS"), QStringLiteral("1"));
    // Each run its own role library: the second must not find the first's map.
    r.env.remove(QStringLiteral("ZUVO_SUPPORT_DIR"));
    const struct {
        QString source, out;
    } cases[] = {{inAlt, QStringLiteral("r.json")}, {linked, QStringLiteral("out/r.json")}};
    for (const auto& c : cases) {
        QFile file(c.source);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The whole content is kept, so a rewrite of equal length is noticed as well.
        const QByteArray before = file.readAll();
        file.close();
        const auto [lines, status] = r.zuvo({QStringLiteral("--multich-check"), c.source, c.out}, 800000);
        // Refusing to build the copy is a reported failure, not a skipped step.
        EXPECT_EQ(lines,
                  QStringList({"FAIL nu pot construi varianta cu structură schimbată", "MULTICH CHECK: 1 eșecuri"}))
            << c.source.toStdString();
        EXPECT_EQ(status, 1);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.source.toStdString();
        EXPECT_EQ(file.readAll(), before) << c.source.toStdString();
    }
}

namespace {

// The edit of the fixture tool: DX with two clips (the first on fractional
// frames), MX stereo after a transition, an empty track, a 44.1 kHz clip.
QString makeEdit(ModeRun& r) {
    const QString dir = r.home.filePath(QStringLiteral("edit"));
    QDir().mkpath(dir);
    // An empty path tells the caller that the tool failed; each caller asserts on it before going
    // on.
    if (!r.tool(QStringLiteral(CHECK_FIXTURES), {"edit", dir})) return {};
    // A side effect the tests rely on: with this variable set, the next multichannel run is the
    // edit check.
    r.env.insert(QStringLiteral("ZUVO_EDIT_JSON"), dir + QStringLiteral("/edit.json"));
    return dir;
}

} // namespace

// The export has the timeline's structure, so its tracks can be compared one by one. Only DX and
// MX are comparable: Empty has no clips and the 44.1 kHz source would need resampling.
TEST(ImportModes, EditCheckOfAnExactExport) {
    ModeRun r;
    const QString dir = makeEdit(r);
    ASSERT_FALSE(dir.isEmpty());
    const auto [lines, status] = r.zuvo(
        {QStringLiteral("--multich-check"), dir + QStringLiteral("/export.wav"), QStringLiteral("r.json")}, 800000);
    EXPECT_EQ(lines, QStringList{"MULTICH CHECK OK"});
    EXPECT_EQ(status, 0);
    const QJsonObject doc = resultOf(r, QStringLiteral("r.json"));
    // The four clips are two on DX and one each on MX and FX 44k, which gives three tracks with
    // clips. The transition is counted apart from them.
    const std::pair<const char*, int> counts[] = {
        {"clipuri_importate", 4},
        {"piste_cu_clipuri", 3},
        {"tranziții_neimportate", 1},
        {"fără_sursă", 1},
        {"sursă_lipsă", 0},
        {"format_neacceptat", 0},
        {"clipuri_non48k_excluse_din_comparația_exactă", 1},
        {"clipuri_multicanal_excluse", 0},
        {"identice_cu_exportul", 2},
        {"comparate_cu_exportul", 2},
    };
    // Some expected counts are 0, so a missing key has to read as -1 to be told apart.
    for (const auto& [key, value] : counts) EXPECT_EQ(doc.value(QString::fromUtf8(key)).toInt(-1), value) << key;
    // The default of 1 lies above the limit, so a missing figure fails.
    EXPECT_LE(doc.value(QStringLiteral("mix_vs_sumă_independentă_eroare_max")).toDouble(1), 5e-6);
    const QJsonArray rows = doc.value(QStringLiteral("pe_pistă_vs_export_resolve")).toArray();
    ASSERT_EQ(rows.size(), 4);
    const struct {
        const char* name;
        int clips;
        const char* result;
    } expected[] = {
        {"DX", 2, "identic cu exportul Resolve"},
        {"MX", 1, "identic cu exportul Resolve"},
        {"Empty", 0, "fără clipuri în montaj"},
        {"FX 44k", 1, "nemăsurat (sursă ≠ 48 kHz / multicanal)"},
    };
    for (int i = 0; i < 4; ++i) {
        const QJsonObject row = rows[i].toObject();
        EXPECT_EQ(row.value(QStringLiteral("pistă")).toInt(), i + 1);
        EXPECT_EQ(row.value(QStringLiteral("nume")).toString(), QString::fromUtf8(expected[i].name));
        EXPECT_EQ(row.value(QStringLiteral("clipuri")).toInt(), expected[i].clips) << i;
        EXPECT_EQ(row.value(QStringLiteral("rezultat")).toString(), QString::fromUtf8(expected[i].result)) << i;
        // An error figure exists only for the two tracks that were really compared.
        EXPECT_EQ(row.contains(QStringLiteral("eroare_max")), i < 2) << i;
    }
    EXPECT_EQ(rows[0].toObject().value(QStringLiteral("eroare_max")).toDouble(-1), 0.0);
    EXPECT_NEAR(rows[1].toObject().value(QStringLiteral("corelație")).toDouble(), 1.0, 1e-9);
}

// Five tracks against four leaves nothing to pair up, so the comparison is left out and noted. The
// check still passes, with no rows and both counts at 0.
TEST(ImportModes, EditCheckOfAnExportOfAnotherStructure) {
    ModeRun r;
    const QString dir = makeEdit(r);
    ASSERT_FALSE(dir.isEmpty());
    // Without its iXML list the export imports as five mono tracks.
    const auto [lines, status] =
        r.zuvo({QStringLiteral("--multich-check"), dir + QStringLiteral("/export_plain.wav"), QStringLiteral("r.json")},
               800000);
    EXPECT_EQ(lines, QStringList{"MULTICH CHECK OK"});
    EXPECT_EQ(status, 0);
    const QJsonObject doc = resultOf(r, QStringLiteral("r.json"));
    EXPECT_EQ(doc.value(QStringLiteral("export_resolve")).toString(),
              QStringLiteral("structură diferită (5 piste ≠ 4); comparația omisă"));
    EXPECT_EQ(doc.value(QStringLiteral("pe_pistă_vs_export_resolve")).toArray().size(), 0);
    // 0 has to be written in the document; an absent key would read as -1.
    EXPECT_EQ(doc.value(QStringLiteral("identice_cu_exportul")).toInt(-1), 0);
    EXPECT_EQ(doc.value(QStringLiteral("comparate_cu_exportul")).toInt(-1), 0);
}

TEST(ImportModes, EditCheckOfAnUnreadableInventory) {
    ModeRun r;
    const QString notInventory = r.home.filePath(QStringLiteral("other.json"));
    QFile f(notInventory);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Valid JSON, but without a timeline, so it is refused just like a file that does not exist.
    f.write(R"({"project":"p","audio_tracks":[]})");
    f.close();
    const QString zeroRate = r.home.filePath(QStringLiteral("zero.json"));
    // Readable, but at 0 frames per second no frame has a length in samples, so it fails later and
    // with its own message.
    ASSERT_TRUE(r.tool(QStringLiteral(CHECK_FIXTURES), {"names", zeroRate, "0", "0", "10", "A|mono"}));
    const struct {
        QString inventory;
        QString failure;
    } cases[] = {
        {r.home.filePath(QStringLiteral("none.json")), "inventar ilizibil"},
        {notInventory, "inventar ilizibil"},
        {zeroRate, "inventar: frame_rate 0.0 nu permite conversia în eșantioane"},
    };
    for (const auto& c : cases) {
        r.env.insert(QStringLiteral("ZUVO_EDIT_JSON"), c.inventory);
        const auto [lines, status] =
            r.zuvo({QStringLiteral("--multich-check"), QStringLiteral("x.wav"), QStringLiteral("r.json")}, 60000);
        EXPECT_EQ(lines, QStringList({"FAIL " + c.failure, "MULTICH CHECK: 1 eșecuri"}));
        EXPECT_EQ(status, 1);
        EXPECT_EQ(resultOf(r, QStringLiteral("r.json")).keys(), QStringList({"eșecuri", "versiune"}));
    }
}
