// Values that come in from files, checked where they enter so that one track
// never stops the renders of the whole project: out-of-range values of an
// opened project and ids made from long file names, against the engine built
// in this tree.
#include <gtest/gtest.h>

#include <cmath>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "media/playback/tests/wav_header.h"
#include "model/files/session.h"
#include "model/import_queue.h"
#include "model/project_import.h"
#include "model/project_model.h"
#include "model/records/project_file.h"
#include "model/render_results.h"
#include "model/tests/model_fixture.h"
#include "shell/core/log.h"
#include "shell/core/tests/test_files.h"

using namespace zuvo::app;

namespace {

class Opening : public ModelFixture {
protected:
    Opening() { setup_.fixtures = true; }
    void TearDown() override {
        if (model_) waitIdle();
        ModelFixture::TearDown();
    }
    void waitIdle() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return model_->imports().idle(); }, 60000));
        QCoreApplication::processEvents();
    }
    // The imports and the renders they asked for have ended, without error.
    void renderedWell() {
        waitIdle();
        settle();
        EXPECT_EQ(model_->results().error(), std::nullopt);
        ASSERT_TRUE(model_->currentReport());
        EXPECT_EQ(model_->currentReport()->tracks.size(), model_->tracks().size());
    }
    QByteArray document(const std::vector<Json>& tracks) const {
        ProjectFile doc;
        Json j = doc.toJson();
        j["tracks"] = Json::array();
        for (const Json& t : tracks) j["tracks"].push_back(t);
        return QByteArray::fromStdString(j.dump());
    }
    // A copy of the engine's one-second effects fixture under `name`.
    QString copyOfSfx(const QString& name) {
        const QString to = path("media/" + name);
        QDir().mkpath(path("media"));
        EXPECT_TRUE(QFile::copy(fixtures_ + "/sfx_48k_mono_pcm16.wav", to)) << name.toStdString();
        return to;
    }
    // A three-channel float WAV of a tenth of a second.
    QString threeChannels(const QString& name) {
        const QString to = path("media/" + name);
        QDir().mkpath(path("media"));
        QByteArray data(4800 * 3 * 4, '\0');
        for (int i = 0; i < 4800 * 3; ++i) qToLittleEndian(float(0.1 * std::sin(i * 0.01)), data.data() + i * 4);
        writeFile(to, wavHeader(WavSamples::Float, 3, 48000, 32, quint32(data.size())) + data);
        return to;
    }
};

} // namespace

// A project whose tracks hold values the engine refuses: the values are
// refused where they enter, the editor is told which track and which field,
// and every track opens and renders. A role or strength this version does
// not know stays in the file and renders as dialogue and gentle clean-up.
TEST_F(Opening, OutOfRangeValuesAreRefusedAndEveryTrackOpensAndRenders) {
    std::vector<Track> tracks = fixtureTracks(fixtures_);
    tracks[0].trimStart = -100;
    tracks[0].trimLen = -5;
    tracks[1].channel = -1;
    tracks[1].channelR = 1;
    tracks[2].role = OrText<Role>::read("voice");
    tracks[2].clean = OrText<CleanMode>::read("medium");
    tracks[2].chain = true;
    std::vector<Json> json;
    for (const Track& t : tracks) json.push_back(t.toJson());
    const QString file = path("bad.zuvo");
    writeFile(file, document(json));

    dialogs_.openAnswers.push_back(file);
    model_->openProject();
    ASSERT_EQ(model_->tracks().size(), 3u);
    EXPECT_EQ(model_->notice(), (Notice{K::projectOpened, file}));
    EXPECT_EQ(model_->issue(), (Notice{K::valuesRefused, "dialog_44k1_mono_pcm24: trimStart -100, trimLen -5; "
                                                         "music_96k_stereo_f32: channel -1, channelR 1"}));
    EXPECT_FALSE(model_->tracks()[0].trimStart);
    EXPECT_FALSE(model_->tracks()[0].trimLen);
    EXPECT_FALSE(model_->tracks()[1].channel);
    EXPECT_EQ(model_->tracks()[2].role.text(), "voice");
    EXPECT_TRUE(log().contains("valori refuzate în " + file + ": dialog_44k1_mono_pcm24: trimStart -100"));

    ASSERT_NO_FATAL_FAILURE(renderedWell());
    const auto report = *model_->currentReport();
    EXPECT_TRUE(report.tracks[2].chain) << "the unknown role's track is processed as dialogue";

    // The session keeps the unknown texts and no longer holds the refused values.
    const Json saved = ProjectFile::decode(*SessionFile::read())->toJson();
    EXPECT_EQ(saved["tracks"][2]["role"], "voice");
    EXPECT_EQ(saved["tracks"][2]["clean"], "medium");
    EXPECT_FALSE(saved["tracks"][0].contains("trimStart"));
    EXPECT_FALSE(saved["tracks"][1].contains("channelR"));
}

// Clearing leaves no word of the project it cleared: the notice that names
// it or tells what became of its tracks goes (another stays), and the
// session no longer names its file.
TEST_F(Opening, ClearingForgetsTheProjectItCleared) {
    ProjectFile doc;
    doc.tracks = fixtureTracks(fixtures_);
    const QString file = path("Interviu.zuvo");
    writeFile(file, doc.encode());
    dialogs_.openAnswers.push_back(file);
    model_->openProject();
    ASSERT_EQ(model_->notice(), (Notice{K::projectOpened, file}));
    ASSERT_EQ(ProjectFile::decode(*SessionFile::read())->projectFile, file);
    model_->clearProject();
    EXPECT_EQ(model_->notice(), std::nullopt);
    EXPECT_EQ(ProjectFile::decode(*SessionFile::read())->projectFile, std::nullopt);

    // What an import, an extraction or an edit did to the tracks goes with
    // them; a file written elsewhere or a refusal stays true.
    const struct {
        Notice notice;
        bool stays;
    } cases[] = {
        {{K::importDone, "interview.aif"}, false},
        {{K::importChannels, "scene12_take3.wav · 6 · 2 × L+R"}, false},
        {{K::videoExtractDone, "cut_v3.mov"}, false},
        {{K::resolveEditDone, "6 tracks"}, false},
        {{K::rolesProposed, "3"}, false},
        {{K::exportDone, path("mix.wav")}, true},
        {{K::diagSaved, path("diag.zip")}, true},
        {{K::importCancelled, "ambience.aiff"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(L(c.notice.key, Lang::en).toStdString());
        model_->commit(Change::replace(fixtureTracks(fixtures_)));
        model_->setNotice(c.notice);
        model_->clearProject();
        EXPECT_EQ(model_->notice(), c.stays ? std::optional(c.notice) : std::nullopt);
    }
}

// A legal file name of up to 255 bytes gives an id whose engine files fit a
// file name; ids stay unique and the name shown is the whole file name.
TEST_F(Opening, LongFileNamesGiveBoundedUniqueIdsAndRender) {
    const QString ascii = QString(251, 'a') + ".wav";
    const QString letters = QString(125, QChar(0x0219)) + "x.wav"; // 255 bytes
    struct Case {
        const char* name;
        std::function<void()> add;
        QStringList shown; // the short names of the project's tracks, in order
    };
    const Case cases[] = {
        {"255 ASCII bytes",
         [&] { importFiles(*model_, {QUrl::fromLocalFile(copyOfSfx(ascii))}); },
         {QString(251, 'a')}},
        {"255 bytes of two-byte letters",
         [&] { importFiles(*model_, {QUrl::fromLocalFile(copyOfSfx(letters))}); },
         {QString(251, 'a'), QString(125, QChar(0x0219)) + "x"}},
        {"the same file again",
         [&] {
             importFiles(*model_, {QUrl::fromLocalFile(path("media/" + ascii))});
             waitIdle();
             importFiles(*model_, {QUrl::fromLocalFile(path("media/" + ascii))});
         },
         {QString(251, 'a'), QString(125, QChar(0x0219)) + "x", QString(251, 'a'), QString(251, 'a')}},
        {"channels of a long name",
         [&] { importFiles(*model_, {QUrl::fromLocalFile(threeChannels(QString(250, 'c') + ".wav"))}); },
         {QString(251, 'a'), QString(125, QChar(0x0219)) + "x", QString(251, 'a'), QString(251, 'a'), "Channel 1",
          "Channel 2", "Channel 3"}},
        {"an AIFF, read through a working copy",
         [&] {
             const QString aiff = path("media/" + QString(250, 'd') + ".aiff");
             QProcess sox;
             sox.start("sox", {fixtures_ + "/sfx_48k_mono_pcm16.wav", aiff});
             ASSERT_TRUE(sox.waitForFinished(60000) && sox.exitCode() == 0);
             importFiles(*model_, {QUrl::fromLocalFile(aiff)});
         },
         {QString(251, 'a'), QString(125, QChar(0x0219)) + "x", QString(251, 'a'), QString(251, 'a'), "Channel 1",
          "Channel 2", "Channel 3", QString(250, 'd')}},
    };
    for (const Case& c : cases) {
        c.add();
        ASSERT_NO_FATAL_FAILURE(renderedWell()) << c.name;
        QStringList shown;
        QSet<QString> ids;
        for (const Track& t : model_->tracks()) {
            shown << t.trackName(Lang::en);
            EXPECT_LE(t.id.toUtf8().size(), kMaxTrackIdBytes) << c.name;
            ids.insert(t.id);
        }
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_EQ(ids.size(), qsizetype(model_->tracks().size())) << c.name;
    }
    const Track& third = model_->tracks()[6];
    EXPECT_EQ(third.id, QString(197, 'c') + "_c3");
    EXPECT_EQ(third.title(Lang::en), QString(250, 'c') + " · Channel 3");
}

// A session with refused values on many tracks, under long names: the
// editor's notice names them all, the log's line the first twenty, each
// shortened, and how many.
TEST_F(Opening, ManyRefusedValuesAreNamedInAShortLogLine) {
    constexpr int kTracks = 30;
    std::vector<Json> json;
    for (int i = 0; i < kTracks; ++i) {
        const QString number = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        Track t = track("t" + number, path(number + QString(5000, 'n') + ".wav"), Role::Sfx, 0);
        t.trimStart = -1;
        json.push_back(t.toJson());
    }
    const QString before = log();
    model_->apply(document(json), SessionFile::label());
    ASSERT_TRUE(model_->issue());
    EXPECT_EQ(model_->issue()->extra.count("trimStart -1"), kTracks);
    const QStringList lines = log().mid(before.size()).split('\n');
    const auto refused =
        std::find_if(lines.begin(), lines.end(), [](const QString& l) { return l.contains("valori refuzate în "); });
    ASSERT_NE(refused, lines.end());
    EXPECT_LT(refused->size(), 8192);
    EXPECT_EQ(refused->count("trimStart -1"), Log::kNamed);
    EXPECT_TRUE(refused->contains("(30 în total)")) << refused->left(300).toStdString();
    for (const QString& line : lines) EXPECT_LT(line.size(), 8192) << line.left(300).toStdString();
}

// A session written before ids were bounded still opens: a long id is
// replaced by a bounded one that no other track has (the log names the old
// one by its start and end), and the project renders and is saved with it.
TEST_F(Opening, ASessionWithALongIdOpensWithABoundedOne) {
    const QString longId(240, 'z');
    Track t = track(longId, copyOfSfx(QString(240, 'z') + ".wav"), Role::Sfx, 0);
    Track cut = track(QString(200, 'z'), fixtures_ + "/dialog_44k1_mono_pcm24.wav", Role::Dialogue, 0);
    model_->apply(document({t.toJson(), cut.toJson()}), SessionFile::label());
    ASSERT_EQ(model_->tracks().size(), 2u);
    EXPECT_EQ(model_->tracks()[0].id, QString(189, 'z') + "_1");
    EXPECT_EQ(model_->tracks()[0].trackName(Lang::en), longId);
    EXPECT_EQ(model_->tracks()[1].id, QString(200, 'z'));
    EXPECT_FALSE(model_->issue()) << "nothing the editor sees changed";
    EXPECT_TRUE(
        log().contains("id de pistă prea lung, înlocuit: " + Log::shortName(longId) + " → " + model_->tracks()[0].id));
    renderedWell();
    EXPECT_EQ(ProjectFile::decode(*SessionFile::read())->tracks.at(0).id, QString(189, 'z') + "_1");
}

// A Resolve timeline's frame rate that the hand-off import would refuse
// (outside 1–48000 frames a second) is refused on opening as well: the
// reference keeps the default, the editor is told, and the session is saved
// without the value. Rates within the range open as written.
TEST_F(Opening, AResolveFrameRateOutOfRangeIsRefused) {
    struct Case {
        double frameRate;
        const char* shown; // in the notice; empty when the rate is taken
        double opened;
    };
    const Case cases[] = {
        {1e300, "1e+300", 24}, {0.5, "0.5", 24}, {0, "0", 24},         {-25, "-25", 24},
        {48001, "48001", 24},  {1, "", 1},       {23.976, "", 23.976}, {48000, "", 48000},
    };
    int opened = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameRate);
        ResolveRef ref;
        ref.project = "film";
        ref.timeline = "cut 3";
        Json doc = Json::parse(document({fixtureTracks(fixtures_)[0].toJson()}).toStdString());
        doc["resolve"] = ref.toJson();
        doc["resolve"]["frameRate"] = c.frameRate;
        // A file of its own: the one opened before holds the window's work.
        const QString file = path(QString("rate-%1.zuvo").arg(++opened));
        writeFile(file, QByteArray::fromStdString(doc.dump()));
        model_->setIssue(std::nullopt);

        dialogs_.openAnswers.push_back(file);
        model_->openProject();
        ASSERT_TRUE(model_->resolveRef());
        EXPECT_EQ(model_->resolveRef()->frameRate, c.opened);
        ASSERT_EQ(model_->tracks().size(), 1u);
        if (*c.shown) {
            EXPECT_EQ(model_->issue(), (Notice{K::valuesRefused, QString("resolve.frameRate ") + c.shown}));
            EXPECT_TRUE(log().contains("valori refuzate în " + file + ": resolve.frameRate " + c.shown));
        } else {
            EXPECT_FALSE(model_->issue());
        }
        waitIdle();
        EXPECT_EQ(ProjectFile::decode(*SessionFile::read())->resolve->frameRate, c.opened);
    }
}

// The notice of missing files keeps to what is true: each render looks at
// the files again, so that it names only those still missing and goes once
// they are all back; it starts with a capital as every notice does.
TEST_F(Opening, TheMissingFilesNoticeGoesWhenTheFilesAreBack) {
    std::vector<Track> tracks;
    for (const char* id : {"a", "b", "c"}) tracks.push_back(track(id, copyOfSfx(QString(id) + ".wav"), Role::Sfx, 0));
    ProjectFile doc;
    doc.tracks = tracks;
    const QString file = path("three.zuvo");
    writeFile(file, doc.encode());
    QDir().mkpath(path("aside"));
    for (const char* name : {"b.wav", "c.wav"})
        ASSERT_TRUE(QFile::rename(path("media/") + name, path("aside/") + name));

    dialogs_.openAnswers.push_back(file);
    model_->openProject();
    EXPECT_EQ(model_->notice(), (Notice{K::filesMissing, "b.wav, c.wav"}));
    settle();
    EXPECT_EQ(model_->results().error(), ErrorToken(ErrorCode::Missing, "b.wav, c.wav"));

    ASSERT_TRUE(QFile::rename(path("aside/b.wav"), path("media/b.wav")));
    QCoro::waitFor(model_->render()); // the banner's Retry
    EXPECT_EQ(model_->notice(), (Notice{K::filesMissing, "c.wav"}));
    EXPECT_EQ(model_->results().error(), ErrorToken(ErrorCode::Missing, "c.wav"));

    ASSERT_TRUE(QFile::rename(path("aside/c.wav"), path("media/c.wav")));
    QCoro::waitFor(model_->render());
    EXPECT_EQ(model_->notice(), std::nullopt);
    EXPECT_EQ(model_->results().error(), std::nullopt);
    EXPECT_TRUE(model_->currentReport());

    // The notice of a track the editor removes goes too, also with no track left.
    ProjectFile lone;
    lone.tracks = {tracks[2]};
    const QString loneFile = path("lone.zuvo");
    writeFile(loneFile, lone.encode());
    ASSERT_TRUE(QFile::rename(path("media/c.wav"), path("aside/c.wav")));
    dialogs_.openAnswers.push_back(loneFile);
    model_->openProject();
    EXPECT_EQ(model_->notice(), (Notice{K::filesMissing, "c.wav"}));
    model_->removeTrack("c");
    settle();
    EXPECT_EQ(model_->notice(), std::nullopt);

    for (const Lang lang : kAllLangs)
        EXPECT_TRUE(L(K::filesMissing, lang).at(0).isUpper()) << rawValue(lang).toStdString();
}
