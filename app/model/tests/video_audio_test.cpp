// The reference video's sound into tracks, with the engine built in this
// tree and videos made by the ffmpeg command line.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "model/files/session.h"
#include "model/files/temp_records.h"
#include "model/files/tests/scripted_dialogs.h"
#include "model/project_import.h"
#include "model/project_model.h"
#include "model/records/json_fields.h"
#include "model/render_results.h"
#include "model/tests/app_folders.h"
#include "model/tests/model_fixture.h"
#include "model/video_part.h"
#include "shell/core/settings.h"
#include "shell/core/tests/test_files.h"
#include "video/monitor/tests/video_fixtures.h"

using namespace zuvo::app;

namespace {

class VideoAudio : public ModelFixture {
protected:
    void SetUp() override {
        QDir().mkpath(path("out"));
        ASSERT_NO_FATAL_FAILURE(ModelFixture::SetUp());
    }
    void loadVideo(const QString& video, std::int64_t offset) {
        ASSERT_FALSE(video.isEmpty());
        model_->videoPart().monitor().load(QUrl::fromLocalFile(video), offset);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return model_->videoPart().monitor().state() == VideoState::ready(); }, 20000));
    }
    void extract(const QString& to) {
        QCoro::waitFor(extractVideoAudio(*model_, to));
        EXPECT_FALSE(model_->videoPart().extracting());
    }
    std::vector<std::pair<QString, std::int64_t>> placed() const {
        std::vector<std::pair<QString, std::int64_t>> out;
        for (const Track& t : model_->tracks()) out.emplace_back(text(t.role), t.startSample);
        return out;
    }
    QByteArray session() const {
        QFile f(SessionFile::path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(VideoAudio, TwoStreamsBecomeTwoFilesAndTracksAtTheOffsetAndAnExtraStreamNeverReplacesAFile) {
    loadVideo(test::twoStreamClip(), 4800);
    {
        QFile existing(path("out/x_s2.wav"));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("keep me");
    }
    extract(path("out/x.wav"));
    EXPECT_TRUE(QFileInfo::exists(path("out/x.wav")));
    EXPECT_TRUE(QFileInfo::exists(path("out/x-2_s2.wav")));
    QFile kept(path("out/x_s2.wav"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep me");
    using Placed = std::vector<std::pair<QString, std::int64_t>>;
    EXPECT_EQ(placed(), (Placed{{"unassigned", 4800}, {"unassigned", 4800}}));
    EXPECT_EQ(model_->notice(), (Notice{K::videoExtractDone, "x.wav, x-2_s2.wav"}));
    EXPECT_TRUE(log().contains("flux 1/2: x.wav 96000 eșantioane 48000 Hz 1 can; poziție 4800; suprascris=false"));
    EXPECT_TRUE(log().contains("flux 2/2: x-2_s2.wav 96000 eșantioane 48000 Hz 1 can; poziție 4800; suprascris=false"));
    EXPECT_TRUE(model_->results().report()) << "rendered before extracting cleared";
    EXPECT_TRUE(session().contains("x-2_s2.wav"));

    // The confirmed first name is replaced.
    model_->commit(Change::replace({}).quiet());
    extract(path("out/x.wav"));
    EXPECT_TRUE(log().contains("flux 1/2: x.wav 96000 eșantioane 48000 Hz 1 can; poziție 4800; suprascris=true"));
    EXPECT_TRUE(log().contains("flux 2/2: x-3_s2.wav"));
}

TEST_F(VideoAudio, ACancelDuringTheSecondStreamKeepsTheFirstStreamsTracksInTheSession) {
    loadVideo(test::longSecondStreamClip(), 0);
    // The first progress report of the second stream cancels; its stream is
    // 20 minutes long, so the copy is still running when the flag is raised.
    bool cancelled = false;
    QObject::connect(&model_->videoPart(), &parts::Video::changed, model_.get(), [&](parts::Video::Field field) {
        const std::optional<double> done = model_->videoPart().extracting();
        if (field != parts::Video::Field::Extracting || !done || *done <= 0.5 || cancelled) return;
        cancelled = true;
        model_->videoPart().monitor().extractFlag()->cancel = true;
    });
    extract(path("out/c.wav"));
    ASSERT_TRUE(cancelled);
    ASSERT_EQ(model_->tracks().size(), 1u);
    EXPECT_EQ(model_->tracks()[0].url, QUrl::fromLocalFile(path("out/c.wav")));
    EXPECT_FALSE(QFileInfo::exists(path("out/c_s2.wav")));
    EXPECT_TRUE(QDir(path("out")).entryList(QDir::Files | QDir::Hidden).filter("partial").isEmpty());
    EXPECT_FALSE(model_->notice()) << "a cancel tells nothing";
    EXPECT_TRUE(log().contains("flux 1/2: c.wav"));
    EXPECT_FALSE(log().contains("flux 2/2"));
    EXPECT_TRUE(session().contains("c.wav")) << "the first stream's track is saved";
    ASSERT_TRUE(QTest::qWaitFor([&] { return model_->results().report().has_value(); }, 60000)) << "and rendered";
}

// The partial file lies beside the target, in the editor's folder: each is
// recorded in the support folder for as long as it exists, so that a kill
// at any moment leaves its record for the next start; none takes a name
// the editor's files have, so nothing of theirs is replaced or removed.
TEST_F(VideoAudio, EveryPartialFileBesideTheTargetIsRecordedWhileItExists) {
    loadVideo(test::longSecondStreamClip(), 0);
    writeFile(path("out/.c.wav.partial.wav"), "the editor's, named as a partial file");
    writeFile(path("out/.c_s2.wav.partial.wav"), "the editor's too");
    writeFile(path("out/mine.wav"), "the editor's");
    QFile::link(path("out/mine.wav"), path("out/.c.wav.zuvo-tmp-000000"));
    const QStringList theirs = QDir(path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    const QString records = TempRecords::dirIn(path("support"));
    const auto recorded = [&] {
        QStringList paths;
        for (const QString& name : QDir(records).entryList(QDir::Files)) {
            const Json record = Json::parse(readAll(records + "/" + name).toStdString());
            paths << QString::fromStdString(record["folder"].get<std::string>() + "/" +
                                            record["name"].get<std::string>());
        }
        return paths;
    };
    int seen = 0;
    bool unrecorded = false;
    QObject::connect(&model_->videoPart(), &parts::Video::changed, model_.get(), [&](parts::Video::Field field) {
        const std::optional<double> done = model_->videoPart().extracting();
        if (field != parts::Video::Field::Extracting || !done || *done <= 0) return;
        const QStringList listed = QDir(path("out")).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : listed) {
            if (theirs.contains(name) || !name.startsWith('.')) continue;
            ++seen;
            if (!recorded().contains(path("out/" + name))) unrecorded = true;
        }
        if (*done > 0.6) model_->videoPart().monitor().extractFlag()->cancel = true;
    });
    extract(path("out/c.wav"));
    EXPECT_GT(seen, 1);
    EXPECT_FALSE(unrecorded);
    EXPECT_TRUE(recorded().isEmpty());
    QStringList after = QDir(path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    after.removeAll("c.wav");
    // The cancel only shortens the work: the progress that raises it is
    // posted to this thread, and a busy machine may let the second stream
    // end before it is seen.
    after.removeAll("c_s2.wav");
    EXPECT_EQ(after, theirs);
    EXPECT_EQ(readAll(path("out/.c.wav.partial.wav")), "the editor's, named as a partial file");
    EXPECT_EQ(readAll(path("out/mine.wav")), "the editor's");
}

// A cancel counts once per request, wherever it falls before a stream's
// track is added: while the streams are counted, or between two streams.
TEST_F(VideoAudio, OneCancelPerRequestStopsTheStreamsThatFollowIt) {
    struct Case {
        const char* when;
        size_t tracks; // kept from the streams before the cancel
    };
    const Case cases[] = {{"counting", 0}, {"after the first stream's track", 1}};
    loadVideo(test::twoStreamClip(), 0);
    int n = 0;
    for (const Case& c : cases) {
        model_->commit(Change::replace({}).quiet());
        model_->setNotice(Notice{K::projectSaved, "before"});
        const QString base = QString("out/k%1").arg(n++);
        std::vector<QMetaObject::Connection> hooks;
        const auto cancel = [this] { model_->videoPart().monitor().extractFlag()->cancel = true; };
        if (c.tracks == 0)
            hooks.push_back(QObject::connect(
                &model_->videoPart(), &parts::Video::changed, model_.get(), [this, cancel](parts::Video::Field f) {
                    if (f == parts::Video::Field::Extracting && model_->videoPart().extracting() == 0.0) cancel();
                }));
        else
            hooks.push_back(QObject::connect(model_.get(), &ProjectModel::changed, model_.get(), [this, cancel] {
                if (model_->tracks().size() == 1) cancel();
            }));
        const qsizetype logged = log().size();
        extract(path(base + ".wav"));
        for (const auto& h : hooks) QObject::disconnect(h);
        const QString lines = log().mid(logged);

        EXPECT_EQ(model_->tracks().size(), c.tracks) << c.when;
        EXPECT_EQ(QFileInfo::exists(path(base + ".wav")), c.tracks == 1) << c.when;
        EXPECT_FALSE(QFileInfo::exists(path(base + "_s2.wav"))) << c.when;
        EXPECT_FALSE(model_->notice()) << c.when << ": a cancel tells nothing";
        EXPECT_TRUE(lines.contains("extragere eșuată: anulat")) << c.when;
        EXPECT_EQ(lines.contains("flux 1/2"), c.tracks == 1) << c.when;
        EXPECT_FALSE(lines.contains("flux 2/2")) << c.when;
    }
}

TEST_F(VideoAudio, LateSoundIsPlacedByItsStartAndOneStreamIsDialogue) {
    loadVideo(test::lateAudioMov(), 0);
    extract(path("out/late.wav"));
    using Placed = std::vector<std::pair<QString, std::int64_t>>;
    EXPECT_EQ(placed(), (Placed{{"dialogue", 24000}}));
}

// The support folder cannot take the partial file's record (a file stands
// where the records go, as on a full or read-only disk): the sound is
// extracted all the same, and the log says its temporary is not recorded.
TEST_F(VideoAudio, AnExtractionWhoseTemporaryCannotBeRecordedStillMakesItsTrack) {
    writeFile(TempRecords::dirIn(path("support")), "in the records' place");
    loadVideo(test::lateAudioMov(), 0);
    extract(path("out/late.wav"));
    EXPECT_EQ(model_->tracks().size(), 1u) << log().toStdString();
    EXPECT_TRUE(QFileInfo::exists(path("out/late.wav")));
    EXPECT_TRUE(log().contains("/out/.late.wav.zuvo-tmp-")) << log().toStdString();
    EXPECT_TRUE(log().contains(" nu este înregistrat (")) << log().toStdString();
}

TEST_F(VideoAudio, NoSoundNothingReadyAndTheDismissedPanel) {
    loadVideo(test::ntscClip(), 0);
    extract(path("out/n.wav"));
    EXPECT_EQ(model_->notice(), (Notice{K::videoExtractNoAudio, QString()}));
    EXPECT_TRUE(model_->tracks().empty());
    EXPECT_FALSE(QFileInfo::exists(path("out/n.wav")));

    model_->videoPart().monitor().restore(VideoRef{path("gone.mov"), 0});
    model_->setNotice(std::nullopt);
    extract(path("out/m.wav"));
    EXPECT_FALSE(model_->notice()) << "a missing video does nothing";

    loadVideo(test::twoStreamClip(), 0);
    dialogs_.saveAnswers.push_back(std::nullopt);
    extractVideoAudioPanel(*model_);
    EXPECT_TRUE(log().endsWith("extragere anulată la alegerea destinației\n"));
    ASSERT_EQ(dialogs_.saves.size(), 1u);
    EXPECT_TRUE(dialogs_.saves[0].proposedName.endsWith("/two_audio.wav"));
}

TEST_F(VideoAudio, AnExtractedFileTheEngineCannotProbeSaysWhatHappened) {
    struct Case {
        const char* why;
        QByteArray line; // the engine's error line; empty: no engine at all
        K key;
    };
    const Case cases[] = {
        {"unreadable", R"({"code":"E_IO","event":"error","message":"m","reason":"read"})", K::importProbeFailed},
        {"not a WAV", R"({"code":"E_WAV_FORMAT","event":"error","message":"m"})", K::importNotWav},
        {"no engine", {}, K::importMissingEngine},
    };
    loadVideo(test::lateAudioMov(), 0);
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        if (c.line.isEmpty()) qunsetenv("ZUVO_ENGINE_PATH"); // none beside the test program either
        else qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(failingEngine(dir_, QString("engine-%1").arg(n), c.line)));
        const QString to = path(QString("out/p%1.wav").arg(n));
        extract(to);
        EXPECT_EQ(model_->notice(), (Notice{c.key, QFileInfo(to).fileName()})) << c.why;
        EXPECT_TRUE(model_->tracks().empty()) << c.why;
    }
}

} // namespace
