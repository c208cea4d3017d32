// The audio import of the project model against a fake engine that records
// its calls (fake_probe.sh), with AIFF files made by sox and ffmpeg.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "media/import/audio_kind.h"
#include "media/playback/tests/wav_header.h"
#include "model/files/role_library.h"
#include "model/files/source_stamp.h"
#include "model/files/tests/scripted_dialogs.h"
#include "model/import_queue.h"
#include "model/project_import.h"
#include "model/project_model.h"
#include "model/project_roles.h"
#include "model/tests/model_fixture.h"
#include "model/undo_history.h"
#include "model/video_part.h"
#include "shell/core/settings.h"
#include "video/monitor/video_monitor.h"

using namespace zuvo::app;

namespace {

// Takes files through the import of the project model and checks the resulting tracks, notices,
// issues and log lines. The engine is a fake, steered by small files written beside a media file:
// .probe.json holds its answer, .error a failure code, and .slow delays it. Imports run in a
// queue, so add() waits for it to go idle, while tests that act during an import call
// importFiles() themselves and wait later. AIFF input is made by running sox and ffmpeg through
// run(), which accepts nothing but a normal exit with code 0 within 60 seconds. Two tests without
// the fixture check how failures become notices.
bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A file that cannot be opened reads as empty. probes() relies on that: when the engine was not
// called there may be no call file, and the list is then empty.
QByteArray importedBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The engine is a fake that describes the media and records its calls.
class ImportTest : public ModelFixture {
protected:
    ImportTest() { setup_.engine = QStringLiteral(FAKE_PROBE); }
    void SetUp() override {
        QDir().mkpath(path("media"));
        // Set before the base set-up, so that an engine started from then on inherits the path of
        // the call file.
        qputenv("FAKE_CALLS", QFile::encodeName(path("calls.txt")));
        ASSERT_NO_FATAL_FAILURE(ModelFixture::SetUp());
    }
    void TearDown() override {
        // Lets a running import finish before the base takes the model away. The model can be null
        // here, since TearDown() also runs after a set-up that failed.
        if (model_) waitIdle();
        ModelFixture::TearDown();
        // The environment belongs to the whole test program, so the variable would otherwise reach
        // the tests that run after this one.
        qunsetenv("FAKE_CALLS");
    }

    QString media(const QString& name) const { return dir_.filePath("media/" + name); }
    QString imported() const { return path("support/Imported"); }
    // Hidden files are listed too, so that a half-written copy under a name starting with a dot
    // also counts as a leftover.
    QStringList importedFiles() const {
        return QDir(imported()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // A WAV file that passes the header check; the fake engine describes it.
    QString wav(const QString& name, int channels = 2, const QByteArray& probe = {}) {
        const QString p = media(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Just a header is written, with no samples after it. It gets the file past the check at
        // the door; facts such as the 100 frames logged for good.WAV come from the fake engine.
        f.write(wavHeader(WavSamples::Float, channels, 48000, 32, 0));
        f.close();
        if (!probe.isEmpty()) write(p + ".probe.json", probe);
        return p;
    }
    // The file is closed when f goes out of scope, so the bytes are on disk on return and the
    // engine process can read them.
    void write(const QString& p, const QByteArray& bytes) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QStringList probes() const {
        QStringList out;
        // A call is recorded as one line, the word probe, a space and the path; dropping the first
        // 6 characters leaves the path.
        for (const QString& line : QString::fromUtf8(importedBytes(path("calls.txt"))).split('\n'))
            if (line.startsWith("probe ")) out << line.mid(6);
        return out;
    }

    void add(const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
        importFiles(*model_, urls);
        waitIdle();
    }
    void waitIdle() {
        // The wait keeps the event loop running, which the queue needs to get on. The extra round
        // of events afterwards delivers what the last import step has queued.
        EXPECT_TRUE(QTest::qWaitFor([this] { return model_->imports().idle(); }, 60000));
        QCoreApplication::processEvents();
    }
    // Goes further than an idle queue: it also waits for the work the model itself started after
    // the import.
    void settle() {
        waitIdle();
        QCoro::waitFor(model_->settled());
    }
    QStringList ids() const {
        QStringList out;
        for (const Track& t : model_->tracks()) out << t.id;
        return out;
    }
    // The reference points into the model's own list, so it is good until the tracks next change.
    // Copy the track before committing an edit or importing more.
    const Track& track(const QString& id) const {
        for (const Track& t : model_->tracks())
            if (t.id == id) return t;
        // An unknown id records a failure but must still return something; the static empty track
        // lets the caller's remaining checks run on a valid object.
        static Track none;
        ADD_FAILURE() << "no track " << id.toStdString();
        return none;
    }
};

// The probe answer of a multichannel file.
QByteArray probeJson(int channels, const QString& names, const QString& extra = {}, const QString& peaks = {}) {
    // Without peaks each channel gets -6.0, which is not silent; a null peak marks a silent
    // channel. Names and peaks are raw JSON and need one entry per channel: probeJson(3, nulls(3))
    // gives three null names and three peaks of -6.0.
    QString p = peaks;
    if (p.isEmpty()) {
        QStringList zeros;
        for (int i = 0; i < channels; ++i) zeros << "-6.0";
        p = zeros.join(",");
    }
    // Chained arg() calls fill the lowest marker still left, so their order has to follow %1 to
    // %4. The extra text lands right after the last field and must therefore start with its own
    // comma.
    return QString(R"({"bits":24,"channels":%1,"frames":48000,"names":[%2],"peak_db":[%3],"rate":48000,)"
                   R"("sample_format":"int"%4})")
        .arg(channels)
        .arg(names)
        .arg(p)
        .arg(extra)
        .toUtf8();
}

QString nulls(int n) {
    QStringList l;
    for (int i = 0; i < n; ++i) l << "null";
    return l.join(",");
}

TEST_F(ImportTest, RefusedFilesNeverReachTheEngine) {
    // The upper-case ending is deliberate: the type is told from the name without regard to case.
    const QString good = wav("good.WAV");
    write(media("text.wav"), "just some text in a file");
    write(media("short.wav"), "RIFF");
    write(media("song.mp3"), "ID3");
    write(media("noext"), "x");
    // This older issue leaves no trace in the notice expected below, unlike an issue gathered from
    // refused files, which later imports extend.
    model_->setIssue(Notice{K::importFailed, "old"});
    add({media("text.wav"), good, media("short.wav"), media("song.mp3"), media("noext")});

    EXPECT_EQ(probes(), QStringList{good});
    EXPECT_EQ(ids(), QStringList{"good"});
    // A file imported whole starts as dialogue, while the channel tracks of a multichannel file
    // start unassigned.
    EXPECT_EQ(track("good").role, Role::Dialogue);
    // The refusals stay, each file after its reason: the good file of the
    // same batch does not wipe them.
    EXPECT_EQ(model_->issue(),
              (Notice{K::importNotWav, "text.wav, short.wav", {Notice{K::importUnsupported, "song.mp3, noext"}}}));
    const QString l = log();
    EXPECT_TRUE(l.contains("primite 5 fișiere; WAV 3, AIFF 0, alte tipuri 2"));
    // The log sorts the names within a reason, short.wav before text.wav, while the issue above
    // keeps the order in which the files were given.
    EXPECT_TRUE(l.contains("refuzat short.wav, text.wav: antet WAV invalid"));
    EXPECT_TRUE(l.contains("refuzat noext, song.mp3: tip neacceptat\n")) << "two types, neither named";
    EXPECT_TRUE(l.contains("WAV good.WAV: 2 can 48000 Hz 32 biți float 100 cadre; nume=niciunul;"));

    model_->setIssue(std::nullopt); // closed
    add({media("song.mp3")});
    EXPECT_EQ(model_->issue(), (Notice{K::importUnsupported, "song.mp3"}));
    // With a single refused type the log adds it in brackets; the mixed batch above had two and
    // names neither.
    EXPECT_TRUE(log().contains("refuzat song.mp3: tip neacceptat (.mp3)"));
}

// Files refused at the door and by the engine's probe, in one import: one
// issue names every file not imported, after its reason, until the editor
// closes it; later imports keep it and add what they refuse, each file
// named once; once closed, the next refusal starts a new one.
TEST_F(ImportTest, OneIssueNamesEveryRefusedFileAndWhy) {
    write(media("notes.txt"), "not audio");
    const QString cut = wav("cut.wav");
    // The header of cut.wav passes the check at the door, so this refusal can come only from the
    // engine's probe.
    write(cut + ".error", "E_WAV_FORMAT");
    write(media("broken.wav"), QByteArray("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00", 20));
    write(media("broken.wav.error"), "E_WAV_FORMAT");
    const QString adpcm = wav("adpcm.wav");
    write(adpcm + ".error", "E_UNSUPPORTED");
    add({media("notes.txt"), cut, wav("good.wav"), media("broken.wav"), adpcm});
    EXPECT_EQ(ids(), QStringList{"good"});
    // The first reason met heads the notice and the others follow as parts. Files with the same
    // reason share one part even when they were not neighbours: good.wav stood between cut.wav and
    // broken.wav.
    const Notice all{K::importUnsupported,
                     "notes.txt",
                     {Notice{K::importNotWav, "cut.wav, broken.wav"}, Notice{K::importWavUnsupported, "adpcm.wav"}}};
    EXPECT_EQ(model_->issue(), all);

    add({wav("more.wav")});
    EXPECT_EQ(model_->issue(), all) << "a later import leaves it";
    write(media("more notes.txt"), "not audio either");
    // notes.txt is refused for a second time and must not be named twice; the new name joins the
    // part that already holds its reason.
    add({media("notes.txt"), media("more notes.txt")});
    Notice grown = all;
    grown.extra += ", more notes.txt";
    EXPECT_EQ(model_->issue(), grown);

    // Closed, it is not brought back by a later refusal.
    model_->setIssue(std::nullopt);
    const QString late = wav("late.wav");
    write(late + ".error", "E_IO");
    importFiles(*model_, {QUrl::fromLocalFile(late)});
    waitIdle();
    EXPECT_EQ(model_->issue(), (Notice{K::importProbeFailed, "late.wav"}));
}

TEST_F(ImportTest, WholeFileTracksGetUniqueIdsAndLeaveTheSelection) {
    const QString take = wav("Take 1.wav");
    add({take});
    // The id is the file name in lower case with the space turned into an underscore. The same
    // file again gives take_1 a second time, so another underscore is added: take_1_.
    add({take});
    add({wav("mono.wav", 1)});
    EXPECT_EQ(ids(), (QStringList{"take_1", "take_1_", "mono"}));
    // An import of whole files leaves the selection alone; splitting a file into channel tracks
    // selects the first of them.
    EXPECT_EQ(model_->selectedID(), std::nullopt);
    const Track& t = track("take_1");
    EXPECT_EQ(t.url, QUrl::fromLocalFile(take));
    // A plain WAV file is used where it lies. The source fields belong to converted files, the
    // channel fields to tracks taken out of a multichannel file.
    EXPECT_FALSE(t.source || t.sourceStamp || t.channel || t.mapKey || t.structSig);
    EXPECT_EQ(t.clean, CleanMode::Off);
    EXPECT_EQ(t.cleanDb, 12.0);
    // Saved in the session.
    EXPECT_TRUE(importedBytes(path("support/session.zuvo")).contains("take_1_"));
}

TEST_F(ImportTest, ChannelTracksOfMultichannelFiles) {
    struct Case {
        const char* why;
        int channels;
        QByteArray probe;
        QStringList ids;
        QStringList mapKeys;
        Notice notice;
        std::optional<Notice> issue;
    };
    // Left and right become one track when the names come from iXML: Mic L and Mic R give
    // four_c1-2 with the key Mic, so four channels make three tracks. Names from a channel mask
    // serve as keys without pairing, and an unnamed channel is keyed by its number. In the last
    // case the null peak is the second channel, and the issue counts from 1, hence 2.
    const Case cases[] = {
        {"six unnamed channels",
         6,
         probeJson(6, nulls(6)),
         {"six_c1", "six_c2", "six_c3", "six_c4", "six_c5", "six_c6"},
         {"#1", "#2", "#3", "#4", "#5", "#6"},
         {K::importChannels, "six.wav · 6"},
         std::nullopt},
        {"an iXML pair",
         4,
         probeJson(4, R"("Mic L","Mic R","Boom","Lav")", R"(,"names_source":"ixml","functions":["L","R","",""])"),
         {"four_c1-2", "four_c3", "four_c4"},
         {"Mic", "Boom", "Lav"},
         {K::importChannels, "four.wav · 4 · 1 × L+R"},
         std::nullopt},
        {"names from a channel mask become keys but never pair",
         3,
         probeJson(3, R"("FL","FR","FC")", R"(,"names_source":"mask")"),
         {"mask_c1", "mask_c2", "mask_c3"},
         {"FL", "FR", "FC"},
         {K::importChannels, "mask.wav · 3"},
         std::nullopt},
        {"a silent channel is kept and listed",
         3,
         probeJson(3, nulls(3), {}, "-6.0,null,-3.0"),
         {"quiet_c1", "quiet_c2", "quiet_c3"},
         {"#1", "#2", "#3"},
         {K::importChannels, "quiet.wav · 3"},
         Notice{K::importSilent, "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Both are reset between cases: the tracks, so that ids() lists this case alone, and the
        // issue, because a later import would add to it.
        model_->clearProject();
        model_->setIssue(std::nullopt);
        // The file name is taken from the first expected id: six_c1 gives six.wav. The part before
        // the underscore must therefore be the plain file name.
        const QString name = c.ids.front().section('_', 0, 0) + ".wav";
        add({wav(name, c.channels, c.probe)});
        ASSERT_EQ(ids(), c.ids);
        QStringList keys;
        for (const Track& t : model_->tracks()) {
            // A track without a key shows up as a question mark and fails the comparison instead
            // of reading an empty optional.
            keys << t.mapKey.value_or("?");
            EXPECT_EQ(t.role, Role::Unassigned);
            EXPECT_EQ(t.channelCount, c.channels);
            // The signature is the first 10 bytes of a hash written in hex, which makes 20
            // characters.
            EXPECT_EQ(t.structSig->size(), 20);
        }
        EXPECT_EQ(keys, c.mapKeys);
        EXPECT_EQ(model_->selectedID(), c.ids.front());
        EXPECT_EQ(model_->notice(), c.notice);
        EXPECT_EQ(model_->issue(), c.issue);
    }
    // The project still holds the tracks of the last case, quiet.wav, since clearing happens at
    // the start of a round.
    const Track& quiet = track("quiet_c2");
    EXPECT_EQ(quiet.silent, true);
    EXPECT_EQ(track("quiet_c1").silent, false);
    EXPECT_TRUE(log().contains("multicanal quiet.wav: 3 canale → 3 piste (0 perechi stereo legate din metadate); "
                               "mapare aplicată: 0; structură " +
                               *quiet.structSig));
}

TEST_F(ImportTest, PairTrackFieldsAndStructureSignature) {
    add({wav("four.wav", 4,
             probeJson(4, R"("Mic L","Mic R","Boom",null)", R"(,"names_source":"ixml","functions":["LX","RX"])",
                       "-6,null,-1,-2"))});
    const Track& pair = track("four_c1-2");
    // Channel fields count from 0, while ids, keys and notices count from 1: four_c1-2 holds
    // channels 0 and 1, and the unnamed fourth channel has the key #4.
    EXPECT_EQ(pair.channel, 0);
    EXPECT_EQ(pair.channelR, 1);
    EXPECT_EQ(pair.channelName, "Mic L");
    EXPECT_EQ(pair.channelNameR, "Mic R");
    EXPECT_EQ(pair.silent, false);
    EXPECT_EQ(pair.silentR, true);
    EXPECT_EQ(track("four_c4").mapKey, "#4");
    // The text behind the signature: the channel count, then name~function per channel, then the
    // pairs counted from 0. A missing name or function is written as a dash, so Boom without a
    // function gives Boom~-, and the last channel, which has neither, gives -~-. Changing this
    // layout changes the signatures that remembered roles are filed under.
    const QByteArray text = "n=4|Mic L~LX|Mic R~RX|Boom~-|-~-|p=0-1";
    EXPECT_EQ(pair.structSig,
              QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).left(10).toHex()));
    // One silent half is enough for a report: the pair stays a single track, and the issue names
    // channel 2 alone.
    EXPECT_EQ(model_->issue(), (Notice{K::importSilent, "2"}));
}

TEST_F(ImportTest, RememberedMapAndChangedStructure) {
    const QByteArray six = probeJson(6, nulls(6));
    add({wav("scene.wav", 6, six)});
    // A role set by hand on a channel track is also kept in the role library, under the structure
    // of the file and the key of the channel, here #2.
    setRole(*model_, "scene_c2", Role::Music);
    EXPECT_EQ(track("scene_c2").roleSource, RoleSource::Manual);
    ASSERT_EQ(RoleLibrary::all().size(), 1u);
    EXPECT_EQ(RoleLibrary::all()[0].entries, (std::map<QString, OrText<Role>>{{"#2", Role::Music}}));
    EXPECT_TRUE(log().contains("mapare reținută: scene [" + *track("scene_c2").structSig + "] #2 → music"));
    // The revision is read before the role is set again, so an entry recorded for an unchanged
    // role would show.
    const int undo = model_->undoHistory().rev();
    setRole(*model_, "scene_c2", Role::Music);
    EXPECT_EQ(model_->undoHistory().rev(), undo) << "the same manual role twice records nothing";

    // The same name and structure again: channel 2 gets its remembered role, marked as coming from
    // the map, while channel 1 has nothing remembered and stays unassigned. The notice counts the
    // roles applied.
    add({wav("scene.wav", 6, six)});
    EXPECT_EQ(track("scene_c2_").role, Role::Music);
    EXPECT_EQ(track("scene_c2_").roleSource, RoleSource::Map);
    EXPECT_EQ(track("scene_c1_").role, Role::Unassigned);
    EXPECT_EQ(model_->notice(), (Notice{K::roleMapApplied, "1"}));

    // A second scene.wav needs a folder of its own, since the remembered roles are found again by
    // the file name. With 4 channels instead of 6 the structure differs, so the roles are not
    // applied and an issue tells of the change.
    QDir().mkpath(media("other"));
    const QString moved = media("other/scene.wav");
    QFile::copy(wav("x.wav", 4), moved);
    // The copy carries over just the media file, so the answer of the fake engine has to be
    // written again beside the new path.
    write(moved + ".probe.json", probeJson(4, nulls(4)));
    add({moved});
    EXPECT_EQ(model_->issue(), (Notice{K::roleMapChanged, "6 → 4"}));
    EXPECT_EQ(track("scene_c1__").role, Role::Unassigned);
    EXPECT_TRUE(log().contains("; SCHIMBATĂ 6 → 4"));
}

TEST_F(ImportTest, ProbeEndingAfterTheProjectWasClearedAddsNothing) {
    const QString slow = wav("slow.wav");
    write(slow + ".slow", "");
    QList<QUrl> urls{QUrl::fromLocalFile(slow)};
    // Not add(), which would wait for the probe to end; the project has to be cleared while the
    // probe is still running.
    importFiles(*model_, urls);
    // Proves that the probe is in flight. Had it ended already, the test would show an ordinary
    // clear and not a late answer.
    EXPECT_EQ(model_->imports().probing(), "slow.wav");
    model_->clearProject();
    waitIdle();
    EXPECT_TRUE(model_->tracks().empty());
    EXPECT_EQ(model_->imports().probing(), std::nullopt);
    EXPECT_TRUE(log().contains("WAV slow.wav: proiect schimbat în timpul inspecției; nu se adaugă"));
}

TEST_F(ImportTest, ProbeFailuresBecomeIssues) {
    struct Case {
        const char* code;
        K key;
    };
    const Case cases[] = {
        {"E_UNSUPPORTED", K::importWavUnsupported},
        {"E_CHANNELS", K::importTooManyCh},
        {"E_WAV_FORMAT", K::importNotWav},
        {"E_IO", K::importProbeFailed},
    };
    for (const Case& c : cases) {
        model_->setIssue(std::nullopt); // each closed before the next import
        const QString f = wav(QString(c.code) + ".wav");
        // The code serves as both file name and answer, so one string leads from the engine's
        // failure to the notice and to the log line.
        write(f + ".error", c.code);
        add({f});
        EXPECT_EQ(model_->issue(), (Notice{c.key, QString(c.code) + ".wav"})) << c.code;
        EXPECT_TRUE(log().contains(QString("WAV %1.wav: refuzat %1").arg(c.code)));
    }
    // Here the engine succeeds but answers with text that is not JSON, which ends in the same
    // notice as a failed read.
    const QString bad = wav("garbled.wav", 2, "not json");
    model_->setIssue(std::nullopt);
    add({bad});
    EXPECT_EQ(model_->issue(), (Notice{K::importProbeFailed, "garbled.wav"}));
    // The bridge reports an answer it cannot read as E_UNKNOWN.
    EXPECT_TRUE(log().contains("WAV garbled.wav: refuzat E_UNKNOWN"));
    qunsetenv("ZUVO_ENGINE_PATH"); // and none beside the test program
    model_->setIssue(std::nullopt);
    add({wav("lost.wav")});
    // A missing engine has a notice of its own, so that the file is not blamed for it.
    EXPECT_EQ(model_->issue(), (Notice{K::importMissingEngine, "lost.wav"}));
    EXPECT_TRUE(model_->tracks().empty());
}

TEST_F(ImportTest, SplitAndRelinkPairs) {
    // A and B stay apart, while Amb L and Amb R pair by their names alone, since the iXML source
    // comes without functions here.
    add({wav("scene.wav", 4, probeJson(4, R"("A","B","Amb L","Amb R")", R"(,"names_source":"ixml")"))});
    ASSERT_EQ(ids(), (QStringList{"scene_c1", "scene_c2", "scene_c3-4"}));
    model_->setSelectedID(QString("scene_c3-4"));
    splitPair(*model_, "scene_c3-4");
    ASSERT_EQ(ids(), (QStringList{"scene_c1", "scene_c2", "scene_c3", "scene_c4"}));
    const Track& l = track("scene_c3");
    const Track& r = track("scene_c4");
    EXPECT_EQ(l.side, PairSide::Left);
    // The partner is the channel of the other half, counted from 0: scene_c3 holds channel 2 and
    // points to 3, and scene_c4 points back to 2. Each half also gets its own name as key, Amb L,
    // where the pair had Amb.
    EXPECT_EQ(l.partner, 3);
    EXPECT_EQ(l.mapKey, "Amb L");
    EXPECT_FALSE(l.channelR);
    EXPECT_EQ(r.side, PairSide::Right);
    EXPECT_EQ(r.partner, 2);
    EXPECT_EQ(r.channel, 3);
    EXPECT_EQ(r.channelName, "Amb R");
    // The selected pair no longer exists after the split, so the selection moves to its left half.
    EXPECT_EQ(model_->selectedID(), "scene_c3");
    EXPECT_EQ(canRelink(model_->tracks(), "scene_c3"), "scene_c4");
    // Joining again is offered on the left half alone; asked about the right half, the answer is
    // empty.
    EXPECT_EQ(canRelink(model_->tracks(), "scene_c4"), std::nullopt);
    EXPECT_TRUE(log().contains("pereche separată: scene canale 3+4"));

    // Works on a copy because r refers to the model's list, which the commit changes. Muting one
    // half makes the two differ before they are joined.
    Track muted = r;
    muted.mute = true;
    model_->commit(Change::edit(muted));
    relinkPair(*model_, "scene_c3");
    ASSERT_EQ(ids(), (QStringList{"scene_c1", "scene_c2", "scene_c3"}));
    // The joined track takes its settings from the left half, so the mute of the right one is
    // lost, and the log says so. It also keeps the left half's id, scene_c3, and does not return
    // to scene_c3-4.
    const Track& joined = track("scene_c3");
    EXPECT_EQ(joined.channelR, 3);
    EXPECT_FALSE(joined.mute);
    EXPECT_FALSE(joined.side || joined.partner);
    EXPECT_EQ(joined.mapKey, "Amb");
    EXPECT_EQ(model_->selectedID(), "scene_c3");
    EXPECT_TRUE(
        log().contains("pereche relegată: scene canale 3+4; câmpuri diferite ale jumătății drepte, pierdute: mute"));

    splitPair(*model_, "scene_c1"); // not a pair: nothing
    EXPECT_EQ(ids().size(), 3);
}

TEST_F(ImportTest, RolesProposedFromLabels) {
    add({wav("edit.wav", 3, probeJson(3, nulls(3)))});
    std::vector<Track> list = model_->tracks();
    // The first label follows the naming convention and leads to music. The second, the plain word
    // Music, does not and stays unassigned. The third starts with blanks and already has a role
    // set by hand, which a proposal must not replace.
    list[0].label = "MX Theme";
    list[1].label = "Music";
    list[2].label = " \tDX 1";
    list[2].role = Role::Sfx;
    list[2].roleSource = RoleSource::Manual;
    model_->commit(Change::replace(list).quiet());
    EXPECT_EQ(proposeRolesFromNames(*model_), 1);
    EXPECT_EQ(track("edit_c1").role, Role::Music);
    EXPECT_EQ(track("edit_c1").roleSource, RoleSource::Name);
    EXPECT_EQ(track("edit_c2").role, Role::Unassigned);
    EXPECT_EQ(track("edit_c3").role, Role::Sfx);
    EXPECT_EQ(model_->notice(), (Notice{K::rolesProposed, "1"}));
    EXPECT_TRUE(log().contains("propunere din convenția de nume: 1 roluri (nealocate rămase: 1)"));
    // Proposed roles are remembered for the file's structure as well, so the library gains an
    // entry although nobody set a role by hand.
    ASSERT_EQ(RoleLibrary::all().size(), 1u);
    EXPECT_EQ(RoleLibrary::all()[0].entries.at("#1"), Role::Music);

    // The old notice is cleared first, so that its absence shows that a run with nothing to
    // propose stays quiet.
    model_->setNotice(std::nullopt);
    EXPECT_EQ(proposeRolesFromNames(*model_), 0);
    EXPECT_EQ(model_->notice(), std::nullopt);

    // Read again from the model: the earlier copy dates from before the proposal, and committing
    // it would bring the old roles back.
    list = model_->tracks();
    list[1].label = "Dialog A";
    list[1].resolveIndex = 2;
    model_->commit(Change::replace(list).quiet());
    setRole(*model_, QStringList{"edit_c1", "edit_c2"}, Role::Dialogue);
    // The group assignment also files the role under the track labels, looked up here in lower
    // case. MX Theme now means dialogue, against what the convention proposed.
    EXPECT_EQ(RoleLibrary::resolveRole("dialog a"), Role::Dialogue);
    EXPECT_EQ(RoleLibrary::resolveRole("mx theme"), Role::Dialogue);
    EXPECT_TRUE(log().contains("atribuire pe grup: 2 piste → dialogue"));
    ASSERT_FALSE(model_->undoHistory().undoStack().empty());
    EXPECT_EQ(model_->undoHistory().undoStack().back().label, "roluri pe grup");
    // Both tracks sit in one undo step, so a single undo takes back the whole group.
    EXPECT_EQ(model_->undoHistory().undoStack().back().tracks.size(), 2u);
}

TEST_F(ImportTest, RouterAndOpenPanel) {
    const QString a = wav("a.wav");
    // The videos are empty files: they are recognised by their names, also in upper case as with
    // c.MP4, without a look at the contents.
    write(media("b.mov"), "");
    write(media("c.MP4"), "");
    write(media("d.aif"), "not an aiff at all, really");
    importMixed(*model_, {QUrl::fromLocalFile(a), QUrl::fromLocalFile(media("b.mov")),
                          QUrl::fromLocalFile(media("c.MP4")), QUrl::fromLocalFile(media("d.aif"))});
    waitIdle();
    ASSERT_TRUE(model_->videoPart().monitor().ref());
    EXPECT_EQ(*model_->videoPart().monitor().ref(), (VideoRef{media("b.mov"), 0}));
    EXPECT_TRUE(log().contains("primite 2 fișiere video; se folosește primul (un singur video de referință)"));
    // The videos are taken out before the audio import, which therefore counts 2 files and not 4.
    // d.aif is counted as AIFF by its name and refused afterwards for its contents.
    EXPECT_TRUE(log().contains("primite 2 fișiere; WAV 1, AIFF 1, alte tipuri 0"));
    EXPECT_EQ(ids(), QStringList{"a"});
    EXPECT_EQ(model_->issue(), (Notice{K::importNotAiff, "d.aif"}));
    EXPECT_TRUE(isVideoPath("/x/CLIP.MOV"));
    EXPECT_TRUE(isVideoPath("/x/clip.ogv")) << "a video type by name";
    EXPECT_FALSE(isVideoPath("/x/a.wav"));
    EXPECT_FALSE(isVideoPath("/x/a.aiff"));

    // An empty answer stands for a cancelled panel. The two calls use different languages, so the
    // titles show that the panel follows the language passed in.
    dialogs_.openManyAnswers.push_back(std::nullopt);
    importPanel(*model_, Lang::es);
    EXPECT_TRUE(log().contains("panou Open: anulat, nicio modificare"));
    EXPECT_EQ(dialogs_.opens.back().message, QStringLiteral("Importar audio")) << "titled as the import";
    dialogs_.openManyAnswers.push_back(QStringList{wav("p1.wav"), wav("p2.wav")});
    importPanel(*model_, Lang::ro);
    EXPECT_EQ(dialogs_.opens.back().message, QStringLiteral("Importă audio"));
    waitIdle();
    EXPECT_TRUE(log().contains("panou Open: OK, 2 selectate"));
    EXPECT_EQ(ids(), (QStringList{"a", "p1", "p2"}));
}

// A file whose name is not UTF-8 text reaches the import by every door with
// each such byte decoded as U+FFFD; it is refused with a notice naming it,
// never dropped without a word, and no video or engine job is started on it.
TEST_F(ImportTest, NamesThatAreNotUtf8AreRefusedWithANotice) {
    struct Case {
        const char* door;
        QString name; // as the editor sees it
        std::function<void(const QString& dir)> open;
    };
    // The byte 0xFF cannot occur in UTF-8, so decoding puts U+FFFD in its place, and that is the
    // name the notices must show.
    const QString bad = QString::fromUtf8("x\xffy");
    const Case cases[] = {
        {"import", bad + ".wav",
         [&](const QString& d) { importFiles(*model_, {QUrl::fromLocalFile(d + "/" + bad + ".wav")}); }},
        {"drop of a file URL", bad + ".aiff",
         [&](const QString& d) {
             // Built from encoded text so that %FF reaches the URL as the raw byte, the way a drop
             // delivers it. The folder is encoded too, except for its slashes.
             importMixed(*model_, {QUrl::fromEncoded("file://" + QUrl::toPercentEncoding(d, "/") + "/x%FFy.aiff")});
         }},
        {"video by its name", bad + ".mov",
         [&](const QString& d) { importMixed(*model_, {QUrl::fromLocalFile(d + "/" + bad + ".mov")}); }},
        {"open panel", bad,
         [&](const QString& d) {
             // The name has no ending at all and is still refused as a bad name, not as an
             // unsupported type: the name is checked first.
             dialogs_.openManyAnswers.push_back(QStringList{d + "/" + bad});
             importPanel(*model_, Lang::en);
         }},
    };
    const QString good = wav("good.wav");
    for (const Case& c : cases) {
        model_->setIssue(std::nullopt);
        c.open(path("media"));
        waitIdle();
        EXPECT_EQ(model_->issue(), (Notice{K::importBadName, c.name})) << c.door;
        EXPECT_TRUE(log().contains("refuzat " + c.name + ": numele nu este text UTF-8 valid")) << c.door;
    }
    EXPECT_TRUE(model_->tracks().empty());
    // Refused before anything starts: no track, no probe, and below no video either, even for the
    // name that ends in .mov.
    EXPECT_TRUE(probes().isEmpty());
    EXPECT_FALSE(model_->videoPart().monitor().ref());

    // Beside good files: they are imported, the bad name is still told.
    model_->setIssue(std::nullopt);
    importFiles(*model_, {QUrl::fromLocalFile(media(bad + ".wav")), QUrl::fromLocalFile(good)});
    waitIdle();
    EXPECT_EQ(ids(), QStringList{"good"});
    EXPECT_EQ(model_->issue(), (Notice{K::importBadName, bad + ".wav"}));
    EXPECT_FALSE(undecodableName(good));
    EXPECT_FALSE(undecodableName(media("gone.wav"))) << "a missing file is not a bad name";
}

// A flood of refused files, 400 names that are not UTF-8 text, costs the
// log one line of refusals: the first twenty names and the count.
TEST_F(ImportTest, AFloodOfRefusedFilesIsLoggedOnOneLine) {
    QList<QUrl> urls;
    for (int i = 0; i < 400; ++i)
        urls << QUrl::fromLocalFile(media(QString::fromUtf8("x\xff%1.wav").arg(i, 3, 10, QLatin1Char('0'))));
    // A log with this many line breaks has as many complete lines, so skipping that number of
    // pieces after the split leaves just the new ones.
    const qsizetype before = log().count(QLatin1Char('\n'));
    importFiles(*model_, urls);
    waitIdle();
    const QStringList lines = log().split(QLatin1Char('\n')).mid(before);
    const auto refused = std::count_if(lines.cbegin(), lines.cend(),
                                       [](const QString& line) { return line.contains(QStringLiteral("refuzat ")); });
    EXPECT_EQ(refused, 1) << lines.mid(0, 5).join('\n').toStdString();
    const QString said = QStringLiteral("refuzat x\uFFFD000.wav, x\uFFFD001.wav, ");
    EXPECT_TRUE(log().contains(said)) << lines.mid(0, 5).join('\n').toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("x\uFFFD019.wav, … (400 în total): numele nu este text UTF-8 valid")));
    // The pieces include the empty one after the last line break, so the bound leaves room for at
    // most four new lines.
    EXPECT_LE(lines.size(), 5);
}

TEST_F(ImportTest, VideosShowTheMonitorAndThePanelRelinksAtTheOffset) {
    write(media("b.mov"), "");
    write(media("moved.mov"), "");
    VideoMonitor& monitor = model_->videoPart().monitor();
    monitor.setMode(VideoMode::Hidden);
    importMixed(*model_, {QUrl::fromLocalFile(media("b.mov"))});
    EXPECT_EQ(monitor.mode(), VideoMode::Docked) << "a new video shows the hidden monitor";
    // A detached window is a choice of the editor, and a new video must not dock it again; just a
    // hidden monitor is brought back.
    monitor.setMode(VideoMode::Detached);
    importMixed(*model_, {QUrl::fromLocalFile(media("b.mov"))});
    EXPECT_EQ(monitor.mode(), VideoMode::Detached);
    // An offset other than 0, so that the rows below can tell a relink, which keeps 4800, from a
    // new video, which starts at 0.
    monitor.setOffset(4800);

    struct Row {
        const char* name;
        std::optional<QString> answer;
        bool relink;
        std::optional<VideoRef> expect;
        const char* line;
        const char* title;
    };
    // The rows depend on their order, because the monitor keeps its state between them: the
    // cancelled one expects b.mov still at 4800, the relink moves to another file at that offset,
    // and the last puts b.mov back at 0.
    const Row rows[] = {
        {"cancelled", std::nullopt, true, VideoRef{media("b.mov"), 4800}, "panou Open video: anulat, nicio modificare",
         "Alege din nou fișierul"},
        {"relink keeps the offset", media("moved.mov"), true, VideoRef{media("moved.mov"), 4800},
         "panou Open video: OK", "Alege din nou fișierul"},
        {"a new video starts at 0", media("b.mov"), false, VideoRef{media("b.mov"), 0}, "panou Open video: OK",
         "Adaugă video de referință"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dialogs_.openAnswers.push_back(row.answer);
        importVideoPanel(*model_, row.relink, Lang::ro);
        EXPECT_EQ(dialogs_.opens.back().message, QString::fromUtf8(row.title));
        EXPECT_EQ(monitor.ref(), row.expect);
        EXPECT_TRUE(log().endsWith(QString(row.line) + "\n") || log().contains(QString(row.line) + "\n"));
    }
    ASSERT_FALSE(dialogs_.opens.empty());
    const QString filter = dialogs_.opens.back().type.nameFilters.value(0);
    // The comparison minds the case, so the filter has to offer lower-case and upper-case endings,
    // as cameras write both.
    for (const char* ext : {"*.mp4", "*.MOV", "*.m2ts", "*.3gp", "*.webm"}) EXPECT_TRUE(filter.contains(ext)) << ext;
    // The session holds what the monitor holds.
    EXPECT_EQ(model_->snapshot().video, monitor.ref());
}

// -- AIFF files and their working copies

TEST_F(ImportTest, AiffCompressionTypesImport) {
    struct Case {
        const char* name;
        QString codec;
    };
    const Case cases[] = {
        {"ulaw.aifc", "pcm_mulaw"},  {"alaw.aifc", "pcm_alaw"},   {"ima.aifc", "adpcm_ima_qt"},
        {"float.aifc", "pcm_f32be"}, {"plain.aiff", "pcm_s16be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString f = media(c.name);
        // One second at 44100 Hz, which is where the 44100 frames in the log line for plain.aiff
        // come from.
        ASSERT_TRUE(run("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                   "sine=frequency=440:sample_rate=44100:duration=1", "-c:a", c.codec, f}));
        // The bytes of the original are kept to show that the conversion reads it and leaves it
        // unchanged.
        const QByteArray before = importedBytes(f);
        add({f});
        EXPECT_EQ(model_->issue(), std::nullopt) << log().toStdString();
        const QString id = QString(c.name).section('.', 0, 0);
        const Track& t = track(id);
        // For a converted file, source is the original and url the WAV copy in the Imported
        // folder. The name of the copy is worked out from the path and the stamp of the original.
        EXPECT_EQ(t.source, QUrl::fromLocalFile(f));
        EXPECT_EQ(t.sourceStamp, sourceStamp(f));
        EXPECT_EQ(t.url, QUrl::fromLocalFile(imported() + "/" + workingCopyName(f, sourceStamp(f))));
        EXPECT_TRUE(QFile::exists(t.url.toLocalFile()));
        EXPECT_EQ(model_->notice(), (Notice{K::importDone, c.name}));
        EXPECT_EQ(importedBytes(f), before);
    }
    EXPECT_TRUE(log().contains(" ima4 → WAV float32 44100 Hz 1 can în "));
    EXPECT_TRUE(log().contains("AIFF plain.aiff: 44100 cadre 44100 Hz 1 can 16 biți → WAV float32 44100 Hz 1 can"));
}

TEST_F(ImportTest, TruncatedAndForeignFilesLeaveImportedEmpty) {
    ASSERT_TRUE(
        run("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", media("whole.aiff"), "synth", "0.5", "sine", "300"}));
    const QByteArray whole = importedBytes(media("whole.aiff"));
    // Half a second of 16-bit stereo at 48000 Hz is 96000 bytes of sound. Cutting 1001 bytes off
    // the end leaves a header that promises more than the file holds.
    write(media("cut.aiff"), whole.left(whole.size() - 1001));
    // Starts with FORM as an AIFF file does, but the type that follows is WAVE, so the name and
    // the first four bytes are not enough to get in.
    write(media("fake.aif"), "FORM....WAVEnot really");
    add({media("cut.aiff")});
    EXPECT_EQ(model_->issue(), (Notice{K::importTruncated, "cut.aiff"}));
    add({media("fake.aif")});
    EXPECT_EQ(model_->issue(), (Notice{K::importTruncated, "cut.aiff", {Notice{K::importNotAiff, "fake.aif"}}}))
        << "the later import adds to the notice";
    EXPECT_TRUE(model_->tracks().empty());
    // A failed conversion has to take its half-written copy away again.
    EXPECT_TRUE(importedFiles().isEmpty()) << importedFiles().join(",").toStdString();
    EXPECT_TRUE(log().contains("AIFF cut.aiff: EȘUAT: fișier trunchiat"));
}

TEST(ImportFailure, EachConversionFailureNamesItsIssue) {
    // The failure is a variant of import and extraction errors. A truncated file, a file that is
    // no AIFF and a missing audio stream have notices of their own; the others share importFailed,
    // as does the default value from before an answer arrives.
    const struct {
        const char* name;
        ConvertFailure failure;
        K key;
    } cases[] = {
        {"truncated", ImportProblem::truncated(100, 90), K::importTruncated},
        {"not AIFF", ImportProblem::notAiff(), K::importNotAiff},
        {"unreadable header", ImportProblem::unreadable("x"), K::importFailed},
        {"no audio stream", ExtractError::noAudio(), K::importNoAudio},
        {"decoder", ExtractError::reader("x"), K::importFailed},
        {"writer", ExtractError::writer("x"), K::importFailed},
        {"cancelled", ExtractError::cancelled(), K::importFailed},
        {"no answer yet", ConvertFailure{}, K::importFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(noticeKey(c.failure), c.key);
        // The text must be the one the held error gives of itself, whichever type the variant
        // holds.
        EXPECT_EQ(describe(c.failure), std::visit([](const auto& e) { return e.description(); }, c.failure));
    }
}

TEST(ImportFailure, FilesACancelLeftUnstartedAreNamedByTheFirstThreeAndCounted) {
    // Up to three names are written out and the rest is a number: six files give a.aif, b.aif,
    // c.aif and 3 others.
    const struct {
        QStringList names;
        const char* named;
        int others;
    } cases[] = {
        {{"a.aif"}, "a.aif", 0},
        {{"a.aif", "b.aif", "c.aif"}, "a.aif, b.aif, c.aif", 0},
        {{"a.aif", "b.aif", "c.aif", "d.aif"}, "a.aif, b.aif, c.aif", 1},
        {{"a.aif", "b.aif", "c.aif", "d.aif", "e.aif", "f.aif"}, "a.aif, b.aif, c.aif", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(notStartedNotice(c.names), (Notice{K::importNotStarted, c.named, {}, c.others})) << c.named;
}

TEST_F(ImportTest, CancelStopsTheConversion) {
    // Ten minutes of 24-bit stereo, about 173 MB of sound, so that the conversion is still running
    // when the cancel arrives.
    ASSERT_TRUE(
        run("sox", {"-n", "-r", "48000", "-c", "2", "-b", "24", media("long.aiff"), "synth", "600", "sine", "300"}));
    ASSERT_TRUE(
        run("sox", {"-n", "-r", "48000", "-c", "1", "-b", "16", media("next.aiff"), "synth", "1", "sine", "300"}));
    importFiles(*model_, {QUrl::fromLocalFile(media("long.aiff")), QUrl::fromLocalFile(media("next.aiff"))});
    // Waits for real progress, because a cancel before that could meet a file that is merely
    // queued, and the test is about stopping a conversion midway.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return model_->imports().importing() && model_->imports().importing()->progress > 0; }, 30000));
    // Stops the running file and drops those still waiting, which is why next.aiff is named as not
    // started and not as cancelled.
    model_->imports().cancel();
    waitIdle();
    EXPECT_TRUE(model_->tracks().empty());
    EXPECT_EQ(model_->notice(), (Notice{K::importCancelled, "long.aiff", {Notice{K::importNotStarted, "next.aiff"}}}))
        << "the file never started is named";
    EXPECT_EQ(model_->imports().importing(), std::nullopt);
    EXPECT_TRUE(importedFiles().isEmpty()) << importedFiles().join(",").toStdString();
    EXPECT_TRUE(log().contains("anulare cerută de utilizator"));
    EXPECT_TRUE(log().contains("AIFF long.aiff: anulat; nicio pistă adăugată"));
}

TEST_F(ImportTest, LostWorkingCopyIsRebuiltAtItsPathUnlessTheSourceChanged) {
    ASSERT_TRUE(
        run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", media("b.aiff"), "synth", "0.5", "sine", "300"}));
    add({media("b.aiff"), wav("a.wav")});
    settle();
    ASSERT_EQ(model_->tracks().size(), 2u);
    const QStringList order = ids();
    // The session is taken while the working copy still exists, so applying it after the removal
    // looks like opening a project whose copy was lost.
    const QByteArray session = model_->snapshot().encode();
    const QString copy = track("b").url.toLocalFile();
    const QByteArray copyBytes = importedBytes(copy);

    ASSERT_TRUE(QFile::remove(copy));
    model_->apply(session, "sesiune");
    waitIdle();
    EXPECT_EQ(ids(), order) << "back in the restored order";
    // Converting the unchanged original again gives the same bytes at the same path, so the
    // track's url needs no change.
    EXPECT_EQ(importedBytes(copy), copyBytes);
    EXPECT_TRUE(log().contains("copie regenerată din original: b.aiff → " + copy));
    settle();

    // A touched source no longer matches its stamp: the track is missing,
    // and kept.
    ASSERT_TRUE(QFile::remove(copy));
    QFile src(media("b.aiff"));
    ASSERT_TRUE(src.open(QIODevice::ReadWrite));
    // The contents stay the same and just the time moves back an hour. That is enough for the
    // stamp to differ, and a copy is not rebuilt from a source that may have changed.
    ASSERT_TRUE(src.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    src.close();
    model_->apply(session, "sesiune");
    waitIdle();
    EXPECT_EQ(ids(), order);
    EXPECT_FALSE(QFile::exists(copy));
    ASSERT_TRUE(model_->notice());
    EXPECT_EQ(model_->notice()->key, K::filesMissing);
}

TEST_F(ImportTest, FailedRebuildKeepsTheTracksAsMissing) {
    ASSERT_TRUE(
        run("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", media("b.aiff"), "synth", "0.5", "sine", "300"}));
    add({media("b.aiff")});
    settle();
    const QByteArray session = model_->snapshot().encode();
    const QString copy = track("b").url.toLocalFile();
    ASSERT_TRUE(QFile::remove(copy));
    // Same size and time, other content: the stamp matches but the file is no AIFF.
    QFile src(media("b.aiff"));
    // Read before the file is opened for writing, since the write below changes it and the stamp
    // must match again afterwards.
    const QDateTime time = QFileInfo(src).lastModified();
    ASSERT_TRUE(src.open(QIODevice::ReadWrite));
    // Overwrites the first four bytes, the FORM mark, in place; opening for reading and writing
    // does not cut the file, so its size stays the same.
    src.write("JUNK");
    // Pushes the bytes out before the time is set. Written later, at the close, they would give
    // the file a new time and the stamp would no longer match.
    src.flush();
    ASSERT_TRUE(src.setFileTime(time, QFileDevice::FileModificationTime));
    src.close();
    model_->apply(session, "sesiune");
    waitIdle();
    EXPECT_EQ(ids(), QStringList{"b"}) << "kept, so a later open can try again";
    EXPECT_EQ(model_->issue(), (Notice{K::importFailed, "b.aiff"}));
    EXPECT_TRUE(log().contains("regenerare EȘUATĂ pentru b.aiff: "));
    // The session on disk must still hold the track too, or the failed rebuild would lose it at
    // the next start.
    EXPECT_TRUE(importedBytes(path("support/session.zuvo")).contains("\"b\""));
}

} // namespace
