// Pair detection, structure signatures, the role library file and the
// naming conventions.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "media/roles/channel_pairs.h"
#include "media/roles/name_convention.h"
#include "model/files/role_library.h"
#include "model/records/engine_answers.h"
#include "model/records/project_file.h"

using namespace zuvo::app;

namespace {

using Names = std::vector<std::optional<QString>>;

// The default source is "ixml" because detection gives up on any other. `names` may be shorter
// than `channels`, which leaves the last channels unnamed, and an absent `functions` differs from
// a list of unset entries.
WavProbe probe(int channels, Names names, std::optional<Names> functions, std::optional<QString> source = "ixml") {
    WavProbe p;
    p.channels = channels;
    p.names = std::move(names);
    p.functions = std::move(functions);
    p.names_source = std::move(source);
    return p;
}

TEST(ChannelPairs, DetectionCases) {
    struct Case {
        const char* why;
        WavProbe probe;
        std::map<int, int> pairs;
    };
    // Pairs map the left index to the right one. In the five-channel case, 0 and 1 fail, 1 and 2
    // pair, and the walk resumes at 3, where two equal names stay apart.
    const Case cases[] = {
        {"functions L and R", probe(4, {}, Names{"L", "R", "C", "LFE"}), {{0, 1}}},
        {"LEFT and RIGHT differ in their rests; names not consulted",
         probe(3, {"Mic L", "Mic R", "x"}, Names{"LEFT", "RIGHT", std::nullopt}),
         {}},
        {"LBOOM and RBOOM", probe(3, {}, Names{"LBOOM", "RBOOM", std::nullopt}), {{0, 1}}},
        {"lower-case functions do not pair", probe(3, {}, Names{"l", "r", std::nullopt}), {}},
        {"names ending in l and r do", probe(3, {"Amb l", "Amb r", "Dia"}, std::nullopt), {{0, 1}}},
        {"names from a channel mask never pair", probe(3, {"Mic L", "Mic R", "C"}, std::nullopt, "mask"), {}},
        {"a stereo file never pairs", probe(2, {"Mic L", "Mic R"}, Names{"L", "R"}), {}},
        {"a pair may start anywhere; unequal lengths and equal names do not pair",
         probe(5, {"FX 1", "Amb L", "Amb R", "Dia", "Dia"}, std::nullopt),
         {{1, 2}}},
        {"one empty function lets the names decide", probe(3, {"A L", "A R", "C"}, Names{"L", std::nullopt}), {{0, 1}}},
        {"a channel pairs once", probe(4, {"xL", "xR", "xR", "y"}, std::nullopt), {{0, 1}}},
    };
    for (const Case& c : cases) {
        // Names the failing row in the output, since all rows share one expectation.
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ChannelPairs::detect(c.probe), c.pairs);
    }
}

QString expectedSignature(const QString& text) {
    // Ten bytes of the digest give twenty hexadecimal characters, the length checked below.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).left(10).toHex());
}

TEST(RoleSignature, HashesTheStructureText) {
    // Each channel contributes "name~function" with "-" for whatever is absent, and the pairs
    // follow after "p=".
    EXPECT_EQ(RoleLibrary::signature(probe(3, {}, std::nullopt), {}), expectedSignature("n=3|-~-|-~-|-~-|p="));
    const WavProbe named = probe(4, {"Boom", "Mic L", "Mic R"}, Names{"BOOM", "L", "R"});
    // Four channels but three names and functions: the last channel still takes part, as "-~-".
    EXPECT_EQ(RoleLibrary::signature(named, {{1, 2}}), expectedSignature("n=4|Boom~BOOM|Mic L~L|Mic R~R|-~-|p=1-2"));
    EXPECT_EQ(RoleLibrary::signature(named, {{1, 2}}).size(), 20);
    // The pairs are part of the signature, and so is the case of a name, as the renamed probe
    // shows.
    EXPECT_NE(RoleLibrary::signature(named, {}), RoleLibrary::signature(named, {{1, 2}}));
    WavProbe renamed = named;
    renamed.names[0] = "boom";
    EXPECT_NE(RoleLibrary::signature(renamed, {{1, 2}}), RoleLibrary::signature(named, {{1, 2}}));
}

// Gives each test its own temporary support folder and log file, so that the library and the table
// start without files and no test sees another's.
class RoleFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        qputenv("ZUVO_SUPPORT_DIR", QFile::encodeName(dir_.path()));
        qputenv("ZUVO_LOG_FILE", QFile::encodeName(dir_.filePath("log.txt")));
    }
    void TearDown() override {
        // The folder goes away with the fixture, so the variables must not outlive it.
        qunsetenv("ZUVO_SUPPORT_DIR");
        qunsetenv("ZUVO_LOG_FILE");
    }
    // Replaces the whole file; the bytes are on disk on return because the QFile closes as it
    // leaves scope. A failed open ends only this helper, not the calling test.
    void write(const QString& name, const QByteArray& bytes) {
        QFile f(dir_.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString& name) {
        QFile f(dir_.filePath(name));
        // The marker keeps a missing file distinct from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QString log() { return QString::fromUtf8(read("log.txt")); }
    QTemporaryDir dir_;
};

TEST_F(RoleFiles, RememberForgetAndResolveNames) {
    RoleLibrary::remember("sig1", "scene", 6, "#1", Role::Music);
    // Same signature with another stem and channel count: the entry joins the existing map, while
    // "scene" and 6 stay.
    RoleLibrary::remember("sig1", "other", 9, "Boom", Role::Dialogue);
    RoleLibrary::remember(RoleLibrary::kResolveSignature, "Resolve", 0, "dx 1", Role::Dialogue);
    std::vector<RoleMap> all = RoleLibrary::all();
    // Two maps from three calls: "sig1" and the one for Resolve names.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].stem, "scene");
    EXPECT_EQ(all[0].channelCount, 6);
    EXPECT_EQ(all[0].entries, (std::map<QString, OrText<Role>>{{"#1", Role::Music}, {"Boom", Role::Dialogue}}));
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$").match(all[0].updated).hasMatch());
    // Stored as "dx 1" and found despite the outer spaces and the different case.
    EXPECT_EQ(RoleLibrary::resolveRole("  DX 1 "), Role::Dialogue);
    EXPECT_EQ(RoleLibrary::resolveRole("MX"), std::nullopt);
    EXPECT_TRUE(read("rolemaps.json").startsWith("[\n  {")) << "pretty, two spaces";
    RoleLibrary::forget("sig1");
    ASSERT_EQ(RoleLibrary::all().size(), 1u);
    EXPECT_EQ(RoleLibrary::all()[0].signature, RoleLibrary::kResolveSignature);
    // Names with a leading dot are listed only when QDir::Hidden is asked for.
    EXPECT_TRUE(QDir(dir_.path()).entryList({".rolemaps*"}, QDir::Hidden | QDir::Files).isEmpty())
        << "no temporary file left";
}

// An entry whose role is no role text stays in the file when another entry is
// remembered, and the Resolve name it belongs to still finds it.
TEST_F(RoleFiles, EntriesOfUnknownRolesAreKept) {
    write("rolemaps.json", R"([{"signature":"resolve-track-names","stem":"Resolve","channelCount":0,)"
                           R"("entries":{"vo":"voice"},"updated":"2025-01-31T09:15:00Z"}])");
    const auto found = RoleLibrary::resolveRole("VO");
    ASSERT_TRUE(found);
    // The unknown role comes back as its original text, without a known kind.
    EXPECT_EQ(text(*found), "voice");
    EXPECT_FALSE(found->kind());
    RoleLibrary::remember(RoleLibrary::kResolveSignature, "Resolve", 0, "dx", Role::Dialogue);
    const Json written = Json::parse(read("rolemaps.json").toStdString());
    // Compared as parsed JSON, so layout does not matter; "vo" has to survive the rewrite that
    // adds "dx".
    EXPECT_EQ(written[0]["entries"], Json::parse(R"({"dx":"dialogue","vo":"voice"})"));
}

TEST_F(RoleFiles, BadMapIsSkippedAndUndecodableFileMovedAside) {
    // The first map is complete; the second lacks several fields and has a number for a role. The
    // log names it as map 1, counting from zero.
    write("rolemaps.json", R"([{"signature":"a","stem":"s","channelCount":3,"entries":{"#1":"sfx"},)"
                           R"("updated":"2025-01-31T09:15:00Z"},{"signature":"b","entries":{"#1":7}}])");
    ASSERT_EQ(RoleLibrary::all().size(), 1u);
    EXPECT_TRUE(log().contains("maparea 1 din rolemaps.json ignorată"));

    write("rolemaps.json", "{not json");
    EXPECT_TRUE(RoleLibrary::all().empty());
    // Remembering has to work over an undecodable file: its bytes end up under the ".bad" name and
    // the new map stands alone in the library.
    RoleLibrary::remember("c", "s", 3, "#2", Role::Music);
    EXPECT_EQ(read("rolemaps.json.bad"), "{not json");
    ASSERT_EQ(RoleLibrary::all().size(), 1u);
    EXPECT_TRUE(log().contains("rolemaps.json.bad"));
}

TEST_F(RoleFiles, MergeChecksTimesAndRoles) {
    const RoleMap stored{"a", "s", 3, {{"#1", Role::Sfx}}, "2025-01-31T09:15:00Z"};
    RoleLibrary::merge({stored});
    const QByteArray before = read("rolemaps.json");
    // Same signature and same time but another role, so any rewrite would show in the bytes.
    RoleLibrary::merge({RoleMap{"a", "s", 3, {{"#1", Role::Music}}, "2025-01-31T09:15:00Z"}});
    EXPECT_EQ(read("rolemaps.json"), before) << "equal time: untouched";
    // As text this sorts after every date that starts with a digit, so comparing strings alone
    // would let it win.
    RoleLibrary::merge({RoleMap{"a", "s", 3, {{"#1", Role::Music}}, "garbage-but-greater"}});
    EXPECT_EQ(read("rolemaps.json"), before) << "a time that does not parse is dropped";
    // An entry whose role is no role text is left out of the merge; the rest of the map merges.
    const RoleMap newer =
        RoleMap::fromJson(Json::parse(
                              R"({"signature":"a","stem":"s","channelCount":3,"entries":{"#1":"music","#2":"voice"},
            "updated":"2025-02-01T00:00:00Z"})"))
            .value();
    RoleLibrary::merge({newer});
    ASSERT_EQ(RoleLibrary::all().size(), 1u);
    // The later time replaces the stored Sfx with Music, and "#2" is gone because "voice" is no
    // role.
    EXPECT_EQ(RoleLibrary::all()[0].entries, (std::map<QString, OrText<Role>>{{"#1", Role::Music}}));
}

TEST_F(RoleFiles, NamingConventionTable) {
    EXPECT_EQ(NameConvention::role("MX Theme"), Role::Music);
    EXPECT_EQ(NameConvention::role("DX_Boom 1"), Role::Dialogue);
    // The letters end at the digit, which leaves "DX".
    EXPECT_EQ(NameConvention::role("Dx2"), Role::Dialogue);
    EXPECT_EQ(NameConvention::role(" \tSTFX hits"), Role::Sfx);
    EXPECT_EQ(NameConvention::role("1DX"), std::nullopt);
    // The whole run "MUSIC" is looked up, and the built-in table knows only "MX".
    EXPECT_EQ(NameConvention::role("Music Theme"), std::nullopt);

    // Takes effect at the next lookup without any reload. It adds a key, overrides a built-in one,
    // names an unknown role and uses a lower-case key.
    write("nameconventions.json", R"({"MUSIC":"music","FX":"dialogue","VO":"voice","dia":"dialogue"})");
    EXPECT_EQ(NameConvention::role("Music Theme"), Role::Music);
    EXPECT_EQ(NameConvention::role("FX hit"), Role::Dialogue);
    EXPECT_EQ(NameConvention::role("VO 1"), std::nullopt);
    // "DIALOG" is not "DIA": a key has to equal the whole run of letters, not just begin it.
    EXPECT_EQ(NameConvention::role("Dialog"), std::nullopt);
    EXPECT_EQ(NameConvention::role("DIA 2"), Role::Dialogue);

    write("nameconventions.json", R"({"DX":1,"MUSIC":"music"})");
    EXPECT_EQ(NameConvention::role("Music"), std::nullopt) << "a file with a non-text value is ignored";
    // The built-in entry answers, although the file has its own "DX".
    EXPECT_EQ(NameConvention::role("DX"), Role::Dialogue);

    write("nameconventions.json", R"({"amb":"sfx","AMB":"music"})");
    EXPECT_EQ(NameConvention::role("Amb 1"), Role::Music) << "the later of two keys differing in case wins";
}

// Something other than a file where the table goes: a pipe no one writes
// (it would hold the window for good), a folder. The built-in table holds.
// Each runs in a child with a deadline, so that a read that waits fails the
// test instead of holding it up.
TEST_F(RoleFiles, SomethingElseInThePlaceOfTheTableGivesTheBuiltInOne) {
    // Lies in the temporary folder, because SetUp has already set the variable.
    const QString file = NameConvention::path();
    const struct {
        const char* name;
        std::function<bool()> make;
    } cases[] = {
        {"pipe", [&] { return ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0; }},
        {"folder", [&] { return QDir().mkpath(file + QStringLiteral("/x")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous round left: the first call removes a pipe, the second a folder
        // with its contents.
        QFile::remove(file);
        QDir(file).removeRecursively();
        ASSERT_TRUE(c.make());
        const auto child = [] {
            ::alarm(10);
            // The second lookup shows that nothing but the built-in entries is in use. If a read
            // waits, the alarm's signal kills the child, which is not an exit with code 0.
            const bool builtIn =
                NameConvention::role("MX 1") == Role::Music && NameConvention::role("Music") == std::nullopt;
            std::fprintf(stderr, "built-in %d\n", int(builtIn));
            // Ends the child at once, without running exit handlers or static destructors copied
            // from the parent; stderr is unbuffered, so the line above is already out.
            std::_Exit(builtIn ? 0 : 1);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "built-in 1");
    }
}

} // namespace
