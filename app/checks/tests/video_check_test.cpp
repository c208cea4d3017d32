// The whole video check as a process of the real ZUVO on the generated
// media fixtures, offscreen and on the null output. Its timing rules are
// judged on an idle machine with a sound server; every other rule must
// pass here. The result file stays in the build folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <iostream>

#include "mode_run.h"

namespace {

using zuvo::app::checks::test::ModeRun;

// The rules that measure timing on this machine. The rate correction's
// answer to a picture moved by ±40 ms is one of them: how far ahead or
// behind the picture lands depends on how long its seek takes against the
// running clock (a slow seek leaves it inside the threshold or beyond a
// frame and a half); the correction itself is tested on a fake clock in
// the video monitor's tests. The offset's placements are not: the check
// reads them once the monitor's seek has landed, however long it took.
bool isTimingRule(const QString& failure) {
    static const QRegularExpression timing(QStringLiteral(
        "^(derivă maximă la tic |derivă p95 |seek în pauză: eroare |seek: eroare maximă |comparație: video "
        "|(AAC|PCM) de la [0-9.]+ s eveniment [0-9]+: imagine−audio |(AAC|PCM) de la [0-9.]+ s: [0-9]+ evenimente "
        "detectate din |corecția nu a (încetinit|accelerat) video-ul după )"));
    return timing.match(failure).hasMatch();
}

TEST(VideoCheck, TimingRulesAreTheOnlyOnesAllowedToFail) {
    const QString fixtures = qEnvironmentVariable("ZUVO_MEDIA_FIXTURES");
    ASSERT_TRUE(QFile::exists(fixtures + QStringLiteral("/long_640x360_25fps_600s.mp4"))) << fixtures.toStdString();
    ModeRun run;
    ASSERT_TRUE(run.home.isValid());
    run.makeFolders();
    const QString wav = run.path(QStringLiteral("long.wav"));
    ASSERT_TRUE(run.tool(QStringLiteral("sox"), {"-n", "-r", "48000", "-b", "24", "-c", "1", wav, "synth", "110",
                                                 "sine", "220", "vol", "0.2"}));

    const QString kept = QStringLiteral(ZUVO_ARTEFACTS "/video_check");
    QDir(kept).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(kept));
    const QString out = kept + QStringLiteral("/r.json");

    // The caller's work folder: the extraction works under it, as in the
    // extraction-only form, though the check points the engine elsewhere.
    const QString callerWork = run.path(QStringLiteral("caller-work"));
    run.env.insert(QStringLiteral("ZUVO_WORK_DIR"), callerWork);
    const auto [lines, status] = run.zuvo({QStringLiteral("--video-check"), fixtures, wav, out}, 1100 * 1000);
    if (const QString log = run.text(QStringLiteral("ZUVO.log")); !log.isEmpty()) {
        QFile copy(kept + QStringLiteral("/ZUVO.log"));
        if (copy.open(QIODevice::WriteOnly)) copy.write(log.toUtf8());
    }

    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject r = QJsonDocument::fromJson(file.readAll()).object();
    const QStringList keys = {"memoria_inițială_MB",
                              "audio_eșantioane",
                              "forme",
                              "stare_unsupported_ffv1_10s.mkv",
                              "stare_fake_not_video.mp4",
                              "stare_lipsă",
                              "sunet",
                              "derivă",
                              "seek_erori_ms",
                              "decalaj",
                              "proiect",
                              "comparație",
                              "memoria_finală_MB",
                              "dispozitive",
                              "probă_sincronizare",
                              "viteză_doar_video",
                              "mix_sha256",
                              "extragere",
                              "extragere_exactitate",
                              "fără_audio",
                              "anulare",
                              "eșecuri",
                              "versiune"};
    for (const QString& key : keys) EXPECT_TRUE(r.contains(key)) << key.toStdString();
    // Every step ran in full on 110 s of audio: six seeks, 70 s of play,
    // four sync runs of 5 and 3 events.
    EXPECT_EQ(r["audio_eșantioane"].toInteger(), 110 * 48000);
    EXPECT_EQ(r["seek_erori_ms"].toArray().size(), 6);
    EXPECT_EQ(r["derivă"].toObject()["redare_s"].toDouble(), 70.0);
    EXPECT_EQ(r["forme"].toArray().size(), 4);
    EXPECT_EQ(r["probă_sincronizare"].toObject()["rânduri"].toArray().size(), 4);
    EXPECT_TRUE(QFile::exists(callerWork + QStringLiteral("/vc_extract/PCM_audio.wav")));

    QStringList others;
    for (const QJsonValue& f : r["eșecuri"].toArray()) {
        const QString failure = f.toString();
        if (isTimingRule(failure)) std::cout << "timing (judged on an idle machine): " << failure.toStdString() << "\n";
        else others << failure;
    }
    EXPECT_TRUE(others.isEmpty()) << others.join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last() == QStringLiteral("VIDEO CHECK OK") || lines.last().startsWith("VIDEO CHECK: "))
        << lines.last().toStdString();
    EXPECT_EQ(status, r["eșecuri"].toArray().isEmpty() ? 0 : 1);
}

TEST(VideoCheck, AudioTheEngineCannotRenderEndsTheCheckWithOneFailure) {
    ModeRun run;
    ASSERT_TRUE(run.home.isValid());
    run.makeFolders();
    const QString wav = run.path(QStringLiteral("not_audio.wav"));
    QFile bad(wav);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("RIFF this is not a WAV file");
    bad.close();
    const QString out = run.path(QStringLiteral("r.json"));
    EXPECT_EQ(run.zuvo({QStringLiteral("--video-check"), run.home.path(), wav, out}).second, 1);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject r = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(r.keys(), QStringList({"eșecuri", "memoria_inițială_MB", "versiune"}));
    const QJsonArray fails = r["eșecuri"].toArray();
    ASSERT_EQ(fails.size(), 1);
    EXPECT_TRUE(fails[0].toString().startsWith(QStringLiteral("randare audio: "))) << fails[0].toString().toStdString();
}

} // namespace
