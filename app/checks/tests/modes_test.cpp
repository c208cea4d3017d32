// The check modes as processes of the real ZUVO, each in fresh folders,
// offscreen, with the engine built in this tree.
#include "base/app_version.h"
#include "mode_run.h"

using zuvo::app::checks::test::ModeRun;

// The engine writes its own fixtures first, then the selftest reads them through ZUVO_FIXTURES.
// Standard output has to be exactly the one OK line, so an extra line fails the test even with
// status 0.
TEST(Modes, SelftestWithTheEngineFixturesPasses) {
    ModeRun r;
    const QString fixtures = r.home.filePath(QStringLiteral("fixtures"));
    // Without fixtures the selftest's answer would mean nothing, so the test stops here. tool() is
    // true only for a normal exit with status 0 within 120 seconds.
    ASSERT_TRUE(r.tool(QStringLiteral(ZUVO_CLI), {QStringLiteral("fixtures"), QStringLiteral("--dir"), fixtures}));
    // ModeRun has already removed the caller's value, so the selftest sees only this folder.
    r.env.insert(QStringLiteral("ZUVO_FIXTURES"), fixtures + QLatin1Char('/'));
    const auto [lines, status] = r.zuvo({QStringLiteral("--selftest")}, 300000);
    EXPECT_EQ(lines, QStringList{"SELFTEST OK"});
    EXPECT_EQ(status, 0);
    // The exports went to the run's own folder and were removed.
    EXPECT_TRUE(QDir(r.home.path()).entryList({QStringLiteral("zuvo_e*.wav")}).isEmpty());
}

// The selftest is expected to fail here, but only for its missing fixtures. What is tested is its
// measurement over a long file: three output lines, with the cancellation latency first, the
// replacement time second and the verdict last.
TEST(Modes, SelftestMeasuresEveryCancellationOfALongRecording) {
    ModeRun r;
    const QString speech = r.home.filePath(QStringLiteral("speech.wav"));
    // In the sox call below, "repeat 80" plays the speech 81 times and "trim 0 360" cuts the
    // result at six minutes, so a sentence of about 4.5 seconds or more is enough to fill it.
    const QString longWav = r.home.filePath(QStringLiteral("long.wav"));
    if (!r.tool(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), speech,
                                              QStringLiteral("The quick brown fox jumps over the lazy dog while "
                                                             "the editor listens to the noisy room tone.")}))
        GTEST_SKIP() << "espeak-ng is missing";
    // Speech repeated over pink noise, 48 kHz mono, six minutes: long enough
    // that a render on two fast cores still runs at the last attempt's 2.3 s.
    ASSERT_TRUE(r.tool(QStringLiteral("sox"),
                       {QStringLiteral("-m"), QStringLiteral("-v"), QStringLiteral("1"), speech, QStringLiteral("-v"),
                        QStringLiteral("0"), speech, longWav, QStringLiteral("rate"), QStringLiteral("48000"),
                        QStringLiteral("repeat"), QStringLiteral("80"), QStringLiteral("trim"), QStringLiteral("0"),
                        QStringLiteral("360")}));
    // The noise is mixed into the speech first and the volume halved afterwards, so both are
    // lowered together and their ratio stays as mixed.
    const QString noisy = r.home.filePath(QStringLiteral("noisy.wav"));
    ASSERT_TRUE(r.tool(QStringLiteral("sox"), {longWav, noisy, QStringLiteral("synth"), QStringLiteral("pinknoise"),
                                               QStringLiteral("mix"), QStringLiteral("vol"), QStringLiteral("0.5")}));
    r.env.insert(QStringLiteral("ZUVO_LONG"), noisy);
    // An engine whose waveform jobs take 1.5 s longer, as on a loaded
    // machine: the model starts the first render only after the new file's
    // waveforms are made, and each attempt cancels a render that is running.
    const QString slowWave = r.home.filePath(QStringLiteral("slow-wave-engine"));
    {
        // The inner scope matters: the file is flushed and closed when `script` is destroyed,
        // before ZUVO starts it. A script still open for writing could be incomplete or refused by
        // the system as busy.
        QFile script(slowWave);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Only the "wave" subcommand is delayed; every other call goes straight to the engine.
        // `exec` replaces the shell with the engine under the same process id, so a signal sent to
        // cancel a render reaches the engine and not a waiting shell. "$@" hands over the
        // arguments unchanged, spaces included.
        script.write(QStringLiteral("#!/bin/sh\nif [ \"$1\" = wave ]; then sleep 1.5; fi\nexec '%1' \"$@\"\n")
                         .arg(QStringLiteral(ZUVO_CLI))
                         .toUtf8());
        // A newly written file is not executable, and the script is started by its path, so the
        // owner needs the execute bit.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // This replaces the engine path set by modeEnvironment, for this run's processes only.
    r.env.insert(QStringLiteral("ZUVO_ENGINE_PATH"), slowWave);
    const auto [lines, status] = r.zuvo({QStringLiteral("--selftest")}, 500000);
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("cancel_latency_s min ")) << lines[0].toStdString();
    // This suffix leaves the number of attempts open. A line ending in "(n=5, rezoluție ~1 ms)"
    // passes here and fails the stricter check below, which separates a lost attempt from a
    // changed format.
    EXPECT_TRUE(lines[0].endsWith(" rezoluție ~1 ms)")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("replace_total_s ")) << lines[1].toStdString();
    // Every attempt found its render running and measured its cancellation
    // within the limit.
    EXPECT_TRUE(lines[0].endsWith(" (n=6, rezoluție ~1 ms)")) << lines.join('\n').toStdString();
    // These three fragments would appear in the failure list if an attempt found no render
    // running, if the rendering state was wrong or if the replacement failed. The list may hold
    // other entries, but none of these.
    EXPECT_FALSE(lines[2].contains(QStringLiteral(": nu randa"))) << lines[2].toStdString();
    EXPECT_FALSE(lines[2].contains(QStringLiteral("rendering="))) << lines[2].toStdString();
    EXPECT_FALSE(lines[2].contains(QStringLiteral("înlocuire"))) << lines[2].toStdString();
    // ZUVO_FIXTURES was removed from the environment and not set again, so its absence must be the
    // first failure listed.
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("SELFTEST FAIL: [\"ZUVO_FIXTURES nesetat\"")))
        << lines[2].toStdString();
    // A failed selftest ends with 1; a crash would show as -1 from run().
    EXPECT_EQ(status, 1);
}

TEST(Modes, ProcessingCheckKeepsItsProjectFileUnderTheStorageRoot) {
    ModeRun r;
    const QString root = r.home.filePath(QStringLiteral("root"));
    r.env.insert(QStringLiteral("ZUVO_STORAGE_ROOT"), root);
    // The result path is relative and lands in the home folder, because run() makes that the
    // working directory.
    const auto [lines, status] = r.zuvo({QStringLiteral("--proc-check"), QStringLiteral("r.json")}, 60000);
    EXPECT_EQ(lines, QStringList{"PROC-CHECK OK"});
    EXPECT_EQ(status, 0);
    QFile doc(r.home.filePath(QStringLiteral("r.json")));
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    // The result must name the project file by its full path under the given root, so a file kept
    // in the default place would not match.
    EXPECT_TRUE(QString::fromUtf8(doc.readAll()).contains(root + "/evidence/b21/persist/roundtrip.zuvo"));
}

TEST(Modes, MultichannelCheckOfASixChannelFile) {
    ModeRun r;
    const QString six = r.home.filePath(QStringLiteral("six.wav"));
    // Six distinct tones, 48 kHz, 24-bit, two seconds; their sum stays below full scale.
    ASSERT_TRUE(
        r.tool(QStringLiteral("sox"),
               {QStringLiteral("-n"),    QStringLiteral("-r"),  QStringLiteral("48000"), QStringLiteral("-b"),
                QStringLiteral("24"),    QStringLiteral("-c"),  QStringLiteral("6"),     six,
                QStringLiteral("synth"), QStringLiteral("2"),   QStringLiteral("sine"),  QStringLiteral("220"),
                QStringLiteral("sine"),  QStringLiteral("330"), QStringLiteral("sine"),  QStringLiteral("440"),
                QStringLiteral("sine"),  QStringLiteral("550"), QStringLiteral("sine"),  QStringLiteral("660"),
                QStringLiteral("sine"),  QStringLiteral("770"), QStringLiteral("vol"),   QStringLiteral("0.1")}));
    // The folder for the result has to exist before the run: a result path in a missing folder is
    // refused, as the last test here shows.
    QDir().mkpath(r.home.filePath(QStringLiteral("out")));
    const auto [lines, status] = r.zuvo({QStringLiteral("--multich-check"), six, QStringLiteral("out/r.json")}, 400000);
    EXPECT_EQ(lines, QStringList{"MULTICH CHECK OK"});
    EXPECT_EQ(status, 0);
    QFile doc(r.home.filePath(QStringLiteral("out/r.json")));
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(doc.readAll());
    // The five error keys belong to comparisons that a stereo source skips. The other keys are
    // searched with their quotes, so "piste" inside a longer word does not count.
    for (const char* key : {"mix_toate_eroare_max", "solo_c2_eroare_max", "mute_c1_eroare_max", "redeschis_eroare_max",
                            "reimport_sync_eroare_max", "\"sursă\"", "\"piste\"", "\"durată_s\"", "\"export\""})
        EXPECT_TRUE(text.contains(QString::fromUtf8(key))) << key;
    // The export is written beside the result, with the source's base name "six" in its own.
    EXPECT_TRUE(QFile::exists(r.home.filePath(QStringLiteral("out/export_six-0.6.0.wav"))));
}

TEST(Modes, MultichannelCheckOfAStereoSourceSkipsTheMixComparisons) {
    ModeRun r;
    const QString two = r.home.filePath(QStringLiteral("two.wav"));
    ASSERT_TRUE(r.tool(QStringLiteral("sox"),
                       {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-b"),
                        QStringLiteral("16"), QStringLiteral("-c"), QStringLiteral("2"), two, QStringLiteral("synth"),
                        QStringLiteral("1"), QStringLiteral("sine"), QStringLiteral("300"), QStringLiteral("sine"),
                        QStringLiteral("500"), QStringLiteral("vol"), QStringLiteral("0.3")}));
    const auto [lines, status] = r.zuvo({QStringLiteral("--multich-check"), two, QStringLiteral("r.json")}, 400000);
    EXPECT_EQ(lines, QStringList{"MULTICH CHECK OK"});
    EXPECT_EQ(status, 0);
    QFile doc(r.home.filePath(QStringLiteral("r.json")));
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(doc.readAll());
    // All five comparison keys of the six-channel test end in this suffix, so one search covers
    // them.
    EXPECT_FALSE(text.contains(QStringLiteral("_eroare_max"))) << text.toStdString();
    // The export entry shows that the check went on past the skipped comparisons and did not just
    // stop early.
    EXPECT_TRUE(text.contains(QStringLiteral("\"export\""))) << text.toStdString();
}

TEST(Modes, MultichannelCheckOfAnUnreadableSource) {
    ModeRun r;
    // Nothing creates none.wav in the fresh home folder, so the source cannot be opened.
    const auto [lines, status] =
        r.zuvo({QStringLiteral("--multich-check"), QStringLiteral("none.wav"), QStringLiteral("r.json")}, 60000);
    // One FAIL line per failure comes first, then the summary with their number.
    EXPECT_EQ(lines, QStringList({"FAIL nu pot citi sursa independent", "MULTICH CHECK: 1 eșecuri"}));
    EXPECT_EQ(status, 1);
    QFile doc(r.home.filePath(QStringLiteral("r.json")));
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    // The document is compared as text, so key order, indentation and the final newline count too.
    // It still gets written when the source cannot be read, holding only the failures and the
    // version.
    EXPECT_EQ(QString::fromUtf8(doc.readAll()),
              "{\n  \"eșecuri\": [\n    \"nu pot citi sursa independent\"\n  ],\n  \"versiune\": \"" +
                  QString(zuvo::app::kZuvoVersion) + "\"\n}\n");
}

// A mode whose result cannot be written is refused before its check starts:
// the refusal, naming the folder, is its one failure, and the check leaves
// no trace (no run folder, no log of its work, no file).
TEST(Modes, AResultThatCannotBeWrittenIsRefusedBeforeTheCheckStarts) {
    ModeRun r;
    // The modes get relative paths, but their messages name absolute ones, so the expected texts
    // are built from this folder.
    const QString home = r.home.path();
    const QString six = r.path(QStringLiteral("six.wav"));
    // Six channels of two seconds: the multichannel check would import them,
    // export and wait on the export's failure.
    ASSERT_TRUE(r.tool(QStringLiteral("sox"),
                       {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                        QStringLiteral("6"), six, QStringLiteral("synth"), QStringLiteral("2"), QStringLiteral("sine"),
                        QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.1")}));
    // Three obstacles are used: a folder where the result file should go, a plain file where its
    // folder should be, and "missing", which is never created.
    QDir().mkpath(r.path(QStringLiteral("folder")));
    QFile file(r.path(QStringLiteral("file.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // One arg() call fills both places marked %1, since they share the number.
    const QString missing = QStringLiteral("fișierul de rezultat %1/missing/r.json nu poate fi scris: dosarul "
                                           "%1/missing nu există")
                                .arg(home);
    const QString underFile = QStringLiteral("fișierul de rezultat %1/file.txt/r.json nu poate fi scris: %1/file.txt "
                                             "nu este un dosar")
                                  .arg(home);
    const QString aFolder = QStringLiteral("fișierul de rezultat %1/folder nu poate fi scris: este un dosar").arg(home);
    struct Case {
        const char* why;
        QStringList args;
        const char* variable; // the multichannel mode's choice; none for its own check
        QStringList lines;
    };
    // The two render modes take a folder and not a result file, so their refusal says that the
    // folder does not exist and has no summary line after it.
    const Case cases[] = {
        {"multichannel",
         {"--multich-check", six, "missing/r.json"},
         nullptr,
         {"FAIL " + missing, "MULTICH CHECK: 1 eșecuri"}},
        {"transport",
         {"--multich-check", six, "missing/r.json"},
         "ZUVO_TRANSPORT",
         {"FAIL " + missing, "MULTICH CHECK: 1 eșecuri"}},
        {"edit import",
         {"--multich-check", six, "file.txt/r.json"},
         "ZUVO_EDIT_JSON",
         {"FAIL " + underFile, "MULTICH CHECK: 1 eșecuri"}},
        {"pairs", {"--multich-check", six, "folder"}, "ZUVO_PAIRS", {"FAIL " + aFolder, "MULTICH CHECK: 1 eșecuri"}},
        {"video",
         {"--video-check", home, six, "missing/r.json"},
         nullptr,
         {"FAIL " + missing, "VIDEO CHECK: 1 eșecuri"}},
        {"extraction",
         {"--extract-check", six, six, "missing/r.json"},
         nullptr,
         {"FAIL " + missing, "EXTRACT CHECK: 1 eșecuri"}},
        {"processing", {"--proc-check", "missing/r.json"}, nullptr, {"PROC-CHECK EȘEC: [\"" + missing + "\"]"}},
        {"concept renders",
         {"--render-concepts", "file.txt/renders"},
         nullptr,
         {"FAIL dosarul " + home + "/file.txt/renders nu există"}},
        {"segmented renders",
         {"--render-segmented", "file.txt/renders"},
         nullptr,
         {"FAIL dosarul " + home + "/file.txt/renders nu există"}},
    };
    // Taken once, after the test's own files are in place and before any mode runs. Hidden entries
    // are included, so a dot folder left behind shows as well, and a trace left by one case also
    // fails the cases after it.
    const QStringList before = QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The environment is put back after each run, so a case sees only its own variable.
        // Otherwise ZUVO_TRANSPORT would still be set when the edit import case adds
        // ZUVO_EDIT_JSON.
        const QProcessEnvironment plain = r.env;
        if (c.variable) r.env.insert(QString::fromLatin1(c.variable), QStringLiteral("1"));
        const auto [lines, status] = r.zuvo(c.args, 60000);
        r.env = plain;
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(status, 1);
        QStringList after = QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // The log is the one new file allowed. It cannot be in `before`, and removing it does
        // nothing when no log was written.
        after.removeAll(QStringLiteral("ZUVO.log"));
        EXPECT_EQ(after, before) << "no run folder, no result";
        // text() gives an empty string when there is no log, so a mode that logged nothing passes
        // too.
        EXPECT_FALSE(r.text(QStringLiteral("ZUVO.log")).contains(QStringLiteral("dosarul rulării")));
    }
}
