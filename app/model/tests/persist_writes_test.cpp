// The writes of projects and of the session: when they are made, and what a
// failing write, a save killed at any step or a killed writer leaves.

#include <gtest/gtest.h>

#include <csignal>

#include <string>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include "model/files/session.h"
#include "model/files/start_settle.h"
#include "model/files/temp_records.h"
#include "model/render_results.h"
#include "model/tests/persist_fixture.h"
#include "shell/core/file_lock.h"
#include "shell/core/settings.h"
#include "shell/core/tests/faulty_file_ops.h"

using namespace zuvo::app;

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

// The session is written only while its guard says this process keeps it
// (another process owns the support folder now): a refused write leaves
// the file as the other wrote it, and writeSession() writes it again once
// the guard allows.
TEST_F(Persist, ASessionGuardThatRefusesLeavesTheSessionAlone) {
    save(*model_, {track("a")});
    bool keeps = false;
    model_->setSessionGuard([&keeps] { return keeps; });
    writeFile(session(), "the other owner's session");
    save(*model_, {track("b")});
    EXPECT_EQ(readAll(session()), "the other owner's session");
    keeps = true;
    model_->writeSession();
    EXPECT_EQ(ProjectFile::decode(readAll(session()))->tracks[0].id, "b");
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
