// Track ids bounded so that the engine's files named by them fit a file
// name, and the values of opened tracks that the engine cannot take.
#include <gtest/gtest.h>

#include <functional>

#include <QSet>

#include "model/records/opened_tracks.h"
#include "model/records/tests/test_tracks.h"
#include "shell/core/log.h"

using namespace zuvo::app;

namespace {

qsizetype bytes(const QString& s) { return s.toUtf8().size(); }

Track plain(const QString& id) { return track(id, "/m/" + id + ".wav", Role::Dialogue, 0); }

} // namespace

// A 255-byte file name gives an id that leaves room for the engine's
// "<id>.zuwv.tmp-123456789"; the cut never splits a character.
TEST(TrackIds, BoundedAtACharacterBoundary) {
    struct Case {
        const char* name;
        QString base;
        QString suffix;
        QString want;
    };
    const QString a255(255, QLatin1Char('a'));
    const QString s127 = QString(127, QChar(0x0219)) + "x"; // "ș" is two bytes: 255 bytes in all
    const QString marks = QString("e\u0301").repeated(100); // "é" as a letter and its mark: three bytes
    const Case cases[] = {
        {"short stays", "dialog", "", "dialog"},
        {"at the bound stays", QString(200, 'b'), "", QString(200, 'b')},
        {"255 ASCII bytes", a255, "", QString(200, 'a')},
        {"two-byte letters", s127, "", QString(100, QChar(0x0219))},
        {"a letter and its mark stay together", marks, "", QString("e\u0301").repeated(66)},
        {"the channel suffix is kept", a255, "_c12-13", QString(193, 'a') + "_c12-13"},
    };
    for (const Case& c : cases) {
        const QString id = boundedTrackId(c.base, c.suffix);
        EXPECT_EQ(id, c.want) << c.name;
        EXPECT_LE(bytes(id), kMaxTrackIdBytes) << c.name;
        EXPECT_LE(bytes(id + ".zuwv.tmp-123456789"), 255) << c.name;
    }
}

// The free id of a long name is bounded too, and every taken one is avoided.
TEST(TrackIds, FreeIdsOfLongNamesStayBoundedAndUnique) {
    const QString a255(255, QLatin1Char('a'));
    QSet<QString> taken;
    for (int i = 0; i < 12; ++i) {
        const QString id = freeTrackId(a255, [&taken](const QString& x) { return taken.contains(x); });
        EXPECT_LE(bytes(id), kMaxTrackIdBytes) << i;
        EXPECT_FALSE(taken.contains(id)) << i;
        taken.insert(id);
    }
    EXPECT_TRUE(taken.contains(QString(200, 'a')));
    EXPECT_TRUE(taken.contains(QString(189, 'a') + "_1"));
    // Short ids keep their underscores.
    EXPECT_EQ(freeTrackId("rs03_01", [](const QString& x) { return x == "rs03_01" || x == "rs03_01_"; }), "rs03_01__");
    // A name of underscores alone still finds a free id.
    const QString lines(250, QLatin1Char('_'));
    QSet<QString> more;
    for (int i = 0; i < 5; ++i) more.insert(freeTrackId(lines, [&more](const QString& x) { return more.contains(x); }));
    EXPECT_EQ(more.size(), 5);
}

// Out-of-range values of an opened track are refused one by one: the track
// stays, the field goes back to its default.
TEST(OpenedTracks, ValuesTheEngineRefusesAreDropped) {
    struct Case {
        const char* name;
        std::function<void(Track&)> change;
        std::vector<std::pair<QString, QString>> refused; // field, value
        std::function<bool(const Track&)> after;
    };
    const Case cases[] = {
        {"trimStart -100",
         [](Track& t) { t.trimStart = -100; },
         {{"trimStart", "-100"}},
         [](const Track& t) { return !t.trimStart; }},
        {"trimLen -5",
         [](Track& t) { t.trimLen = -5; },
         {{"trimLen", "-5"}},
         [](const Track& t) { return !t.trimLen; }},
        {"channel -1 takes its right channel along",
         [](Track& t) {
             t.channel = -1;
             t.channelR = 1;
         },
         {{"channel", "-1"}, {"channelR", "1"}},
         [](const Track& t) { return !t.channel && !t.channelR; }},
        {"channelR -1",
         [](Track& t) {
             t.channel = 0;
             t.channelR = -1;
         },
         {{"channelR", "-1"}},
         [](const Track& t) { return t.channel == 0 && !t.channelR; }},
        {"channelR without channel",
         [](Track& t) { t.channelR = 3; },
         {{"channelR", "3"}},
         [](const Track& t) { return !t.channelR; }},
        {"values in range stay",
         [](Track& t) {
             t.trimStart = 0;
             t.trimLen = 0;
             t.channel = 2;
             t.channelR = 3;
             t.fadeIn = -5; // sent as 0 by the bridge
             t.startSample = -4800;
         },
         {},
         [](const Track& t) { return t.trimStart == 0 && t.trimLen == 0 && t.channelR == 3 && t.fadeIn == -5; }},
    };
    for (const Case& c : cases) {
        Track t = plain("d");
        c.change(t);
        const OpenedTracks opened = checkOpenedTracks({plain("a"), t});
        ASSERT_EQ(opened.tracks.size(), 2u) << c.name;
        EXPECT_EQ(opened.tracks[0], plain("a")) << c.name;
        EXPECT_TRUE(c.after(opened.tracks[1])) << c.name;
        std::vector<RefusedValue> want;
        for (const auto& [field, value] : c.refused) want.push_back({"d", field, value});
        EXPECT_EQ(opened.refused, want) << c.name;
        EXPECT_TRUE(opened.renamed.isEmpty()) << c.name;
    }
}

TEST(OpenedTracks, LongIdsAreReplacedByFreeBoundedOnes) {
    const QString longId(240, QLatin1Char('x'));
    const QString cut(200, QLatin1Char('x'));
    // The cut of the long id is taken already: the new id avoids it.
    const OpenedTracks opened = checkOpenedTracks({plain(longId), plain(cut), plain("b")});
    ASSERT_EQ(opened.tracks.size(), 3u);
    EXPECT_EQ(opened.tracks[0].id, QString(189, 'x') + "_1");
    EXPECT_EQ(opened.tracks[0].url, plain(longId).url) << "the file, and with it the name shown, stays";
    EXPECT_EQ(opened.tracks[1].id, cut);
    EXPECT_EQ(opened.tracks[2].id, "b");
    EXPECT_EQ(opened.renamed, QStringList{Log::shortName(longId) + " → " + QString(189, 'x') + "_1"});
    EXPECT_TRUE(opened.refused.empty());
}

TEST(OpenedTracks, RefusedTextNamesEachTrackOnceByItsTitleInTheEditorsLanguage) {
    Track pair = plain("p");
    pair.channel = 2;
    pair.channelR = 3;
    const std::vector<Track> tracks{plain("dialog"), pair};
    const std::vector<RefusedValue> refused{
        {"dialog", "trimStart", "-100"}, {"dialog", "trimLen", "-5"}, {"p", "channelR", "-1"}};
    EXPECT_EQ(refusedText(refused, tracks, Lang::en),
              "dialog: trimStart -100, trimLen -5; p · Channel 3+4: channelR -1");
    EXPECT_EQ(refusedText(refused, tracks, Lang::ro), "dialog: trimStart -100, trimLen -5; p · Canal 3+4: channelR -1");

    // The Resolve reference's field is named by its path alone.
    std::vector<RefusedValue> withRef = refused;
    withRef.push_back({QString(), "resolve.frameRate", "1e+300"});
    EXPECT_EQ(refusedText(withRef, tracks, Lang::en),
              "dialog: trimStart -100, trimLen -5; p · Channel 3+4: channelR -1; resolve.frameRate 1e+300");
}
