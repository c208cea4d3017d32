// Undo and redo of an edit after changes that take no undo step of their own:
// a pair split or joined again, roles proposed from names, names taken from
// Resolve, tracks imported. No engine: every render ends with "missing".

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QFile>

#include "model/project_model.h"
#include "model/project_roles.h"
#include "model/records/project_file.h"
#include "model/tests/model_fixture.h"
#include "model/undo_history.h"
#include "resolve/tests/inventory_doc.h"
#include "resolve/track_names.h"

namespace zuvo::app {
namespace {

// The pointer goes into the vector handed in, so it holds only while that vector lives unchanged;
// null when no track has the id.
const Track* byId(const std::vector<Track>& tracks, const QString& id) {
    const auto it = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == id; });
    return it == tracks.end() ? nullptr : &*it;
}

class UndoAcross : public ModelFixture {
protected:
    UndoAcross() { setup_.engine = dir_.filePath("no-engine"); }

    // A four-channel file as imported: a stereo pair on channels 1+2, then
    // channels 3 and 4; a music file beside it.
    void importFiles() {
        std::vector<Track> list;
        const auto channelTrack = [&](const QString& id, int channel, std::optional<int> right) {
            Track t;
            t.id = id;
            t.url = QUrl::fromLocalFile(path("mix.wav"));
            t.channel = channel;
            t.channelR = right;
            t.channelCount = 4;
            list.push_back(t);
        };
        // Channels count from 0 while the ids count from 1: "mix_c1-2" plays channels 0 and 1,
        // "mix_c3" channel 2, "mix_c4" channel 3.
        channelTrack("mix_c1-2", 0, 1);
        channelTrack("mix_c3", 2, std::nullopt);
        channelTrack("mix_c4", 3, std::nullopt);
        list.push_back(track("music", path("music.wav"), Role::Music, 0));
        Change change = Change::replace(std::move(list));
        // The history goes with the import, so when the orders below run one after another on one
        // model, an undo can't reach a step left by the order before.
        change.undo = Change::Undo::Clear;
        model_->commit(std::move(change));
    }
    const Track* find(const QString& id) const { return byId(model_->tracks(), id); }
    // The channels of the four-channel file that the tracks play, sorted.
    std::vector<int> channelsPlayed() const {
        // Duplicates stay in the list: a pair brought back beside its two halves would read {0, 0,
        // 1, 1, 2, 3}, and a lost track would leave a gap, so one comparison with {0, 1, 2, 3}
        // catches both.
        std::vector<int> played;
        for (const Track& t : model_->tracks()) {
            if (t.url != QUrl::fromLocalFile(path("mix.wav"))) continue;
            if (t.channel) played.push_back(*t.channel);
            if (t.channelR) played.push_back(*t.channelR);
        }
        std::sort(played.begin(), played.end());
        return played;
    }
    // Reads the tracks back from the saved session on disk. A missing or undecodable file gives an
    // empty list, which can't equal the model's tracks here, so a failed save fails the test
    // instead of passing unseen.
    std::vector<Track> sessionTracks() const {
        QFile f(path("support/session.zuvo"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        auto doc = ProjectFile::decode(f.readAll());
        return doc ? doc->tracks : std::vector<Track>{};
    }
    void louder(const QString& id) {
        // The id must exist, as the result of the search is dereferenced unchecked. The copy is
        // edited and committed, which makes the one step that the undo takes back.
        Track t = *find(id);
        t.gainDb = -6;
        model_->commit(Change::edit(t));
    }
};

// Names for the file's three tracks, as Resolve's inventory gives them.
QByteArray namesFromResolve() {
    // The types follow the imported layout, one pair and two single channels, because
    // applyResolveInventory refuses names whose structure differs. The index is raised before use,
    // so the tracks are numbered 1, 2, 3.
    Json tracks = Json::array();
    int index = 0;
    for (const auto& [name, type] : {std::pair{"MX pair", "stereo"}, {"DX 1", "mono"}, {"FX", "mono"}})
        tracks.push_back(Json{{"index", ++index}, {"name", name}, {"sub_type", type}, {"clips", Json::array()}});
    return QByteArray::fromStdString(test::inventoryDoc(std::move(tracks)).dump());
}

// Each order makes one undoable edit, then a change without a step, then undoes and redoes. The
// undo may take back the gain alone: whatever the later change did to ids, names, roles or the
// list of tracks has to survive both directions.
TEST_F(UndoAcross, UndoAndRedoChangeOnlyWhatTheirStepChanged) {
    using Act = std::function<void(ProjectModel&)>;
    using Check = std::function<void(const std::vector<Track>&)>;
    struct Order {
        const char* name;
        Act before; // without a step, before the edit
        QString edited;
        Act across; // without a step, between the edit and the undo
        QString watched;
        double undoneGainDb; // of `watched`
        double redoneGainDb;
        Check kept; // that `across` still holds
    };
    const Act nothing = [](ProjectModel&) {};
    // Takes the pair apart into "mix_c1" and "mix_c2"; the id "mix_c1-2" is gone from then on.
    const Act split = [](ProjectModel& m) { splitPair(m, "mix_c1-2"); };
    // The joined track keeps the id of the half named here, "mix_c1", and doesn't go back to
    // "mix_c1-2".
    const Act relink = [](ProjectModel& m) { relinkPair(m, "mix_c1"); };
    // One id is enough to name all three tracks of the file, since the names go to every channel
    // track that reads the same file.
    const Act takeNames = [](ProjectModel& m) { applyResolveInventory(m, namesFromResolve(), "mix_c3"); };
    // The count of 3 holds only after takeNames, which is why that runs as `before` in the order
    // that proposes roles: the roles come from the names it sets.
    const Act proposeRoles = [](ProjectModel& m) { EXPECT_EQ(proposeRolesFromNames(m), 3); };
    const Act import = [](ProjectModel& m) {
        m.commit(Change::append({track("sfx", "/media/sfx.wav", Role::Sfx, 0)}));
    };
    // The new track has the id of the removed one but another file. A step that found its track by
    // id alone would put the old file's gain on it, so both expected gains of this order are 0.
    const Act anotherFile = [](ProjectModel& m) {
        m.removeTrack("music");
        m.commit(Change::append({track("music", "/media/other/music.wav", Role::Music, 0)}));
    };
    // The edit sets -6 dB; a track left alone keeps the gain it has.
    const Order orders[] = {
        {"edit a split half, link the pair again", split, "mix_c1", relink, "mix_c1", -6, -6,
         [](const std::vector<Track>& t) {
             // The join ran after the edit, so the step knows "mix_c1" as a half. Restoring that
             // half would bring back its side and lose channel 1; the gain stays at -6 both ways
             // because the step no longer fits the track.
             EXPECT_EQ(byId(t, "mix_c1")->channelR, 1);
             EXPECT_FALSE(byId(t, "mix_c1")->side);
             EXPECT_FALSE(byId(t, "mix_c2"));
         }},
        {"edit a pair, split it", nothing, "mix_c1-2", split, "mix_c1", -6, -6,
         [](const std::vector<Track>& t) {
             // The edit was made on "mix_c1-2", which the split removed. Its -6 dB passed to the
             // halves, and neither undo nor redo finds a track to change.
             EXPECT_EQ(byId(t, "mix_c1")->side, PairSide::Left);
             EXPECT_EQ(byId(t, "mix_c2")->side, PairSide::Right);
         }},
        {"edit, propose roles from names", takeNames, "mix_c3", proposeRoles, "mix_c3", 0, -6,
         [](const std::vector<Track>& t) {
             // "DX 1" proposes dialogue and "MX pair" music; undoing the gain must leave both the
             // role and the note that it came from the name.
             EXPECT_EQ(byId(t, "mix_c3")->role, Role::Dialogue);
             EXPECT_EQ(byId(t, "mix_c3")->roleSource, RoleSource::Name);
             EXPECT_EQ(byId(t, "mix_c1-2")->role, Role::Music);
         }},
        {"edit, take names from Resolve", nothing, "mix_c3", takeNames, "mix_c3", 0, -6,
         [](const std::vector<Track>& t) {
             // "mix_c3" is the second track of its file, so it takes the second name and index 2,
             // not its channel number.
             EXPECT_EQ(byId(t, "mix_c3")->label, "DX 1");
             EXPECT_EQ(byId(t, "mix_c3")->resolveIndex, 2);
         }},
        {"edit, import", nothing, "music", import, "music", 0, -6,
         [](const std::vector<Track>& t) { EXPECT_TRUE(byId(t, "sfx")); }},
        {"edit, remove, import another file under the id", nothing, "music", anotherFile, "music", 0, 0,
         [](const std::vector<Track>& t) {
             EXPECT_EQ(byId(t, "music")->url, QUrl::fromLocalFile("/media/other/music.wav"));
         }},
    };
    for (const Order& o : orders) {
        SCOPED_TRACE(o.name);
        importFiles();
        o.before(*model_);
        louder(o.edited);
        o.across(*model_);
        // The state to come back to: undo must keep the number of tracks, and redo must end at
        // exactly these tracks, with every field equal.
        const std::vector<Track> across = model_->tracks();
        for (const bool redo : {false, true}) {
            SCOPED_TRACE(redo ? "redo" : "undo");
            // Undo has to come first, as redo has nothing to do until a step was taken back.
            redo ? model_->redo() : model_->undo();
            EXPECT_EQ(channelsPlayed(), (std::vector<int>{0, 1, 2, 3}));
            ASSERT_TRUE(find(o.watched));
            EXPECT_EQ(find(o.watched)->gainDb, redo ? o.redoneGainDb : o.undoneGainDb);
            o.kept(model_->tracks());
            EXPECT_EQ(model_->tracks().size(), across.size());
            // Undo and redo have to reach the session file too, and by the time the call returns,
            // as nothing here waits for a save.
            EXPECT_EQ(sessionTracks(), model_->tracks());
        }
        EXPECT_EQ(model_->tracks(), across);
    }
}

TEST_F(UndoAcross, AGestureThatSpansAJoinRecordsNoPairForTheJoinedTrack) {
    importFiles();
    splitPair(*model_, "mix_c1-2");
    // The join falls between beginEdit and endEdit, so the tracks before and after the gesture
    // differ in more than the edit: "mix_c1" changed from a half to a pair and "mix_c2" vanished.
    model_->beginEdit();
    louder("mix_c3");
    relinkPair(*model_, "mix_c1");
    model_->endEdit("grup");
    // One step with one track: only the gain of "mix_c3" is recorded. A record for "mix_c1" would
    // let the undo turn the joined track into a half again and lose channel 1.
    ASSERT_EQ(model_->undoHistory().undoStack().size(), 1u);
    ASSERT_EQ(model_->undoHistory().undoStack()[0].tracks.size(), 1u);
    EXPECT_EQ(model_->undoHistory().undoStack()[0].tracks[0].after.id, "mix_c3");
    model_->undo();
    EXPECT_EQ(channelsPlayed(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(find("mix_c3")->gainDb, 0);
}

} // namespace
} // namespace zuvo::app
