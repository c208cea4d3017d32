// The application started with a WAV and an AIFF file (ZUVO_BINARY), its
// engine beside it: both become tracks of the session, the AIFF file gets a
// float working copy, a render starts, and the user's files stay as they were.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A file that cannot be opened reads as empty, which lets the polling below run before the
// application has written anything.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool sox(const QStringList& args) {
    QProcess p;
    p.start("sox", args);
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

TEST(ImportEndToEnd, WavAndAiffOnTheCommandLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath("a.wav"), b = dir.filePath("b.aiff");
    ASSERT_TRUE(sox({"-n", "-r", "48000", "-c", "2", "-b", "16", a, "synth", "1", "sine", "440"}));
    ASSERT_TRUE(sox({"-n", "-r", "44100", "-c", "1", "-b", "16", b, "synth", "1", "sine", "330"}));
    // Taken before the application starts, for the byte-for-byte comparison at the end.
    const QByteArray aBefore = readAll(a), bBefore = readAll(b);

    // Support, work, log, configuration and runtime paths all point into the temporary directory,
    // so the run neither reads nor changes the user's own session.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ZUVO_SUPPORT_DIR", dir.filePath("support"));
    env.insert("ZUVO_WORK_DIR", dir.filePath("work"));
    env.insert("ZUVO_LOG_FILE", dir.filePath("ZUVO.log"));
    env.insert("ZUVO_NO_RESTORE", "1");
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
    // An inherited engine path could select another engine than the one beside the binary.
    env.remove("ZUVO_ENGINE_PATH");
    QDir().mkpath(dir.filePath("runtime"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(ZUVO_BINARY, {a, b});
    ASSERT_TRUE(app.waitForStarted(10000));

    const QString session = dir.filePath("support/session.zuvo");
    const QString log = dir.filePath("ZUVO.log");
    // Both signs are needed: the session must name the two tracks, and the log must show that the
    // engine has processed something.
    const auto done = [&] {
        const QByteArray s = readAll(session);
        const QString l = QString::fromUtf8(readAll(log));
        return s.contains("\"id\": \"a\"") && s.contains("\"id\": \"b\"") && l.contains("[engine]") &&
               l.contains("procesat");
    };
    const bool finished = QTest::qWaitFor(done, 90000);
    // The application is ended before the result is asserted, so a timeout does not leave it
    // running, and its files no longer change while they are checked.
    app.kill();
    app.waitForFinished(10000);
    ASSERT_TRUE(finished) << readAll(log).toStdString() << readAll(session).toStdString();

    const QString l = QString::fromUtf8(readAll(log));
    EXPECT_TRUE(l.contains("[import] s=")) << l.toStdString();
    EXPECT_TRUE(l.contains("primite 2 fișiere; WAV 1, AIFF 1, alte tipuri 0"));
    EXPECT_TRUE(l.contains("WAV a.wav: 2 can 48000 Hz 16 biți int 48000 cadre; nume=niciunul;"));
    EXPECT_TRUE(l.contains("AIFF b.aiff: 44100 cadre 44100 Hz 1 can 16 biți → WAV float32 44100 Hz 1 can în "));

    // Hidden files are listed too, so a partial copy left under a dotted name would raise the
    // count above one. The WAV file gets no copy.
    const QStringList copies = QDir(dir.filePath("support/Imported")).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(copies.size(), 1) << copies.join(",").toStdString();
    // The stamp is the size in bytes, a dash and the modification time in whole seconds; the
    // integer division drops the milliseconds.
    const QString stamp = QString::number(QFileInfo(b).size()) + "-" +
                          QString::number(QFileInfo(b).lastModified().toMSecsSinceEpoch() / 1000);
    const QByteArray digest =
        QCryptographicHash::hash((QDir::cleanPath(b) + "|" + stamp).toUtf8(), QCryptographicHash::Sha256);
    EXPECT_EQ(copies[0], QString::fromLatin1(digest.left(4).toHex()) + "_b.wav");
    const QByteArray copy = readAll(dir.filePath("support/Imported/" + copies[0]));
    // Bytes 20 and 21 hold the format tag of the WAV header, low byte first; 3 means float
    // samples.
    EXPECT_EQ(copy.mid(20, 2), QByteArray("\x03\x00", 2)) << "IEEE float";
    // One second of mono at 44100 Hz is 44100 samples of 4 bytes; with 58 bytes of header that
    // makes 176458.
    EXPECT_EQ(copy.size(), 58 + 44100 * 4);

    EXPECT_EQ(readAll(a), aBefore);
    EXPECT_EQ(readAll(b), bBefore);
}

} // namespace
