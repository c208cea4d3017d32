// Applying Resolve edits and taking track names on the project model, with
// WAV files made by sox and the engine built in this tree.

#include <gtest/gtest.h>

#include <set>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "model/files/tests/scripted_dialogs.h"
#include "model/project_model.h"
#include "model/render_results.h"
#include "model/tests/model_fixture.h"
#include "model/undo_history.h"
#include "resolve/edit_apply.h"
#include "resolve/tests/inventory_doc.h"
#include "resolve/tests/stand_in_window.h"
#include "resolve/track_names.h"
#include "shell/core/settings.h"

namespace zuvo::app {
namespace {

// Runs Resolve edits and track names through a real project model and checks the tracks, undo
// history, log and session file afterwards. Tests build an inventory with resolveTrack() and
// test::inventoryDoc(), turn it into bytes, and hand it to importResolveEdit(), which appends
// tracks, or to applyResolveInventory(), which names existing ones; importResolveNames() reaches
// the latter's outcomes through scripted file panels. This fixture serves the edit imports and
// ResolveNames adds channel tracks of one file. Files named in the inventories must be written
// before the import, apart from those meant to be missing.
class ResolveModel : public ModelFixture {
protected:
    // Set in the constructor because gtest runs it before SetUp(). The expected notices depend on
    // it: lengths read "2.000 s" here and "2,000 s" in Romanian.
    ResolveModel() { setup_.lang = "en"; }
    void TearDown() override {
        if (model_) settle();
        ModelFixture::TearDown();
    }
    // A 16-bit WAV of `seconds` of sine at 48 kHz.
    QString wav(const QString& name, int channels, double seconds = 2) {
        // The default 2 seconds give 96000 samples at 48 kHz, the length the render test later
        // expects.
        return soxWav(path(name), {QString::number(seconds), "sine", "440", "gain", "-12"}, channels);
    }
    QStringList logLines(const QString& category) {
        QStringList lines;
        for (const QString& line : log().split('\n'))
            if (line.contains(" " + category + " ") || line.contains("[" + category + "]")) lines << line;
        return lines;
    }
    // Reads the file on disk, so it shows what was saved and not what the model holds in memory.
    // Parsing throws if nothing has been written yet.
    Json session() { return Json::parse(readBytes(dir_.filePath("support/session.zuvo")).toStdString()); }
    // Writes a role map with a single entry, replacing any earlier file, so a second call would
    // forget the first name. Call it before the import that should find it. The name is given
    // trimmed and in lower case: "dx" is what the track " Dx " is matched with.
    void rememberRole(const char* name, Role role) {
        // The support folder may not exist this early, and QFile does not create folders.
        QDir().mkpath(dir_.filePath("support"));
        QFile f(dir_.filePath("support/rolemaps.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const Json maps = Json::array({Json{{"signature", "resolve-track-names"},
                                            {"stem", "Resolve"},
                                            {"channelCount", 0},
                                            {"entries", {{name, text(role).toStdString()}}},
                                            {"updated", "2026-01-01T00:00:00Z"}}});
        f.write(QByteArray::fromStdString(maps.dump()));
    }
    // Keeps track order, so comparing with a list checks positions as well as ids.
    QStringList ids() {
        QStringList list;
        for (const Track& t : model_->tracks()) list << t.id;
        return list;
    }
};

// Start and duration are in timeline frames: at the test document's 25 fps, a duration of 25 is
// one second.
Json modelClip(const QString& path, std::int64_t start, std::int64_t duration) {
    return Json{
        {"name", "clip"}, {"start", start}, {"duration", duration}, {"media", {{"File Path", path.toStdString()}}}};
}

// The index is free of the position in the array, and it ends up in the ids of imported tracks:
// index 3 gives "rs03_01" even for the first entry.
Json resolveTrack(int index, const char* name, Json clips, const char* subType = "mono") {
    return Json{{"index", index}, {"name", name}, {"sub_type", subType}, {"clips", std::move(clips)}};
}

QByteArray bytes(const Json& doc) { return QByteArray::fromStdString(doc.dump()); }

// One import that meets usable clips and several kinds of unusable ones, on a project that already
// has a track, so appending, role lookup, saving and the report are checked together.
TEST_F(ResolveModel, ImportAppendsSavesLogsAndRenders) {
    rememberRole("dx", Role::Dialogue);
    Track old;
    old.id = "old";
    old.url = QUrl::fromLocalFile(wav("old.wav", 1));
    old.role = Role::Music;
    model_->commit(Change::replace({old}).quiet());
    Track louder = old;
    louder.gainDb = -3;
    // An undo step has to exist before the import, otherwise the later check that undo is gone
    // would prove nothing.
    model_->commit(Change::edit(louder));
    ASSERT_TRUE(model_->undoHistory().canUndo());
    settle();

    const QString a = wav("a.wav", 1);
    const QString b = wav("b.wav", 2);
    // Five clips, of which two can be built. The other three are a WAV that was never created, an
    // entry with no media, and an MP4. The MP4 does not exist either, yet it is counted under
    // format and not under missing.
    Json doc = test::inventoryDoc(Json::array({
        resolveTrack(1, " Dx ", Json::array({modelClip(a, 0, 25), modelClip(b, 25, 25)})),
        resolveTrack(2, "FX",
                     Json::array({modelClip(dir_.filePath("gone.wav"), 0, 10), Json{{"name", "fade"}},
                                  modelClip(dir_.filePath("v.mp4"), 0, 10)})),
    }));
    // Neither a range nor a destination is given, so the saved reference must do without them.
    doc["handoff"] = {{"id", "h7"}, {"return_dir", "/r"}};
    const ResolveEditImport result = importResolveEdit(*model_, bytes(doc));
    // Partial, because clips were left out; when all of them are taken the key is resolveEditDone.
    EXPECT_EQ(result.key, K::resolveEditPartial);
    EXPECT_EQ(result.report.clips, 2);
    EXPECT_EQ(result.report.skippedMissing, 1);
    EXPECT_EQ(result.report.skippedFormat, 1);

    // An id is built from the track index and the clip's place in it, two digits each: "rs01_02"
    // is the second clip of track 1. Both clips of one Resolve track become tracks of their own,
    // after the existing one.
    EXPECT_EQ(ids(), QStringList({"old", "rs01_01", "rs01_02"}));
    const Track& first = model_->tracks()[1];
    EXPECT_EQ(first.role, Role::Dialogue);
    // The role comes from the map written at the start, and the label is the Resolve name without
    // its outer spaces.
    EXPECT_EQ(first.roleSource, RoleSource::Map);
    EXPECT_EQ(first.label, "Dx");
    // The clip starts at frame 25 of a timeline starting at 0: 25 / 25 fps = 1 s, times 48000 =
    // 48000 samples.
    EXPECT_EQ(model_->tracks()[2].startSample, 48000);
    EXPECT_FALSE(model_->undoHistory().canUndo());
    EXPECT_EQ(model_->selectedID(), "rs01_01");

    // Read with no settle() since the import, so the session must already be on disk when
    // importResolveEdit() returns.
    const Json saved = session().at("resolve");
    std::set<std::string> keys;
    for (const auto& [key, value] : saved.items()) keys.insert(key);
    // An exact set: hand-off parts that were not given, such as the state folder or destination,
    // must not appear as empty keys.
    EXPECT_EQ(keys, (std::set<std::string>{"project", "timeline", "startTimecode", "frameRate", "frames", "originFrame",
                                           "handoffID", "returnDir", "imported"}));
    // Stored as a bare array without names, so the order of the counters is part of the file
    // format.
    EXPECT_EQ(saved.at("imported"), Json::array({2, 1, 0, 1, 1, 1}));
    EXPECT_EQ(ResolveRef::fromJson(saved).value(), model_->resolveRef());

    // The log is in Romanian although the interface language is English, so these strings do not
    // follow setup_.lang.
    const QString text = log();
    EXPECT_TRUE(text.contains("montaj preluat: Film / Main: 2 clipuri pe 1 piste; surse decodate 0; în afara "
                              "intervalului 0, fără sursă 1 (tranziții 1), lipsă 1, format 1"));
    // One line each for the missing WAV and the MP4.
    EXPECT_EQ(text.count("neimportat: pista «FX» clip «clip» sursa "), 2);
    EXPECT_EQ(text.count("notă import: "), 0);
    // Counts the imported tracks, not the names: both clips of "Dx" took the remembered role,
    // hence 2.
    EXPECT_EQ(text.count("roluri din maparea reținută pe numele pistelor Resolve: 2"), 1);

    // The test never calls render() itself, yet once the model has settled there must be a report
    // and no error.
    settle();
    EXPECT_TRUE(model_->results().report().has_value());
    EXPECT_FALSE(model_->results().error().has_value()) << textOr(model_->results().error(), "").toStdString();
}

// The second import would produce "rs03_01" again, so an underscore is added to keep ids unique,
// and the first track stays in place. With no role map written, the track keeps Role::Unassigned,
// has no role source, and no role line is logged.
TEST_F(ResolveModel, ImportingTwiceAppendsUnderscoredIds) {
    const QString a = wav("a.wav", 1);
    const QByteArray doc =
        bytes(test::inventoryDoc(Json::array({resolveTrack(3, "MX", Json::array({modelClip(a, 0, 25)}))})));
    EXPECT_EQ(importResolveEdit(*model_, doc).key, K::resolveEditDone);
    EXPECT_EQ(importResolveEdit(*model_, doc).key, K::resolveEditDone);
    EXPECT_EQ(ids(), QStringList({"rs03_01", "rs03_01_"}));
    EXPECT_EQ(model_->tracks()[0].role, Role::Unassigned);
    EXPECT_FALSE(model_->tracks()[0].roleSource);
    EXPECT_FALSE(log().contains("roluri din maparea"));
}

// Two ways to import nothing: a readable document without a usable clip, and one that does not
// decode. The project is first given a track, an undo step and a reference, so that a loss of any
// of these would show.
TEST_F(ResolveModel, NothingBuildableOrUnreadableChangesNothing) {
    Track old;
    old.id = "old";
    old.url = QUrl::fromLocalFile(wav("old.wav", 1));
    old.role = Role::Music;
    model_->commit(Change::replace({old}).quiet());
    model_->commit(Change::edit([&] {
        Track t = old;
        t.mute = true;
        return t;
    }()));
    ResolveRef ref;
    ref.project = "Before";
    model_->setResolveRef(ref);
    // Taken after the preparation. The depth is compared rather than canUndo(), so an added step
    // would be noticed as well as a cleared history.
    const auto undoDepth = model_->undoHistory().undoStack().size();

    // The second suffix is in upper case and must be sorted out by format just like the first.
    const QByteArray mp4Only = bytes(test::inventoryDoc(Json::array({resolveTrack(
        1, "V", Json::array({modelClip(dir_.filePath("a.mp4"), 0, 5), modelClip(dir_.filePath("b.MP4"), 5, 5)}))})));
    // An empty import still fills in its report, so the user can be told why nothing came in: both
    // clips are counted under format.
    const ResolveEditImport empty = importResolveEdit(*model_, mp4Only);
    EXPECT_EQ(empty.key, K::resolveEditEmpty);
    EXPECT_EQ(empty.report.skippedFormat, 2);

    // A number for the project name is refused by the decoder, before any clip is looked at, so
    // the report keeps its default values.
    const ResolveEditImport bad = importResolveEdit(*model_, "{\"project\": 1}");
    EXPECT_EQ(bad.key, K::resolveBad);
    EXPECT_EQ(bad.report, ResolveEditReport{});

    EXPECT_EQ(ids(), QStringList({"old"}));
    EXPECT_EQ(model_->resolveRef(), ref);
    EXPECT_EQ(model_->undoHistory().undoStack().size(), undoDepth);
}

// Carries a hand-off with a range, state folder and partial destination from import to session
// file and into another model, to show that no part is lost on the way.
TEST_F(ResolveModel, AReferenceSurvivesOpenAndSave) {
    const QString a = wav("a.wav", 1);
    Json doc = test::inventoryDoc(Json::array({resolveTrack(1, "D", Json::array({modelClip(a, 0, 25)}))}));
    doc["handoff"] = {{"id", "h1"},
                      {"range", {{"in", 0}, {"out", 40}}},
                      {"state_dir", "/s"},
                      {"destination", {{"timeline_id", "t9"}}}};
    ASSERT_EQ(importResolveEdit(*model_, bytes(doc)).key, K::resolveEditDone);
    // Copied before settle(), which may rewrite the session; the later comparison is with what the
    // import itself saved.
    const Json before = session().at("resolve");
    settle();

    // A second model object, so the reference is read back from the bytes on disk and not from
    // model_.
    ProjectModel other(false, *settings_);
    other.apply(readBytes(dir_.filePath("support/session.zuvo")), "sesiune");
    EXPECT_EQ(other.resolveRef(), model_->resolveRef());
    // The session is written with sorted keys: compare the objects.
    EXPECT_EQ(nlohmann::json::parse(other.snapshot().resolve->toJson().dump()), nlohmann::json::parse(before.dump()));
    // Lets the second model finish its work before it goes out of scope at the end of the test.
    QCoro::waitFor(other.settled());
}

// ---- Track names

class ResolveNames : public ResolveModel {
protected:
    // Channel tracks of one 8-channel file: `pairs` stereo pairs, then mono
    // channels up to eight, then, unless for a render, a whole-file track.
    void channelTracks(int pairs, bool whole = true) {
        file_ = wav("mix8.wav", 8);
        std::vector<Track> list;
        int ch = 0;
        // Counts channels, not tracks. With pairs = 2, c0 and c1 take channels 0-1 and 2-3, then
        // c2 to c5 take 4 to 7: six tracks. With 4 there are four pairs, and with 0 eight mono
        // tracks.
        for (int k = 0; ch < 8; ++k) {
            Track t;
            t.id = QString("c%1").arg(k);
            t.url = QUrl::fromLocalFile(file_);
            t.role = Role::Unassigned;
            t.channel = ch;
            t.channelCount = 8;
            if (k < pairs) {
                // A right channel is what makes this track a stereo pair; mono tracks leave it
                // unset.
                t.channelR = ch + 1;
                ch += 2;
            } else {
                ch += 1;
            }
            list.push_back(t);
        }
        // Put last, so the channel tracks keep positions from 0. It has no channel set, which
        // keeps it out of the group that receives names.
        if (whole) {
            Track t;
            t.id = "whole";
            t.url = QUrl::fromLocalFile(file_);
            t.role = Role::Unassigned;
            list.push_back(t);
        }
        model_->commit(Change::replace(list).quiet());
    }
    // An inventory of the given sub types, `frames` long at 25 fps.
    QByteArray names(const std::vector<const char*>& subTypes, std::int64_t frames = 50) {
        Json tracks = Json::array();
        int i = 0;
        for (const char* type : subTypes) {
            ++i;
            // The name has a tab and spaces around it to show that labels are trimmed, and the
            // index starts at 11 so that it cannot be confused with the position. Clips stay
            // empty, since taking names does not need them.
            tracks.push_back(resolveTrack(i + 10, ("\t Name " + std::to_string(i) + " ").c_str(), Json::array(), type));
        }
        Json doc = test::inventoryDoc(tracks);
        // The timeline starts at frame 0, so the end frame is also the length: 50 frames at 25 fps
        // make 2 s.
        doc["timeline"]["end_frame"] = frames;
        return bytes(doc);
    }
    QString file_;
};

TEST_F(ResolveNames, LayoutCases) {
    channelTracks(2);
    // Matches the six channel tracks, two pairs and four mono. The mixed spelling shows that upper
    // and lower case count as the same sub type.
    const std::vector<const char*> six = {"Stereo", "stereo", "mono", "Mono", "mono", "mono"};
    std::vector<const char*> surround = six;
    // Keeps the count at six and changes one width, so the refusal has to come from comparing
    // track by track. The notice carries just the counts, hence "6 ≠ 6".
    surround[2] = "5.1";
    struct Case {
        const char* name;
        QByteArray doc;
        QString track;
        Notice want;
    };
    const Case refused[] = {
        {"5.1 against mono", names(surround), "c0", {K::resolveMismatch, "6 ≠ 6"}},
        {"one track too many",
         names({"stereo", "stereo", "mono", "mono", "mono", "mono", "mono"}),
         "c0",
         {K::resolveMismatch, "6 ≠ 7"}},
        {"whole-file track", names(six), "whole", {K::resolveBad, ""}},
        {"unknown track", names(six), "nope", {K::resolveBad, ""}},
        {"not an inventory", "[]", "c0", {K::resolveBad, ""}},
    };
    // A refusal must happen before any track is touched, so the whole list is compared after each
    // row, and no reference may be set.
    const auto tracksBefore = model_->tracks();
    for (const Case& c : refused) {
        EXPECT_EQ(applyResolveInventory(*model_, c.doc, c.track), c.want) << c.name;
        EXPECT_EQ(model_->tracks(), tracksBefore) << c.name;
        EXPECT_FALSE(model_->resolveRef()) << c.name;
    }

    // No render yet: names taken, lengths differ.
    EXPECT_EQ(applyResolveInventory(*model_, names(six), "c3"), (Notice{K::resolveSyncOff, "2.000 s ≠ 0.000 s"}));
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(model_->tracks()[k].label, QString("Name %1").arg(k + 1));
        // The inventory's own index is stored, 11 to 16, not the position.
        EXPECT_EQ(model_->tracks()[k].resolveIndex, k + 11);
    }
    // The whole-file track belongs to no channel group and keeps its empty label.
    EXPECT_FALSE(model_->tracks()[6].label);
    EXPECT_FALSE(model_->undoHistory().canUndo());
    EXPECT_TRUE(log().contains("structură preluată: Film / Main: 6 piste, start 01:00:00:00 @25.0; durată "
                               "cronologie 2.000 s vs fișier 0.000 s"));
    // The new label is in the session file without a settle() in between.
    EXPECT_EQ(session().at("tracks")[0].at("label"), "Name 1");
}

// The inventory fits the layout, one pair and six mono, so the split is the sole reason to refuse.
// The target is c0 while the marked track is c3: one split half blocks the names for all of them.
TEST_F(ResolveNames, SplitHalfRefusesTheWholeGroup) {
    channelTracks(1);
    std::vector<Track> list = model_->tracks();
    list[3].side = PairSide::Left;
    model_->commit(Change::replace(list).quiet());
    EXPECT_EQ(applyResolveInventory(*model_, names({"stereo", "mono", "mono", "mono", "mono", "mono", "mono"}), "c0"),
              (Notice{K::resolveSplit, ""}));
    // Asked from the whole-file track at position 7, the group is still the seven channel tracks,
    // including the split half and leaving out the track asked about.
    EXPECT_EQ(groupOf(*model_, model_->tracks()[7]), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(groupOf(*model_, model_->tracks()[7]).size() == 7u);
}

// Compares the timeline with a real rendered length, and follows what happens to the project's
// reference when names are taken.
TEST_F(ResolveNames, LengthsAfterARenderAndTheReference) {
    channelTracks(4, false);
    QCoro::waitFor(model_->render());
    settle();
    ASSERT_TRUE(model_->currentReport()) << textOr(model_->results().error(), "").toStdString();
    // Two seconds at 48 kHz. The lengths below rest on this number, so the test stops if it
    // differs.
    const std::int64_t rendered = model_->currentReport()->interval_samples;
    ASSERT_EQ(rendered, 96000);
    const std::vector<const char*> four = {"stereo", "stereo", "stereo", "stereo"};

    // Menu import before: the reference is reduced.
    ResolveRef menu;
    menu.project = "Old";
    // A non-default value that must be gone afterwards: the reduced reference leaves originFrame
    // unset.
    menu.originFrame = 3;
    model_->setResolveRef(menu);
    // 50 frames are 2.000 s, the same as the render, so the names are applied and the notice gives
    // the track count and start timecode.
    EXPECT_EQ(applyResolveInventory(*model_, names(four, 50), "c1"), (Notice{K::resolveApplied, "4 · 01:00:00:00"}));
    // Names change nothing heard: the render's results stay current.
    EXPECT_TRUE(model_->currentReport()) << "the summary bar's levels would go";
    EXPECT_EQ(model_->results().procWaveSig(), model_->signature()) << "the lanes would read as outdated";
    ResolveRef reduced;
    reduced.project = "Film";
    reduced.timeline = "Main";
    reduced.startTimecode = "01:00:00:00";
    reduced.frameRate = 25;
    reduced.frames = 50;
    EXPECT_EQ(model_->resolveRef(), reduced);

    // More than one frame apart.
    EXPECT_EQ(applyResolveInventory(*model_, names(four, 52), "c1"), (Notice{K::resolveSyncOff, "2.080 s ≠ 2.000 s"}));
    EXPECT_EQ(applyResolveInventory(*model_, names(four, 52), "c1", Lang::ro),
              (Notice{K::resolveSyncOff, "2,080 s ≠ 2,000 s"}))
        << "the lengths in the window's number format";

    // A hand-off reference stays whole.
    ResolveRef handoff = menu;
    // The hand-off id is what protects the reference: without it, the same values were replaced
    // above.
    handoff.handoffID = "h1";
    model_->setResolveRef(handoff);
    // 49 frames are 1.960 s, exactly one frame short of 2.000 s, and that still counts as equal.
    EXPECT_EQ(applyResolveInventory(*model_, names(four, 49), "c1").key, K::resolveApplied);
    EXPECT_EQ(model_->resolveRef(), handoff);
    // A count of 1 also shows that the earlier calls, made without a hand-off, did not log this.
    EXPECT_EQ(log().count("referința transferului Resolve păstrată"), 1);
}

// Takes the names through the file panel, with four runs on one model: cancelled, missing file,
// wrong layout, and a fitting file.
TEST_F(ResolveNames, ImportThroughTheOpenPanel) {
    channelTracks(0);
    const QString good = dir_.filePath("inventory_timeline.json");
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(names(std::vector<const char*>(8, "mono")));
    // Closing flushes the text to disk; the importer opens the file by path while f is still in
    // scope.
    f.close();
    const QString bad = dir_.filePath("bad.json");
    QFile g(bad);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(names({"mono"}));
    g.close();

    // Answers are used up in call order, one per import below, so the two lists must stay in step.
    // nullopt stands for a cancelled panel, and missing.json is never created.
    dialogs_.openAnswers = {std::nullopt, dir_.filePath("missing.json"), bad, good};
    importResolveNames(*model_, "c0"); // cancelled
    importResolveNames(*model_, "c0"); // unreadable
    EXPECT_FALSE(model_->notice());
    EXPECT_FALSE(model_->issue());
    importResolveNames(*model_, "c0");
    // A refusal is shown as an issue, whereas the length difference below is a notice, because the
    // names were taken.
    EXPECT_EQ(model_->issue(), (Notice{K::resolveMismatch, "8 ≠ 1"}));
    importResolveNames(*model_, "c0");
    EXPECT_EQ(model_->notice(), (Notice{K::resolveSyncOff, "2.000 s ≠ 0.000 s"}));
    // One panel per call, also for the runs that ended early.
    ASSERT_EQ(dialogs_.opens.size(), 4u);
    EXPECT_EQ(dialogs_.opens[0].type.nameFilters, QStringList({"JSON (*.json)"}));
    EXPECT_EQ(dialogs_.opens[0].message, "inventory_timeline.json");
}

} // namespace
} // namespace zuvo::app
