// Opening a project and restoring the session: unsaved tracks, the project
// file the session came from, lost working copies and their sources, missing
// video and the role maps a project brings.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <qcoro/qcorotask.h>

#include "model/files/role_library.h"
#include "model/files/session.h"
#include "model/files/source_stamp.h"
#include "model/import_queue.h"
#include "model/tests/persist_fixture.h"
#include "model/video_part.h"
#include "shell/core/text_format.h"

using namespace zuvo::app;

// Opening a project asks first when the window holds tracks not saved in a
// project file, as they stand: save them (then open), replace them or
// cancel. Nothing is asked of an empty project, of one as it was saved or
// opened, or of the session restored at a start.
TEST_F(Persist, OpeningAsksBeforeItReplacesUnsavedTracks) {
    ProjectFile other;
    other.tracks = {track("other")};
    const QString otherFile = file("other.zuvo", other.encode());
    const auto open = [&](std::optional<int> answer, std::optional<SaveAnswer> save = std::nullopt) {
        dialogs_.alerts.clear();
        dialogs_.openAnswers.push_back(otherFile);
        if (answer) dialogs_.alertAnswers.push_back(*answer);
        if (answer == 0) dialogs_.saveAnswers.push_back(save);
        model_->openProject();
    };
    const auto ids = [&] {
        QStringList list;
        for (const Track& t : model_->tracks()) list << t.id;
        return list;
    };

    // A restored session never asks, and is never saved as a project.
    ProjectFile session;
    session.tracks = {track("s1"), track("s2")};
    model_->apply(session.encode(), SessionFile::label());
    ASSERT_EQ(ids(), (QStringList{"s1", "s2"}));
    EXPECT_TRUE(dialogs_.alerts.empty());
    EXPECT_TRUE(model_->holdsUnsavedWork());

    open(2); // cancel
    ASSERT_EQ(dialogs_.alerts.size(), 1u);
    const Alert& asked = dialogs_.alerts[0];
    EXPECT_EQ(asked.message, L(K::openUnsavedTitle, Lang::ro));
    EXPECT_EQ(asked.informative, fillPrintf(L(K::openUnsavedBody, Lang::ro), {"other.zuvo"}));
    EXPECT_EQ(asked.buttons,
              (QStringList{L(K::saveProject, Lang::ro), L(K::openReplace, Lang::ro), L(K::cancel, Lang::ro)}));
    EXPECT_EQ(ids(), (QStringList{"s1", "s2"}));
    EXPECT_TRUE(log().contains("deschidere anulată de utilizator"));
    open(-1); // the alert closed without an answer
    EXPECT_EQ(ids(), (QStringList{"s1", "s2"}));

    open(0, std::nullopt); // save, but the save panel is cancelled: nothing opens
    EXPECT_EQ(ids(), (QStringList{"s1", "s2"}));

    const QString kept = dir_.filePath("kept.zuvo");
    open(0, SaveAnswer{kept}); // saved, then opened
    EXPECT_EQ(ids(), QStringList{"other"});
    ASSERT_TRUE(QFile::exists(kept));
    EXPECT_EQ(ProjectFile::decode(readAll(kept))->tracks, session.tracks);

    open(std::nullopt); // as opened: nothing to ask
    EXPECT_TRUE(dialogs_.alerts.empty());
    EXPECT_EQ(ids(), QStringList{"other"});

    Track louder = model_->tracks()[0];
    louder.gainDb = 3;
    model_->commit(Change::edit(louder));
    open(1); // changed since it was opened: replaced on the editor's word
    EXPECT_EQ(dialogs_.alerts.size(), 1u);
    EXPECT_EQ(model_->tracks()[0].gainDb, 0);
    EXPECT_TRUE(log().contains("proiectul din fereastră înlocuit fără salvare"));

    MasterSettings master = model_->master();
    master.targetLufs = -20;
    model_->commit(Change::toMaster(master));
    open(1); // the master is the editor's work too
    EXPECT_EQ(dialogs_.alerts.size(), 1u);

    model_->commit(Change::replace({}));
    open(std::nullopt); // nothing to lose
    EXPECT_TRUE(dialogs_.alerts.empty());
    EXPECT_EQ(ids(), QStringList{"other"});

    Track saved = model_->tracks()[0];
    saved.gainDb = -6;
    model_->commit(Change::edit(saved));
    dialogs_.saveAnswers.push_back(SaveAnswer{dir_.filePath("saved.zuvo")});
    ASSERT_TRUE(model_->saveProject());
    EXPECT_FALSE(model_->holdsUnsavedWork()) << "saved as it stands";
}

// The session names the project file it was last saved to or opened from:
// after a restart, and within the run alike, Open project asks only when the
// window's work differs from that file's as it is now (or it no longer
// reads), and a window holding only a reference video or a Resolve
// reference holds work too.
TEST_F(Persist, ARestartKnowsTheProjectFileTheSessionCameFrom) {
    QCoro::waitFor(model_->settled());
    model_.reset();
    const auto restart = [&] {
        if (other_) QCoro::waitFor(other_->settled());
        other_ = newModel(true);
        if (const auto bytes = SessionFile::read()) other_->apply(*bytes, SessionFile::label());
    };
    const QString project = dir_.filePath("Interviu.zuvo");
    restart();
    save(*other_, {track("a"), track("b")});
    dialogs_.saveAnswers.push_back(SaveAnswer{project});
    ASSERT_TRUE(other_->saveProject());
    EXPECT_EQ(ProjectFile::decode(readAll(session()))->projectFile, project);
    EXPECT_FALSE(ProjectFile::decode(readAll(project))->projectFile) << "a project file names no file";

    restart();
    EXPECT_EQ(other_->tracks().size(), 2u);
    EXPECT_FALSE(other_->holdsUnsavedWork()) << "as saved";
    EXPECT_TRUE(log().contains("sesiunea vine din " + project + "; neschimbată"));
    ProjectFile next;
    next.tracks = {track("n")};
    const QString nextFile = file("next.zuvo", next.encode());
    dialogs_.alerts.clear();
    dialogs_.openAnswers.push_back(nextFile);
    other_->openProject();
    EXPECT_TRUE(dialogs_.alerts.empty()) << "nothing to lose";
    EXPECT_EQ(ProjectFile::decode(readAll(session()))->projectFile, nextFile) << "opened from there now";

    struct Case {
        const char* name;
        std::function<void()> change; // after the session was saved as `project`
        bool unsaved;
    };
    const Case cases[] = {
        {"unchanged", [] {}, false},
        {"a track edited", [&] { save(*other_, {track("a")}); }, true},
        {"the file changed by another program",
         [&] {
             ProjectFile other;
             other.tracks = {track("x")};
             writeFile(project, other.encode());
         },
         true},
        {"the file gone", [&] { QFile::remove(project); }, true},
        {"a video only",
         [&] {
             other_->videoPart().monitor().restore(VideoRef{file("v.mp4", "x"), 0});
             save(*other_, {}); // the reference is saved with the change
         },
         true},
        {"a Resolve reference only",
         [&] {
             ResolveRef ref;
             ref.project = "Film";
             ref.timeline = "Cut";
             other_->setResolveRef(ref);
             save(*other_, {});
         },
         true},
        {"nothing at all", [&] { save(*other_, {}); }, false},
    };
    for (const bool restarted : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (restarted ? ", after a restart" : ", in the same run"));
            restart();
            save(*other_, {track("a"), track("b")});
            dialogs_.saveAnswers.push_back(SaveAnswer{project});
            ASSERT_TRUE(other_->saveProject());
            c.change();
            if (restarted) restart();
            EXPECT_EQ(other_->holdsUnsavedWork(), c.unsaved);
            dialogs_.alerts.clear();
            dialogs_.openAnswers.push_back(nextFile);
            dialogs_.alertAnswers.push_back(2); // cancel
            other_->openProject();
            EXPECT_EQ(dialogs_.alerts.size(), c.unsaved ? 1u : 0u);
            dialogs_.alertAnswers.clear();
            other_->videoPart().monitor().clear(false);
            other_->setResolveRef(std::nullopt);
            save(*other_, {});
        }
}

TEST_F(Persist, LostWorkingCopiesAreQueuedOrKeptAndReported) {
    const QString original = file("orig.aif", "FORM");
    const auto stamp = sourceStamp(original);
    ASSERT_TRUE(stamp);
    std::vector<Track> five;
    for (const char* id : {"t1", "t2", "t3", "t4", "t5"}) five.push_back(track(id));
    five[2].source = QUrl::fromLocalFile(original);
    five[2].sourceStamp = stamp;
    five[2].url = QUrl::fromLocalFile(dir_.filePath("gone3.wav"));
    five[4].source = QUrl::fromLocalFile(file("changed.aif", "FORM"));
    five[4].sourceStamp = "999-1";
    five[4].url = QUrl::fromLocalFile(dir_.filePath("gone5.wav"));
    five[4].gainDb = -7;
    ProjectFile doc;
    doc.tracks = five;

    // The session at start and a project file opened alike.
    for (const QString& label : {QString("sesiune"), dir_.filePath("p.zuvo")}) {
        SCOPED_TRACE(label.toStdString());
        model_->apply(doc.encode(), label);
        // The lost one stays where it was, with its settings.
        QStringList ids;
        for (const Track& t : model_->tracks()) ids << t.id;
        EXPECT_EQ(ids, (QStringList{"t1", "t2", "t4", "t5"}));
        EXPECT_EQ(model_->tracks().back(), five[4]);
        // The rebuild has started: its group left the queue for regenCurrent.
        ASSERT_EQ(model_->imports().regenQueue().size() + model_->imports().regenCurrent().size(), 1u);
        EXPECT_EQ((model_->imports().regenQueue().empty() ? model_->imports().regenCurrent()
                                                          : model_->imports().regenQueue())[0]
                      .id,
                  "t3");
        EXPECT_EQ(model_->imports().restoreOrder(), (QStringList{"t1", "t2", "t3", "t4", "t5"}));
        EXPECT_EQ(model_->notice(), (Notice{K::filesMissing, "gone5.wav"}));
        EXPECT_TRUE(log().contains("încărcat din " + label + ": 4 piste, 1 lipsă; stil=off"));

        // The session lists every track in document order, the one being
        // rebuilt and the lost one too.
        EXPECT_EQ(ProjectFile::decode(readAll(session()))->tracks, five);
    }
    EXPECT_EQ(log().count("1 copii convertite lipsesc; se regenerează din originale: orig"), 2);
    // The editor can still remove it.
    model_->removeTrack("t5");
    EXPECT_EQ(ProjectFile::decode(readAll(session()))->tracks.size(), 4u);
}

TEST_F(Persist, SplitRegenerable) {
    const QString src = file("src.aif", "FORM");
    const auto stamp = *sourceStamp(src);
    struct Case {
        const char* name;
        std::optional<QString> source;
        std::optional<QString> stamp;
        bool regen;
    };
    const std::vector<Case> cases = {
        {"no source", std::nullopt, std::nullopt, false},
        {"source gone", dir_.filePath("none.aif"), std::nullopt, false},
        {"source without stamp", src, std::nullopt, true},
        {"unchanged source", src, stamp, true},
        {"changed size", src, "5-" + stamp.section('-', 1), false},
        {"changed time", src, stamp.section('-', 0, 0) + "-1", false},
    };
    for (const Case& c : cases) {
        Track t = track("x");
        if (c.source) t.source = QUrl::fromLocalFile(*c.source);
        t.sourceStamp = c.stamp;
        const auto split = splitRegenerable({t});
        EXPECT_EQ(split.regen.size(), c.regen ? 1u : 0u) << c.name;
        EXPECT_EQ(split.missing.size(), c.regen ? 0u : 1u) << c.name;
    }
}

TEST_F(Persist, SourceStampIsSizeAndWholeSeconds) {
    const QString path = file("twelve.wav", "123456789012");
    const qint64 seconds = QFileInfo(path).lastModified().toSecsSinceEpoch();
    EXPECT_EQ(sourceStamp(path), "12-" + QString::number(seconds));
    EXPECT_FALSE(sourceStamp(dir_.filePath("missing.wav")));
}

TEST_F(Persist, RestoringTheSessionSetsNoNoticeButAMissingVideoDoes) {
    ProjectFile doc;
    doc.tracks = {track("a")};
    model_->apply(doc.encode(), "sesiune");
    EXPECT_FALSE(model_->notice());
    doc.video = VideoRef{dir_.filePath("gone.mov"), 0};
    model_->apply(doc.encode(), dir_.filePath("p.zuvo"));
    EXPECT_EQ(model_->notice(), (Notice{K::videoMissingNotice, "gone.mov"}));
    EXPECT_EQ(model_->videoPart().monitor().ref(), doc.video);
    // Its notice goes with the missing video.
    model_->videoPart().monitor().clear(true);
    EXPECT_FALSE(model_->notice());
}

TEST_F(Persist, OpenedRoleMapsMergeIntoTheLibraryByTimeOfChange) {
    const RoleMap a{"a", "rec", 2, {{"#1", Role::Dialogue}}, "2026-01-02T00:00:00Z"};
    const RoleMap b{"b", "rec", 4, {{"#1", Role::Music}}, "2026-01-02T00:00:00Z"};
    RoleLibrary::merge({a, b});
    RoleMap older = a;
    older.entries.insert_or_assign("#1", Role::Sfx);
    older.updated = "2026-01-01T00:00:00Z";
    RoleMap newer = b;
    newer.entries.insert_or_assign("#1", Role::Sfx);
    newer.updated = "2026-01-03T00:00:00Z";
    const RoleMap c{"c", "other", 8, {}, "2026-01-01T00:00:00Z"};
    ProjectFile doc;
    doc.roleMaps = std::vector<RoleMap>{older, newer, c};
    model_->apply(doc.encode(), "sesiune");
    EXPECT_EQ(RoleLibrary::all(), (std::vector<RoleMap>{a, newer, c}));

    // Nothing new: the file is not written again.
    const QDateTime written = QFileInfo(RoleLibrary::path()).lastModified();
    QThread::msleep(20);
    model_->apply(doc.encode(), "sesiune");
    EXPECT_EQ(QFileInfo(RoleLibrary::path()).lastModified(), written);
}
