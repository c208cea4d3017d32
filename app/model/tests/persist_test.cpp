// Project documents: what is written, what decodes and what opening a
// document that is foreign, damaged or no regular file leaves.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>

#include <qcoro/qcorotask.h>

#include "base/app_version.h"
#include "model/files/role_library.h"
#include "model/files/session.h"
#include "model/render_results.h"
#include "model/tests/persist_fixture.h"
#include "model/undo_history.h"
#include "model/video_part.h"
#include "shell/core/file_ops.h"
#include "shell/core/text_format.h"

using namespace zuvo::app;

namespace {

// Holds each key that decode requires and none of the optional ones (video, resolve, roleMaps), so
// a case that erases one key or adds one tests that key alone. Each call parses a fresh value, so
// changes made by one case never reach the next. The decoding test reads back master.on, preview
// and previewStart 96000, so those values must change in both places.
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
    // The signature ties this track to the role map "sig1" merged below. Saving picks maps by the
    // signatures of the project's tracks: "sig1" goes into the file, while "other", which no track
    // carries, stays in the library only.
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
    // The negative offset shows that the sign survives the trip through the file.
    model_->videoPart().monitor().restore(VideoRef{file("v.mp4", "x"), -4800});
    RoleMap map{"sig1", "rec", 8, {{"Mic", Role::Dialogue}}, "2026-01-01T00:00:00Z"};
    RoleLibrary::merge({map, RoleMap{"other", "x", 2, {}, "2026-01-01T00:00:00Z"}});
    model_->setSelectedID(QString("b"));

    const QString path = dir_.filePath("proiect.zuvo");
    // Panel answers are queued before the call that takes them. The proposed name checked below is
    // made before this answer is given, so it does not come from the chosen path.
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
    // No alert answer is queued: the second model is empty, and the first one, reopened further
    // down, stands as it was saved, so neither has work to ask about.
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
    // This searches the raw text, so a track id or path containing these letters would fail it as
    // well.
    EXPECT_FALSE(bytes.contains("null"));
    const Json j = Json::parse(bytes.toStdString());
    EXPECT_EQ(j["format"], "zuvo.project/1");
    EXPECT_EQ(j["app"], kZuvoVersion);
    // Absent means the key itself is missing. The track has no signature and the model no video or
    // Resolve reference, so none of the three has anything to write.
    for (const char* absent : {"roleMaps", "resolve", "video"}) EXPECT_FALSE(j.contains(absent)) << absent;
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items()) keys.push_back(key);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // Compares positions in the written text itself, since the order of a parsed object can be the
    // parser's own. Both keys are known to be there from the checks above, so neither index is -1.
    EXPECT_LT(bytes.indexOf("\"app\""), bytes.indexOf("\"format\""));

    // A signature with no remembered map gives an empty list.
    Track s = track("s");
    // The counterpart of the absent key above: a track with a signature makes the list exist even
    // when the library has no map for it, so the document tells "no signatures" from "signatures
    // without maps".
    s.structSig = "nomatch";
    model_->commit(Change::replace({s}).quiet());
    EXPECT_EQ(model_->snapshot().roleMaps, std::vector<RoleMap>{});
    EXPECT_TRUE(model_->snapshot().encode().contains("\"roleMaps\": []"));
}

namespace {

// Lists `levels` deep within one another.
Json nestedLists(int levels) {
    // The innermost empty list is level one and each round wraps it once more: nestedLists(3)
    // gives [[[]]]. Anything below 2 gives a single empty list.
    Json v = Json::array();
    // Json::array states that v is to be wrapped. A plain brace list around one value may be taken
    // as a copy of it, which would leave the depth unchanged.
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
    // The document's own object counts as a level, so the two nesting cases sit on either side of
    // the limit: 63 lists make 64 levels and still decode, 64 lists make 65 and do not. Readable
    // cases must also leave the values and optional fields checked in the loop as they were.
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
        // Holds for the case with null keys too: null decodes to the same empty field as a key
        // left out.
        EXPECT_FALSE(doc.video || doc.resolve || doc.roleMaps) << c.name;
    }
    EXPECT_FALSE(ProjectFile::decode("{\"format\":").ok());
}

TEST_F(Persist, ForeignOrDamagedDocumentChangesNothing) {
    model_->commit(Change::replace({track("a")}).quiet());
    const ProjectFile before = model_->snapshot();
    Json j = documentJson();
    // One trailing space is enough to make the format foreign: the text is compared whole, without
    // trimming.
    j["format"] = "zuvo.project/1 ";
    for (const QByteArray& bytes : {bytesOf(j), QByteArray("not json"), QByteArray()}) {
        model_->apply(bytes, "sesiune");
        EXPECT_EQ(model_->snapshot(), before);
        EXPECT_FALSE(model_->notice());
        EXPECT_FALSE(model_->results().error());
    }
    EXPECT_EQ(log().count("format necunoscut în sesiune"), 3);
    // The setup commit is quiet and the refused documents are not applied, so nothing has written
    // a session. A setup commit that saved the session would break this check.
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
        // One byte over the limit is the smallest size refused; the limit itself is still allowed,
        // as the logged reason says.
        ASSERT_TRUE(f.resize(kMaxProjectBytes + 1)); // sparse: no disk space taken
    }
    const QString fifo = dir_.filePath("fifo.zuvo");
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so code
    // that opened it before checking its kind would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = dir_.filePath("device.zuvo");
    // The link's target never ends and reports no useful size, so the check has to look at what
    // the link leads to, not at the link or its length.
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
        // One answer is enough for each opening although the window holds an unsaved track: the
        // file is refused before the question about replacing that work is asked.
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
    // Has to stand before the damaged file is opened, as that one does log this text.
    EXPECT_FALSE(log().contains("format necunoscut"));
    // A file that reads but is no project says that instead.
    const QString damaged = file("damaged.zuvo", "{\"format\":");
    dialogs_.openAnswers.push_back(damaged);
    dialogs_.alertAnswers.push_back(0);
    model_->openProject();
    EXPECT_EQ(model_->snapshot(), before);
    EXPECT_EQ(dialogs_.alerts.back().informative, fillPrintf(L(K::openFailFormat, Lang::ro), {"damaged.zuvo"}));
    EXPECT_TRUE(log().contains("format necunoscut în " + damaged));
    // Alerts are not cleared between openings, so four refused paths and the damaged file make
    // five. A question about unsaved work would raise the count.
    EXPECT_EQ(dialogs_.alerts.size(), std::size(cases) + 1);
    // The session file at start is read the same way.
    QDir().mkpath(dir_.filePath("support"));
    // mkfifo creates no folders, so the support folder has to be there first. A read that waited
    // on the pipe would never return; an empty result is expected instead.
    ASSERT_EQ(::mkfifo(QFile::encodeName(session()).constData(), 0600), 0);
    EXPECT_FALSE(SessionFile::read());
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
    // Compares the whole record, so the numeric partner has to come back as it was as well as the
    // four odd texts.
    EXPECT_EQ(model_->tracks()[0].toJson(), odd);
    const QString saved = dir_.filePath("saved.zuvo");
    dialogs_.saveAnswers.push_back(SaveAnswer{saved});
    model_->saveProject();
    EXPECT_EQ(ProjectFile::decode(readAll(saved))->tracks.at(0).toJson(), odd);

    // The first model finishes its pending work before the session file is written by hand, so
    // that a late write of its own cannot replace it.
    QCoro::waitFor(model_->settled());
    other_ = newModel(true);
    QDir().mkpath(dir_.filePath("support"));
    writeFile(session(), bytesOf(j));
    other_->apply(*SessionFile::read(), "sesiune");
    ASSERT_EQ(other_->tracks().size(), 1u);
    Track louder = other_->tracks()[0];
    // A real edit makes the model write the session anew, so the texts compared below come from
    // its records and not from the bytes placed there by hand.
    louder.gainDb = 2;
    save(*other_, {louder});
    const Json written = ProjectFile::decode(readAll(session()))->tracks.at(0).toJson();
    for (const char* key : {"role", "clean", "side", "roleSource"}) EXPECT_EQ(written[key], odd[key]) << key;
}

TEST_F(Persist, SaveNameLosesDoubledExtensions) {
    // Extensions are dropped from the end, whatever their case, until one is left, and the first
    // keeps its spelling: "a.ZUVO.Zuvo" becomes "a.ZUVO", not "a.zuvo".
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
        // Three of the cases write "a.zuvo", so a file left behind would let a later case pass
        // without having written anything.
        QFile::remove(dir_.filePath(written));
    }
    // A cancelled panel is not a failed save, so it leaves no error.
    dialogs_.saveAnswers.push_back(std::nullopt);
    model_->saveProject();
    EXPECT_FALSE(model_->results().error());
}
