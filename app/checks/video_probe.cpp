/*
 * Measures how well picture and sound keep together, in stages that feed one result. A separate
 * model holding only clicks is run against the sync clips first. Then the caller's model gets a
 * long clip whose picture is pushed off by hand to see the rate correction answer, and its mix is
 * hashed before and after to show that the video left it alone. The audio extraction probe comes
 * last. The work folder is switched for the probe's model and must be switched back before the
 * caller's model renders again.
 */
#include "checks/video_probe.h"

#include <QElapsedTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <qcoro/qcorotimer.h>

#include "base/samples.h"
#include "checks/check_text.h"
#include "checks/device_estimates.h"
#include "checks/model_waits.h"
#include "checks/sync_meter.h"
#include "checks/video_probe_extract.h"
#include "checks/video_probe_sync.h"
#include "media/playback/player.h"
#include "model/project_model.h"
#include "model/render_results.h"
#include "model/transport.h"
#include "model/video_part.h"

namespace zuvo::app::checks::video_probe {

namespace {

using namespace std::chrono_literals;

struct SyncClip {
    const char* file;
    const char* label;
};
constexpr SyncClip kSyncClips[] = {{"probe_sync_10s_aac.mp4", "AAC"}, {"probe_sync_10s_pcm.mov", "PCM"}};
// Both clips are run from their beginning and from 4 s in, which makes four runs.
constexpr double kSyncStarts[] = {0.0, 4.0};

QCoro::Task<> sleepMs(int ms) { co_await QCoro::sleepFor(std::chrono::milliseconds(ms)); }

// A "?" means there is no mix file. run() has to test for it by name, since two of them would
// compare as equal.
QString mixFingerprint(const ProjectModel& m) {
    return m.results().mixPath() ? sha256(*m.results().mixPath()) : QStringLiteral("?");
}

// Rates seen while the monitor answers a picture moved by hand.
struct RateSamples {
    std::vector<float> audio;
    std::vector<bool> audioEnabled;
    std::vector<float> video;
};

// Moves the picture `ms` ahead of where it plays, then samples the rates
// 30 times, 50 ms apart.
QCoro::Task<> inject(ProjectModel& m, double ms, RateSamples& samples) {
    VideoPlayer& player = m.videoPart().monitor().player();
    const double t = player.currentTime();
    // Shared with the callback because the wait below gives up after 10 s, and a late callback
    // would otherwise write to a flag that no longer exists.
    auto done = std::make_shared<bool>(false);
    // The target is rounded to a whole project sample: 24.0 s plus 40 ms is 24.04 × 48000 =
    // 1153920.
    player.seek(std::round((t + ms / 1000) * kProjectRateHz) / kProjectRateHz, [done] { *done = true; });
    QElapsedTimer waited;
    waited.start();
    while (!*done && waited.elapsed() < 10000) co_await sleepMs(2);
    for (int i = 0; i < 30; ++i) {
        co_await sleepMs(50);
        // Without a current audio player the audio lists get no entry for this turn, so they can
        // be shorter than `video`.
        if (const Player* audio = currentAudioPlayer(m)) {
            samples.audio.push_back(audio->rate());
            samples.audioEnabled.push_back(audio->enableRate());
        }
        samples.video.push_back(player.rate());
    }
}

Json extremes(const std::vector<float>& v, bool max) {
    if (v.empty()) return -1.0;
    return double(max ? *std::max_element(v.begin(), v.end()) : *std::min_element(v.begin(), v.end()));
}

// The rate correction on the check's model; its failures and values.
QCoro::Task<Json> rateStage(QString dir, ProjectModel& m, QStringList& fails) {
    VideoMonitor& monitor = m.videoPart().monitor();
    monitor.load(QUrl::fromLocalFile(dir + QStringLiteral("/long_640x360_25fps_600s.mp4")), 0);
    QElapsedTimer waited;
    waited.start();
    while (!monitor.state().is(VideoState::Kind::Ready) && waited.elapsed() < 20000) co_await sleepMs(50);
    monitor.setOffset(0);
    // Starts at 960000 / 48000 = 20 s and plays 4 s first, so that the statistics cleared next do
    // not contain the start of playback.
    m.transport().seek(960000, true);
    m.play();
    co_await sleepMs(4000);
    monitor.resetStats();
    RateSamples s;
    // The picture is now ahead, so the correction has to slow it below 1. At the lowest rate the
    // check permits, 0.95, 40 ms take 0.04 / 0.05 = 0.8 s to make up, well inside the 1.5 s of
    // sampling.
    co_await inject(m, 40, s);
    const float slowest = monitor.rateMin();
    // The opposite case: the picture lags, and the rate has to rise above 1.
    co_await inject(m, -40, s);
    const float fastest = monitor.rateMax();
    co_await sleepMs(2000);
    const float settled = monitor.player().rate();
    m.transport().stop();

    const bool anyEnabled = std::find(s.audioEnabled.begin(), s.audioEnabled.end(), true) != s.audioEnabled.end();
    Json out = {{"audio",
                 {{"rate_min", extremes(s.audio, false)},
                  {"rate_max", extremes(s.audio, true)},
                  {"enableRate_vreodată", anyEnabled}}},
                {"video_rate_min_comandat", double(monitor.rateMin())},
                {"video_rate_max_comandat", double(monitor.rateMax())},
                {"după_+40ms_min", double(slowest)},
                {"după_−40ms_max", double(fastest)},
                {"video_rate_observat_min", extremes(s.video, false)},
                {"video_rate_observat_max", extremes(s.video, true)},
                {"după_stabilizare", double(settled)}};

    // An exact comparison is meant: the sound must play at precisely 1.0, and rate changes must
    // not even be enabled on its player.
    const bool audioMoved = std::any_of(s.audio.begin(), s.audio.end(), [](float r) { return r != 1.0f; });
    if (audioMoved || anyEnabled) fails << QStringLiteral("audio: rate/enableRate modificate de corecția video");
    if (!(slowest < 1.0f))
        fails << QStringLiteral("corecția nu a încetinit video-ul după +40 ms (min %1)").arg(floatText(slowest));
    if (!(fastest > 1.0f))
        fails << QStringLiteral("corecția nu a accelerat video-ul după −40 ms (max %1)").arg(floatText(fastest));
    const float lo = monitor.rateMin();
    const float hi = monitor.rateMax();
    if (!(lo >= 0.95f) || !(hi <= 1.05f)) fails << QStringLiteral("viteza video în afara 0,95–1,05");
    co_return out;
}

} // namespace

QCoro::Task<CheckResult> run(QString dir, QString wav, ProjectModel& m, PlayerEngine& playback, Settings& settings,
                             QString extractBase) {
    CheckResult r;
    r.rest["dispozitive"] = deviceEstimates();

    // The sync model: the clicks alone, in engine folders of its own.
    work(QStringLiteral("video_probe"));
    ProjectModel p(false, settings, &playback);
    Track clicks;
    clicks.id = QStringLiteral("clicks");
    clicks.url = QUrl::fromLocalFile(dir + QStringLiteral("/probe_clicks_48k_mono.wav"));
    clicks.role = Role::Dialogue;
    p.commit(Change::replace({clicks}).quiet());
    co_await p.render();
    // The folder is switched back on this early return as on the normal path, because the caller
    // goes on with its own model.
    if (p.results().error()) {
        r.fails << QStringLiteral("probă: randare audio: ") + p.results().error()->text();
        work(QStringLiteral("video"));
        co_return r;
    }

    Json runs = Json::array();
    for (const SyncClip& clip : kSyncClips) {
        for (const double from : kSyncStarts) {
            const QString label = runLabel(QString::fromLatin1(clip.label), from);
            const SyncRun one =
                co_await syncRun(p, dir + QLatin1Char('/') + QString::fromLatin1(clip.file), from, label);
            if (one.error) r.fails << *one.error;
            runs.push_back({{"clip", clip.file}, {"start_s", from}, {"evenimente", one.rows}});
            r.fails << rowFailures(label, one.rows);
        }
    }
    r.rest["probă_sincronizare"] = {
        {"rânduri", runs},
        {"metodă", "FrameTap (cadre reale) vs Player::currentTime, sondare ~1 kHz"},
        {"nu_măsoară", "imaginea de pe ecran, sunetul la ieșirea dispozitivului; vezi dispozitive (estimări)"}};

    work(QStringLiteral("video"));
    // Taken before the monitor loads, plays or speeds up anything in this stage; the render after
    // it must give the same bytes.
    const QString before = mixFingerprint(m);
    r.rest["viteză_doar_video"] = co_await rateStage(dir, m, r.fails);
    co_await m.render();
    const QString after = mixFingerprint(m);
    r.rest["mix_sha256"] = {{"înainte", before.toStdString()}, {"după", after.toStdString()}};
    if (before != after || before == QLatin1String("?"))
        r.fails << QStringLiteral("mixul randat diferă după interacțiunea cu video (%1 → %2)")
                       .arg(before.left(12), after.left(12));

    const CheckResult extraction = co_await video_probe::extraction(dir, wav, settings, extractBase);
    r.fails << extraction.fails;
    for (const auto& [key, value] : extraction.rest.items()) r.rest[key] = value;
    co_return r;
}

} // namespace zuvo::app::checks::video_probe
