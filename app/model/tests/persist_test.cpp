// Project documents and the session file: what is written, what decodes,
// opening and restoring with lost working copies, failures of the writes and
// a writer killed at random moments.

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <qcoro/qcorotask.h>

#include "base/app_version.h"
#include "model/files/role_library.h"
#include "model/files/session.h"
#include "model/files/source_stamp.h"
#include "model/files/start_settle.h"
#include "model/files/temp_records.h"
#include "model/files/tests/scripted_dialogs.h"
#include "model/import_queue.h"
#include "model/project_model.h"
#include "model/render_results.h"
#include "model/tests/model_fixture.h"
#include "model/undo_history.h"
#include "model/video_part.h"
#include "shell/core/file_lock.h"
#include "shell/core/settings.h"
#include "shell/core/tests/faulty_file_ops.h"
#include "shell/core/tests/test_files.h"
#include "shell/core/text_format.h"

using namespace zuvo::app;

namespace {

// A second model, other_, opens or receives what the first one wrote.
class Persist : public ModelFixture {
protected:
    Persist() { setup_.engine = dir_.filePath("no-engine"); }
    void TearDown() override {
        if (other_) QCoro::waitFor(other_->settled());
        other_.reset();
        ModelFixture::TearDown();
    }
    // Sets the tracks of `m` in a change that saves the session and asks
    // for no render.
    static void save(ProjectModel& m, std::vector<Track> tracks) {
        Change change = Change::replace(std::move(tracks));
        change.render = false;
        m.commit(std::move(change));
    }

    // A track whose working file exists in the temporary folder.
    Track track(const QString& id, Role role = Role::Dialogue) {
        Track t;
        t.id = id;
        t.url = QUrl::fromLocalFile(file(id + ".wav", "RIFF"));
        t.role = role;
        return t;
    }
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        writeFile(path, bytes);
        return path;
    }
    QString session() { return dir_.filePath("support/session.zuvo"); }

    std::unique_ptr<ProjectModel> other_;
};

Json documentJson() {
    return Json::parse(R"({"format":"zuvo.project/1","app":"0.6.2","tracks":[],
        "master":{"on":true,"duck":true,"depth":-9,"balance":false,"target":-16,"ceiling":-1,
                  "attackMs":40,"holdMs":300,"releaseMs":700,"limiterOn":true,"balMusic":-12,"balSfx":-8},
        "preview":true,"previewStart":96000})");
}

QByteArray bytesOf(const Json& j) { return QByteArray::fromStdString(j.dump()); }

} // namespace

TEST_F(Persist, WrittenAndReopenedProjectEqualsTheOriginal) {
    Track a = track("a");
    a.structSig = "sig1";
    a.mapKey = "Mic";
    Track b = track("b", Role::Music);
    b.gainDb = -4.5;
    b.side = PairSide::Right;
    model_->commit(Change::replace({a, b}).quiet());
    MasterSettings master;
    master.on = true;
    master.targetLufs = -23;
    model_->commit(Change::toMaster(master));
    model_->setPreview(true);
    ResolveRef ref;
    ref.project = "Film";
    ref.timeline = "Cut 3";
    ref.startTimecode = "01:00:00:00";
    ref.frameRate = 25;
    ref.frames = 1500;
    ref.originFrame = 90000;
    ref.handoffID = "h1";
    ref.imported = std::vector<std::int64_t>{1, 2, 3, 4, 5, 6};
    model_->setResolveRef(ref);
    model_->videoPart().monitor().restore(VideoRef{file("v.mp4", "x"), -4800});
    RoleMap map{"sig1", "rec", 8, {{"Mic", Role::Dialogue}}, "2026-01-01T00:00:00Z"};
    RoleLibrary::merge({map, RoleMap{"other", "x", 2, {}, "2026-01-01T00:00:00Z"}});
    model_->setSelectedID(QString("b"));

    const QString path = dir_.filePath("proiect.zuvo");
    dialogs_.saveAnswers.push_back(SaveAnswer{path});
    model_->saveProject();
    ASSERT_EQ(dialogs_.saves.size(), 1u);
    EXPECT_EQ(dialogs_.saves[0].proposedName, "proiect.zuvo");
    EXPECT_EQ(dialogs_.saves[0].type, projectFileType());
    EXPECT_EQ(model_->notice(), (Notice{K::projectSaved, path}));
    EXPECT_TRUE(log().contains("salvat " + path + ": 2 piste"));

    const ProjectFile written = ProjectFile::decode(readAll(path)).value();
    EXPECT_EQ(written.roleMaps, std::vector<RoleMap>{map});

    other_ = newModel(false);
    dialogs_.openAnswers.push_back(path);
    other_->openProject();
    EXPECT_EQ(other_->tracks(), model_->tracks());
    EXPECT_EQ(other_->master(), model_->master());
    EXPECT_EQ(other_->preview(), true);
    EXPECT_EQ(other_->previewStart(), model_->previewStart());
    EXPECT_EQ(other_->resolveRef(), ref);
    EXPECT_EQ(other_->videoPart().monitor().ref(), model_->videoPart().monitor().ref());
    EXPECT_EQ(other_->snapshot(), model_->snapshot());
    EXPECT_EQ(other_->notice(), (Notice{K::projectOpened, path}));

    // Reopened into the same model: the selection stays, the undo history goes.
    dialogs_.openAnswers.push_back(path);
    model_->openProject();
    EXPECT_EQ(model_->selectedID(), QString("b"));
    EXPECT_FALSE(model_->undoHistory().canUndo());
    EXPECT_EQ(model_->snapshot(), other_->snapshot());
}

TEST_F(Persist, WrittenDocumentHasSortedKeysAndNoNulls) {
    model_->commit(Change::replace({track("a")}).quiet());
    const QByteArray bytes = model_->snapshot().encode();
    EXPECT_FALSE(bytes.contains("null"));
    const Json j = Json::parse(bytes.toStdString());
    EXPECT_EQ(j["format"], "zuvo.project/1");
    EXPECT_EQ(j["app"], kZuvoVersion);
    for (const char* absent : {"roleMaps", "resolve", "video"}) EXPECT_FALSE(j.contains(absent)) << absent;
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items()) keys.push_back(key);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_LT(bytes.indexOf("\"app\""), bytes.indexOf("\"format\""));

    // A signature with no remembered map gives an empty list.
    Track s = track("s");
    s.structSig = "nomatch";
    model_->commit(Change::replace({s}).quiet());
    EXPECT_EQ(model_->snapshot().roleMaps, std::vector<RoleMap>{});
    EXPECT_TRUE(model_->snapshot().encode().contains("\"roleMaps\": []"));
}

namespace {

// Lists `levels` deep within one another.
Json nestedLists(int levels) {
    Json v = Json::array();
    for (int i = 1; i < levels; ++i) v = Json::array({v});
    return v;
}

} // namespace

TEST_F(Persist, DocumentsDecodeAsSpecifiedOrNotAtAll) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        bool readable;
    };
    const std::vector<Case> cases = {
        {"as written", [](Json&) {}, true},
        {"optional keys null",
         [](Json& j) {
             j["video"] = nullptr;
             j["resolve"] = nullptr;
             j["roleMaps"] = nullptr;
         },
         true},
        {"unknown key",
         [](Json& j) {
             j["later"] = {1, 2};
         },
         true},
        // Nesting is proven before parsing, which costs memory by depth.
        {"lists within lists, 64 levels in all", [](Json& j) { j["later"] = nestedLists(63); }, true},
        {"lists within lists, 65 levels in all", [](Json& j) { j["later"] = nestedLists(64); }, false},
        {"the session's project file not a text", [](Json& j) { j["projectFile"] = 3; }, true},
        {"format differs in one character", [](Json& j) { j["format"] = "zuvo.project/2"; }, false},
        {"no app", [](Json& j) { j.erase("app"); }, false},
        {"app of another version", [](Json& j) { j["app"] = "9.9"; }, true},
        {"preview as a number", [](Json& j) { j["preview"] = 1; }, false},
        {"previewStart with a fraction", [](Json& j) { j["previewStart"] = 1.5; }, false},
        {"no master", [](Json& j) { j.erase("master"); }, false},
        {"video without offset",
         [](Json& j) {
             j["video"] = {{"path", "/v.mp4"}};
         },
         false},
        {"resolve without frames",
         [](Json& j) {
             j["resolve"] = {{"project", "p"}, {"timeline", "t"}, {"startTimecode", "0"}, {"frameRate", 24}};
         },
         false},
        {"role map without stem",
         [](Json& j) {
             j["roleMaps"] = Json::array(
                 {{{"signature", "s"}, {"channelCount", 2}, {"entries", Json::object()}, {"updated", "x"}}});
         },
         false},
        {"track without url",
         [](Json& j) {
             j["tracks"] = Json::array({{{"id", "a"}}});
         },
         false},
    };
    for (const Case& c : cases) {
        Json j = documentJson();
        c.change(j);
        if (!c.readable) {
            EXPECT_FALSE(ProjectFile::decode(bytesOf(j)).ok()) << c.name;
            continue;
        }
        const Decoded<ProjectFile> decoded = ProjectFile::decode(bytesOf(j));
        ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.error().message;
        const ProjectFile& doc = *decoded;
        EXPECT_TRUE(doc.master.on && doc.preview && doc.previewStart == 96000) << c.name;
        EXPECT_FALSE(doc.video || doc.resolve || doc.roleMaps) << c.name;
    }
    EXPECT_FALSE(ProjectFile::decode("{\"format\":").ok());
}

TEST_F(Persist, ForeignOrDamagedDocumentChangesNothing) {
    model_->commit(Change::replace({track("a")}).quiet());
    const ProjectFile before = model_->snapshot();
    Json j = documentJson();
    j["format"] = "zuvo.project/1 ";
    for (const QByteArray& bytes : {bytesOf(j), QByteArray("not json"), QByteArray()}) {
        model_->apply(bytes, "sesiune");
        EXPECT_EQ(model_->snapshot(), before);
        EXPECT_FALSE(model_->notice());
        EXPECT_FALSE(model_->results().error());
    }
    EXPECT_EQ(log().count("format necunoscut în sesiune"), 3);
    EXPECT_FALSE(QFile::exists(session()));
}

// What the open panel may hand over that is no project file: each is
// refused at once, unread, the editor is told and the open project stays.
TEST_F(Persist, OpeningWhatIsNoRegularFileOrTooLargeChangesNothing) {
    model_->commit(Change::replace({track("a")}).quiet());
    const ProjectFile before = model_->snapshot();
    const QString large = dir_.filePath("large.zuvo");
    {
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kMaxProjectBytes + 1)); // sparse: no disk space taken
    }
    const QString fifo = dir_.filePath("fifo.zuvo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = dir_.filePath("device.zuvo");
    ASSERT_TRUE(QFile::link("/dev/zero", device));
    const QString folder = dir_.filePath("folder.zuvo");
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        QString path;
        QString reason;
    };
    const Case cases[] = {
        {large, QString("prea mare (%1 octeți, cel mult %2)").arg(kMaxProjectBytes + 1).arg(kMaxProjectBytes)},
        {fifo, "nu este un fișier obișnuit"},
        {device, "nu este un fișier obișnuit"},
        {folder, "nu este un fișier obișnuit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        dialogs_.openAnswers.push_back(c.path);
        dialogs_.alertAnswers.push_back(0);
        model_->openProject();
        EXPECT_EQ(model_->snapshot(), before);
        EXPECT_FALSE(model_->notice());
        EXPECT_FALSE(model_->results().error());
        EXPECT_TRUE(log().contains("deschidere eșuată: citire " + c.path + ": " + c.reason)) << log().toStdString();
        ASSERT_FALSE(dialogs_.alerts.empty());
        EXPECT_EQ(dialogs_.alerts.back().message, L(K::openFailTitle, Lang::ro));
        EXPECT_EQ(dialogs_.alerts.back().informative, fillPrintf(L(K::openFailRead, Lang::ro), {fileName(c.path)}));
    }
    EXPECT_FALSE(log().contains("format necunoscut"));
    // A file that reads but is no project says that instead.
    const QString damaged = file("damaged.zuvo", "{\"format\":");
    dialogs_.openAnswers.push_back(damaged);
    dialogs_.alertAnswers.push_back(0);
    model_->openProject();
    EXPECT_EQ(model_->snapshot(), before);
    EXPECT_EQ(dialogs_.alerts.back().informative, fillPrintf(L(K::openFailFormat, Lang::ro), {"damaged.zuvo"}));
    EXPECT_TRUE(log().contains("format necunoscut în " + damaged));
    EXPECT_EQ(dialogs_.alerts.size(), std::size(cases) + 1);
    // The session file at start is read the same way.
    QDir().mkpath(dir_.filePath("support"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(session()).constData(), 0600), 0);
    EXPECT_FALSE(SessionFile::read());
}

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

// Texts that name no role, strength, side or role source open from a project
// and from the session as they did when the records held texts, and the next
// save writes them back unchanged.
TEST_F(Persist, TextsThatNameNoKindOpenAndAreSavedBack) {
    Json odd = track("a").toJson();
    odd["role"] = "voice";
    odd["clean"] = "medium";
    odd["partner"] = 1;
    odd["side"] = "l";
    odd["roleSource"] = "guess";
    Json j = documentJson();
    j["tracks"] = Json::array({odd});
    const QString path = file("odd.zuvo", bytesOf(j));

    dialogs_.openAnswers.push_back(path);
    model_->openProject();
    ASSERT_EQ(model_->tracks().size(), 1u);
    EXPECT_EQ(model_->notice(), (Notice{K::projectOpened, path}));
    EXPECT_EQ(model_->tracks()[0].toJson(), odd);
    const QString saved = dir_.filePath("saved.zuvo");
    dialogs_.saveAnswers.push_back(SaveAnswer{saved});
    model_->saveProject();
    EXPECT_EQ(ProjectFile::decode(readAll(saved))->tracks.at(0).toJson(), odd);

    QCoro::waitFor(model_->settled());
    other_ = newModel(true);
    QDir().mkpath(dir_.filePath("support"));
    writeFile(session(), bytesOf(j));
    other_->apply(*SessionFile::read(), "sesiune");
    ASSERT_EQ(other_->tracks().size(), 1u);
    Track louder = other_->tracks()[0];
    louder.gainDb = 2;
    save(*other_, {louder});
    const Json written = ProjectFile::decode(readAll(session()))->tracks.at(0).toJson();
    for (const char* key : {"role", "clean", "side", "roleSource"}) EXPECT_EQ(written[key], odd[key]) << key;
}

TEST_F(Persist, SaveNameLosesDoubledExtensions) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"a.zuvo", "a.zuvo"},
        {"a.zuvo.zuvo", "a.zuvo"},
        {"a.ZUVO.Zuvo", "a.ZUVO"},
        {"a.zuvo.zuvo.zuvo", "a.zuvo"},
    };
    for (const auto& [chosen, written] : cases) {
        dialogs_.saveAnswers.push_back(SaveAnswer{dir_.filePath(chosen)});
        model_->saveProject();
        EXPECT_TRUE(QFile::exists(dir_.filePath(written))) << chosen.toStdString();
        EXPECT_EQ(model_->notice(), (Notice{K::projectSaved, dir_.filePath(written)}));
        QFile::remove(dir_.filePath(written));
    }
    dialogs_.saveAnswers.push_back(std::nullopt);
    model_->saveProject();
    EXPECT_FALSE(model_->results().error());
}

TEST_F(Persist, FailedProjectSaveSetsTheErrorAndKeepsTheOldFile) {
    const QString path = file("old.zuvo", "old project");
    FaultyFileOps ops;
    ops.failKind = "replace";
    model_->setFileOps(&ops);
    dialogs_.saveAnswers.push_back(SaveAnswer{path});
    model_->saveProject();
    EXPECT_EQ(model_->results().error(), ErrorToken(ErrorCode::Save));
    EXPECT_FALSE(model_->results().renderBlocked()) << "a failed save says nothing about the mix";
    EXPECT_TRUE(log().contains("salvare EȘUATĂ: injected failure: replace"));
    EXPECT_EQ(readAll(path), "old project");
}

// A kill at any step of Save Project over an existing project, beside
// files of the editor's (one named as a temporary, other JSON, a link): the
// next start leaves the project whole, old or new, and removes only the
// temporary the save recorded, also on a file system that makes no files
// without a name and keeps no birth times.
TEST_F(Persist, AProjectSaveKilledAtAnyStepLeavesNothingBesideTheProjectAfterTheNextStart) {
    const QString projects = dir_.filePath("projects");
    const QString project = projects + "/film.zuvo";
    writeFile(projects + "/.film.zuvo.zuvo-tmp-0a1b2c", "the editor's, named as a temporary");
    writeFile(projects + "/notes.json", "{}");
    QFile::link(project, projects + "/link.zuvo");
    save(*model_, {track("a")});
    for (const bool plain : {false, true}) {
        const std::string fileSystem = plain ? "no nameless files, no birth times: " : "";
        if (plain) viewIdentitiesAs([](FileIdentity& id) { id.birthNs = 0; });
        const auto saveWith = [&](FaultyFileOps& ops) {
            writeFile(project, "old project");
            ops.namelessFiles = !plain;
            model_->setFileOps(&ops);
            dialogs_.saveAnswers.push_back(SaveAnswer{project});
            model_->saveProject();
            model_->setFileOps(nullptr);
        };
        FaultyFileOps counting;
        saveWith(counting);
        ASSERT_TRUE(ProjectFile::decode(readAll(project)).ok());
        const Tree theirs = [&] {
            Tree t = treeOf(projects);
            t.erase("film.zuvo");
            return t;
        }();
        for (int k = 0; k < counting.calls(); ++k) {
            const std::string where = fileSystem + "killed at " + counting.log[k].toStdString();
            FaultyFileOps dying;
            dying.deadFrom = k;
            saveWith(dying);
            FileLock owner(dir_.filePath("support/owner.lock"));
            ASSERT_EQ(owner.takeExclusive(), FileLock::State::held);
            (void)settleAtStart(owner, dir_.filePath("support"), dir_.filePath("work"),
                                Settings(dir_.filePath("config/ZUVO.json")));

            Tree after = treeOf(projects);
            const QByteArray saved = after["film.zuvo"];
            EXPECT_TRUE(saved == "old project" || ProjectFile::decode(saved).ok()) << where;
            after.erase("film.zuvo");
            EXPECT_EQ(after, theirs) << where;
            EXPECT_TRUE(entries(TempRecords::dirIn(dir_.filePath("support"))).isEmpty()) << where;
        }
        viewIdentitiesAs({});
    }
}

// The support folder cannot take the record of Save Project's temporary (a
// file stands where the records go, as on a full or read-only disk): the
// project is saved all the same, and the log says its temporary is not
// recorded.
TEST_F(Persist, AProjectSaveWhoseTemporaryCannotBeRecordedStillSaves) {
    save(*model_, {track("a")});
    writeFile(TempRecords::dirIn(dir_.filePath("support")), "in the records' place");
    const QString project = dir_.filePath("projects/film.zuvo");
    QDir().mkpath(dir_.filePath("projects"));
    dialogs_.saveAnswers.push_back(SaveAnswer{project});
    ASSERT_TRUE(model_->saveProject());
    EXPECT_TRUE(ProjectFile::decode(readAll(project)).ok());
    EXPECT_EQ(entries(dir_.filePath("projects")), QStringList{"film.zuvo"});
    EXPECT_TRUE(log().contains("temporarul " + dir_.filePath("projects/.film.zuvo.zuvo-tmp-"))) << log().toStdString();
    EXPECT_TRUE(log().contains(" nu este înregistrat (")) << log().toStdString();
}

TEST_F(Persist, SessionWriteFailureIsLoggedAndShownOnce) {
    save(*model_, {track("a")});
    const QByteArray good = readAll(session());
    FaultyFileOps ops;
    ops.failKind = "writeNew";
    model_->setFileOps(&ops);
    save(*model_, {track("b")});
    EXPECT_EQ(model_->notice(), (Notice{K::errSave, session()}));
    model_->setNotice(std::nullopt);
    save(*model_, {track("b")});
    EXPECT_FALSE(model_->notice());
    EXPECT_EQ(log().count("EROARE: sesiunea nu a putut fi salvată"), 1);
    EXPECT_EQ(readAll(session()), good);

    ops.failKind.clear();
    save(*model_, {track("b")});
    EXPECT_TRUE(log().contains("sesiunea se salvează din nou"));
    EXPECT_EQ(ProjectFile::decode(readAll(session()))->tracks[0].id, "b");
}

TEST_F(Persist, EveryValueOfADragIsWrittenAndItsEndGoesToTheDisk) {
    model_->commit(Change::replace({track("a")}).quiet());
    FaultyFileOps ops;
    model_->setFileOps(&ops);
    MasterSettings m = model_->master();
    model_->beginEdit();
    for (int depth : {-3, -4, -5}) {
        m.depthDb = depth;
        model_->commit(Change::toMaster(m));
        EXPECT_EQ(ProjectFile::decode(readAll(session()))->master.depthDb, depth) << "a crash loses no value";
    }
    EXPECT_EQ(ops.diskFlushes, 0) << "no value of the drag waits for the disk";
    model_->endEdit("master");
    EXPECT_EQ(ops.diskFlushes, 2) << "the end of the drag: the file and its folder";
    EXPECT_EQ(ProjectFile::decode(readAll(session()))->master.depthDb, -5);
    m.depthDb = -6;
    model_->commit(Change::toMaster(m));
    EXPECT_EQ(ops.diskFlushes, 4) << "a change outside a drag goes to the disk at once";
    model_->beginEdit();
    model_->endEdit("nothing");
    EXPECT_EQ(ops.diskFlushes, 4) << "an empty group writes nothing more";
}

TEST_F(Persist, UnreadableSessionIsKeptAsideBeforeTheFirstWrite) {
    QDir().mkpath(dir_.filePath("support"));
    writeFile(session(), "{\"format\":\"zuvo.project/1\", broken");
    const QDateTime modified = QFileInfo(session()).lastModified();
    model_->apply(*SessionFile::read(), "sesiune");
    save(*model_, {track("a")});
    const QString aside = dir_.filePath("support/" + SessionFile::asideName(modified));
    EXPECT_EQ(readAll(aside), "{\"format\":\"zuvo.project/1\", broken");
    EXPECT_EQ(ProjectFile::decode(readAll(session()))->tracks.size(), 1u);
    EXPECT_TRUE(log().contains("păstrată ca " + aside));
}

TEST_F(Persist, ModelWithoutPersistenceNeverWritesTheSession) {
    other_ = newModel(false);
    save(*other_, {track("a")});
    ProjectFile doc;
    doc.tracks = {track("b")};
    other_->apply(doc.encode(), "x");
    EXPECT_FALSE(QFile::exists(session()));
}

TEST_F(Persist, KilledWriterLeavesWholeFiles) {
    const QString project = dir_.filePath("kill/p.zuvo");
    QDir().mkpath(dir_.filePath("kill"));
    for (int round = 0; round < 20; ++round) {
        QProcess writer;
        writer.start(PERSIST_WRITER, {project});
        ASSERT_TRUE(writer.waitForReadyRead(10000)) << "round " << round;
        QThread::msleep(QRandomGenerator::global()->bounded(1, 40));
        ::kill(pid_t(writer.processId()), SIGKILL);
        writer.waitForFinished(5000);
        for (const QString& path : {project, session()}) {
            const QByteArray bytes = readAll(path);
            const Decoded<ProjectFile> doc = ProjectFile::decode(bytes);
            EXPECT_TRUE(doc.ok()) << path.toStdString() << " round " << round << ": "
                                  << (doc ? std::string() : doc.error().message);
        }
    }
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
