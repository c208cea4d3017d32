/*
 * Drives one private project model through the handling of video clips and gathers failures and
 * measured values in a shared result. The audio is rendered first, because its length limits the
 * later steps. Those run in a fixed order on the same model and monitor, and some rely on the clip
 * or offset an earlier one left in place. A step loads or moves something, waits with a time
 * limit, reads the monitor, then records and judges what it saw. A failed expectation is noted and
 * the run goes on; a failed audio render ends it early. The wider probe comes last and its result
 * is merged in.
 */
#include "checks/video_monitor_check.h"

#include <QElapsedTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

#include <qcoro/qcorotimer.h>

#include "base/samples.h"
#include "checks/check_text.h"
#include "checks/model_waits.h"
#include "checks/process_memory.h"
#include "checks/run_folder.h"
#include "checks/video_probe.h"
#include "media/playback/clock.h"
#include "media/playback/output_choice.h"
#include "media/playback/player_engine.h"
#include "model/project_model.h"
#include "model/records/master_settings.h"
#include "model/records/project_file.h"
#include "model/render_results.h"
#include "model/transport.h"
#include "model/video_part.h"

namespace zuvo::app::checks {

namespace {

using namespace std::chrono_literals;

// At 48000 samples a second, second 30 of the timeline then shows second 430 of the clip, which is
// the figure drift() expects.
constexpr std::int64_t kLongOffset = -19200000; // the long clip began 400 s before the timeline
constexpr const char* kLandscape = "h_1920x1080_24fps_60s.mp4";
constexpr const char* kLong = "long_640x360_25fps_600s.mp4";

struct Shape {
    const char* file;
    double aspect;
    double fps;
};
// The third clip is the rotation case: its name gives a coded size of 1920x1080, but 1080 / 1920 =
// 0.5625 is expected. A monitor that ignored the rotation would report about 1.78 and fail.
const Shape kShapes[] = {{kLandscape, 16.0 / 9.0, 24},
                         {"v_1080x1920_30fps_20s.mp4", 0.5625, 30},
                         {"rot90_coded1920x1080_25fps_20s.mp4", 0.5625, 25},
                         {"sq_1080x1080_24fps_20s.mp4", 1.0, 24}};

struct Unsupported {
    const char* file;
    const char* description;
};
const Unsupported kUnsupported[] = {{"unsupported_ffv1_10s.mkv", "codec nesuportat"},
                                    {"fake_not_video.mp4", "nu e video"}};

// The playback all of the check's models share, on the output the
// environment chooses.
struct Playback {
    // Declared before the engine because members are built in declaration order and chooseOutput()
    // needs the clock; on destruction the engine goes first, while the clock still exists.
    SteadyClock clock;
    PlayerEngine engine{chooseOutput(clock)};
};

// Suspends the coroutine instead of blocking, so the event loop keeps running and the model and
// the monitor can move on while a check waits.
QCoro::Task<> sleepMs(int ms) { co_await QCoro::sleepFor(std::chrono::milliseconds(ms)); }

// Tests `holds` every 50 ms until it holds or `seconds` have passed, and
// once more at the end.
QCoro::Task<> waitUpTo(double seconds, std::function<bool()> holds) {
    // Nothing is returned on a timeout, so a caller that cares tests the condition again. `holds`
    // is a by-value parameter and lives in the coroutine frame across the sleeps; whatever it
    // captures by reference must outlive the await.
    QElapsedTimer clock;
    clock.start();
    while (!holds() && clock.elapsed() < seconds * 1000) co_await sleepMs(50);
}

bool isState(const VideoMonitor& v, VideoState::Kind kind) { return v.state().is(kind); }

// Until the picture stands where the transport sent it: no seek on its way
// and none waiting. How long that takes is the seek rules' measure, not the
// placement rules'.
QCoro::Task<> seekLanded(const VideoMonitor& v) {
    co_await waitUpTo(15, [&v] { return !v.seeking() && !v.pendingSeek(); });
}

QString sizeText(double w, double h) { return QStringLiteral("%1×%2").arg(std::int64_t(w)).arg(std::int64_t(h)); }

QString variantText(Variant v) {
    return v == Variant::Original ? QStringLiteral("original") : QStringLiteral("processed");
}

// State the steps share. `run` and `playback` are references, so a Check must not outlive either.
// Steps add to `r` and do not stop on a failure, which lets one run report several problems.
struct Check {
    QString dir;
    QString wav;
    RunFolder& run;
    Playback& playback;
    CheckResult r;
    // Length of the rendered audio in project samples. It stays 0 until videoMonitorCheck() has
    // rendered, and audioSeconds(), which bounds the playing time and the seek targets, is of no
    // use before that.
    std::int64_t samples = 0; // L

    QString fixture(const char* name) const { return dir + QLatin1Char('/') + QString::fromUtf8(name); }
    double videoTime(ProjectModel& m) { return m.videoPart().monitor().player().currentTime(); }
    double audioSeconds() const { return double(samples) / kProjectRateHz; }
    void fail(const QString& text) { r.fails << text; }
};

QCoro::Task<> shapes(Check& c, ProjectModel& m) {
    VideoMonitor& v = m.videoPart().monitor();
    Json entries = Json::array();
    for (const Shape& s : kShapes) {
        const QString file = QString::fromUtf8(s.file);
        v.load(QUrl::fromLocalFile(c.fixture(s.file)), 0);
        const auto readyWithStill = [&v] { return isState(v, VideoState::Kind::Ready) && v.still().has_value(); };
        co_await waitUpTo(15, readyWithStill);
        const bool ok = readyWithStill();
        const double w = v.displaySize().width();
        const double h = v.displaySize().height();
        const double sw = v.still() ? v.still()->width() : 0;
        const double sh = v.still() ? v.still()->height() : 0;
        const double fps = v.fps();
        entries.push_back({{"fișier", s.file},
                           {"stare", stateText(v.state()).toStdString()},
                           {"afișare", sizeText(w, h).toStdString()},
                           {"raport", w / h},
                           {"cadru_fix", sizeText(sw, sh).toStdString()},
                           {"fps", fps}});
        if (!ok) c.fail(file + QStringLiteral(": nu a devenit gata (") + stateText(v.state()) + QLatin1Char(')'));
        // Written as a negated `<` so that a NaN fails too: a display size of 0×0 gives 0 / 0, and
        // such a comparison with NaN is false.
        if (!(std::abs(w / h - s.aspect) < 0.01))
            c.fail(file + QStringLiteral(": raport ") + doubleText(w / h) + QStringLiteral(" ≠ ") +
                   doubleText(s.aspect));
        const double still = sw / std::max(sh, 1.0);
        if (!(std::abs(still - s.aspect) < 0.02))
            c.fail(file + QStringLiteral(": cadrul fix are raport ") + doubleText(still) + QStringLiteral(" ≠ ") +
                   doubleText(s.aspect) + QStringLiteral(" (orientare)"));
        if (!(std::abs(fps - s.fps) < 0.01))
            c.fail(file + QStringLiteral(": fps ") + doubleText(fps) + QStringLiteral(" ≠ ") + doubleText(s.fps));
    }
    c.r.rest["forme"] = entries;
}

// Besides the states, this checks that a path leading nowhere keeps its reference, so that a
// project does not forget which file it wanted.
QCoro::Task<> unsupportedAndMissing(Check& c, ProjectModel& m) {
    VideoMonitor& v = m.videoPart().monitor();
    for (const Unsupported& u : kUnsupported) {
        v.load(QUrl::fromLocalFile(c.fixture(u.file)), 0);
        co_await waitUpTo(15, [&v] { return !isState(v, VideoState::Kind::Loading); });
        const QString state = stateText(v.state());
        if (!isState(v, VideoState::Kind::Unsupported))
            c.fail(QStringLiteral("%1 (%2): stare %3, așteptat nesuportat")
                       .arg(QString::fromUtf8(u.file), QString::fromUtf8(u.description), state));
        c.r.rest["stare_" + std::string(u.file)] = state.toStdString();
    }
    v.load(QUrl::fromLocalFile(c.fixture("nu_exista.mp4")), 0);
    co_await waitUpTo(5, [&v] { return !isState(v, VideoState::Kind::Loading); });
    if (!isState(v, VideoState::Kind::Missing)) c.fail(QStringLiteral("fișier lipsă: stare ") + stateText(v.state()));
    if (!v.ref() || !v.ref()->path.endsWith(QStringLiteral("nu_exista.mp4")))
        c.fail(QStringLiteral("referința nu se păstrează pentru fișier lipsă"));
    c.r.rest["stare_lipsă"] = stateText(v.state()).toStdString();
}

// The picture's own sound must be off twice over: the player muted with volume 0, and the clip's
// audio tracks disabled.
QCoro::Task<> videoSound(Check& c, ProjectModel& m) {
    VideoMonitor& v = m.videoPart().monitor();
    v.load(QUrl::fromLocalFile(c.fixture(kLandscape)), 0);
    co_await waitUpTo(15, [&v] { return isState(v, VideoState::Kind::Ready); });
    co_await waitUpTo(5, [&v] { return v.audioTracksDisabled().total > 0; });
    const VideoPlayer::AudioOff off = v.audioTracksDisabled();
    const VideoPlayer& player = v.player();
    c.r.rest["sunet"] = {{"piste_audio_în_fișier", v.hasAudioTrack()},
                         {"isMuted", player.muted()},
                         {"volum", double(player.volume())},
                         {"piste_dezactivate", QStringLiteral("%1/%2").arg(off.off).arg(off.total).toStdString()}};
    if (!v.hasAudioTrack()) c.fail(QStringLiteral("clipul de test ar trebui să aibă pistă audio"));
    if (!player.muted() || player.volume() != 0) c.fail(QStringLiteral("sunetul video nu e oprit"));
    // Requires at least one track, since 0 disabled out of 0 would otherwise pass without having
    // shown anything.
    if (!(off.total > 0 && off.off == off.total))
        c.fail(QStringLiteral("pistele audio ale video-ului nu sunt dezactivate (%1/%2)").arg(off.off).arg(off.total));
}

// Drift while playing and the paused seek; gives the frame time in ms.
QCoro::Task<double> drift(Check& c, ProjectModel& m) {
    VideoMonitor& v = m.videoPart().monitor();
    v.load(QUrl::fromLocalFile(c.fixture(kLong)), 0);
    co_await waitUpTo(20, [&v] { return isState(v, VideoState::Kind::Ready); });
    v.setOffset(kLongOffset);
    m.transport().seek(1440000, true);
    co_await sleepMs(800);
    const double pausedError = std::abs(c.videoTime(m) - 430);
    // Where the picture should be, in clip seconds: position minus offset. At position 1440000
    // this is (1440000 + 19200000) / 48000 = 430, the same figure the paused seek is held to.
    const auto expected = [&m] { return double(m.transport().position() - kLongOffset) / kProjectRateHz; };

    m.play();
    // Cleared after play() so that the maximum leaves out whatever the paused seek had added.
    v.resetStats();
    QElapsedTimer clock;
    clock.start();
    // Playback starts at 30 s and should stop about 2 s before the audio ends: 90 s of audio give
    // 90 - 30 - 2 = 58 s, while 120 s would give 88 and are cut to 70.
    const double planned = std::min(c.audioSeconds() - 30 - 2, 70.0);
    std::vector<double> samples;
    while (clock.elapsed() < planned * 1000) {
        co_await sleepMs(100);
        // The first 3 s are left out while playback settles. A positive value means the picture is
        // ahead; driftFigures() drops the sign.
        if (clock.elapsed() > 3000) samples.push_back((c.videoTime(m) - expected()) * 1000);
    }
    const double maxTick = v.maxDriftMs();
    const int resyncs = v.resyncs();
    const double seekLatency = v.seekLatencyMs();
    m.transport().stop();
    const DriftFigures f = driftFigures(samples);
    const double fps = v.fps();
    const double frame = 1000 / fps;
    c.r.rest["derivă"] = {
        {"redare_s", planned},
        {"fps", fps},
        {"cadru_ms", frame},
        {"max_tick_ms", maxTick},
        {"medie_tic_ms_cu_semn", v.driftN() > 0 ? v.driftSumMs() / v.driftN() : 0.0},
        {"eșantioane_max_ms", f.max},
        {"eșantioane_p95_ms", f.p95},
        {"eșantioane_mediană_ms", f.median},
        {"resincronizări", resyncs},
        {"latență_seek_ms", seekLatency},
        {"seek_în_pauză_s", pausedError},
        {"notă", "eșantioanele folosesc playhead (30 Hz, până la ~33 ms zgomot); max_tick folosește timpul audio "
                 "exact la fiecare tic"}};
    // At 25 fps a frame is 40 ms, so the limit is 1.5 × 40 + 5 = 65 ms.
    if (maxTick > 1.5 * frame + 5)
        c.fail(QStringLiteral("derivă maximă la tic ") + doubleText(maxTick) + QStringLiteral(" ms > 1,5 cadre"));
    // A wider limit, 100 ms at 25 fps, because these samples also carry the playhead's own noise.
    if (f.p95 > 2.5 * frame)
        c.fail(QStringLiteral("derivă p95 ") + doubleText(f.p95) + QStringLiteral(" ms > 2,5 cadre"));
    if (pausedError > frame / 1000 + 0.001)
        c.fail(QStringLiteral("seek în pauză: eroare ") + doubleText(pausedError) + QStringLiteral(" s > 1 cadru"));
    co_return frame;
}

QCoro::Task<> seeks(Check& c, ProjectModel& m, double frame) {
    const double targets[] = {3.0, 41.5, 12.25, 77.0, 5.0, 99.9};
    Json errors = Json::array();
    double largest = 0;
    for (int i = 0; i < 6; ++i) {
        // Targets without a full second of audio after them are skipped: 80 s of audio leaves out
        // 99.9, while 77.0 stays.
        if (!(targets[i] < c.audioSeconds() - 1)) continue;
        // Odd entries (41.5, 77.0, 99.9) are sought while playing, the others while paused, so
        // both kinds of seek are measured.
        if (i % 2 == 1) m.play();
        m.transport().seek(std::int64_t(targets[i] * kProjectRateHz), true);
        co_await sleepMs(900);
        const double e =
            std::abs(c.videoTime(m) - double(m.transport().position() - kLongOffset) / kProjectRateHz) * 1000;
        errors.push_back(e);
        largest = std::max(largest, e);
        if (m.transport().playing()) m.transport().stop();
    }
    c.r.rest["seek_erori_ms"] = errors;
    if (largest > 2.5 * frame + 40)
        c.fail(QStringLiteral("seek: eroare maximă ") + doubleText(largest) + QStringLiteral(" ms"));
}

QCoro::Task<> offsets(Check& c, ProjectModel& m) {
    VideoMonitor& v = m.videoPart().monitor();
    v.load(QUrl::fromLocalFile(c.fixture(kLandscape)), 0);
    co_await waitUpTo(15, [&v] { return isState(v, VideoState::Kind::Ready); });
    v.setOffset(144000);
    m.transport().seek(kProjectRateHz, true);
    co_await seekLanded(v);
    // The transport stands at 1 s, 2 s before the clip begins, so the monitor should say Before
    // and hold the first frame, near time 0.
    const VideoOutside o1 = v.outside();
    const double t1 = c.videoTime(m);
    m.transport().seek(192000, true);
    co_await seekLanded(v);
    const double t4 = c.videoTime(m);
    const VideoOutside o4 = v.outside();
    // Stays true when the audio is too short to go past the clip's end, so that case is skipped,
    // not failed.
    bool afterOk = true;
    if (c.audioSeconds() > v.duration() + 5) {
        // The clip ends at its duration plus the 3 s offset; 2 s more lands beyond it. A clip of
        // 60 s is probed at 65 s.
        m.transport().seek(std::int64_t((v.duration() + 3 + 2) * kProjectRateHz), true);
        co_await sleepMs(700);
        afterOk = v.outside() == VideoOutside::After;
    }
    c.r.rest["decalaj"] = {{"înainte", outsideText(o1).toStdString()},
                           {"t_video_înainte", t1},
                           {"înăuntru_la_4s", t4},
                           {"după_ok", afterOk}};
    if (!(o1 == VideoOutside::Before && t1 < 0.05))
        c.fail(QStringLiteral("decalaj: înainte de început ar trebui să țină primul cadru (%1, %2)")
                   .arg(outsideText(o1), doubleText(t1)));
    // One frame plus 2 ms is allowed: 1 / 24 + 0.002 is about 0.044 s.
    if (!(o4 == VideoOutside::Inside && std::abs(t4 - 1) <= 1 / v.fps() + 0.002))
        c.fail(QStringLiteral("decalaj +3 s: la 4 s video ar trebui la 1,000 s (%1)").arg(doubleText(t4)));
    if (!afterOk) c.fail(QStringLiteral("decalaj: după sfârșit nu e marcat"));

    v.nudge(1);
    // One frame in samples, rounded to the nearest: at 24 fps 48000 / 24 = 2000, so the offset
    // goes from 144000 to 146000.
    const std::int64_t nudged = 144000 + std::llround(kProjectRateHz / v.fps());
    if (v.offsetSamples() != nudged) c.fail(QStringLiteral("nudge un cadru: %1").arg(v.offsetSamples()));
}

// The project round trip, the reopen and the video missing when opened.
QCoro::Task<> project(Check& c, ProjectModel& m) {
    VideoMonitor& v = m.videoPart().monitor();
    const QByteArray encoded = m.snapshot().encode();
    const Decoded<ProjectFile> back = ProjectFile::decode(encoded);
    if (!back) c.fail(QStringLiteral("proiectul nu se decodează: ") + QString::fromStdString(back.error().message));
    const bool roundTrip = back && back->video == v.ref();
    if (!(back && back->video && back->video == v.ref() && back->video->offsetSamples == v.offsetSamples()))
        c.fail(QStringLiteral("proiectul nu păstrează video+decalaj"));

    // Imitates a project saved without a video by deleting the key and encoding again. It must
    // still decode, with no video in it; a document that does not parse leaves this false and is
    // reported.
    bool oldOk = false;
    if (Decoded<Json> doc = parseJson(encoded); doc && doc->is_object()) {
        doc->erase("video");
        const Decoded<ProjectFile> old = ProjectFile::decode(sortedPrettyJson(*doc));
        oldOk = old && !old->video;
    }
    if (!oldOk) c.fail(QStringLiteral("proiectul vechi (fără video) nu se mai deschide"));

    // Each model's engine files in a folder of its own: a model's first mix
    // must never land on the file another model is playing.
    work(QStringLiteral("video_reopen"));
    ProjectModel reopened(false, c.run.settings(), &c.playback.engine);
    reopened.apply(encoded, QStringLiteral("test"));
    VideoMonitor& rv = reopened.videoPart().monitor();
    co_await waitUpTo(15, [&rv] { return isState(rv, VideoState::Kind::Ready); });
    if (!(isState(rv, VideoState::Kind::Ready) && rv.offsetSamples() == v.offsetSamples()))
        c.fail(QStringLiteral("redeschidere: stare %1 decalaj %2").arg(stateText(rv.state())).arg(rv.offsetSamples()));
    co_await idle(reopened, 120);

    work(QStringLiteral("video_missing"));
    ProjectModel missing(false, c.run.settings(), &c.playback.engine);
    ProjectFile lost = back ? *back : ProjectFile{};
    lost.video = VideoRef{QStringLiteral("/nu/exista/lipsa.mp4"), 12345};
    missing.apply(lost.encode(), QStringLiteral("test"));
    VideoMonitor& mv = missing.videoPart().monitor();
    co_await waitUpTo(5, [&mv] { return !isState(mv, VideoState::Kind::Loading); });
    const auto& notice = missing.notice();
    // Three things are needed at once: the Missing state, the saved offset 12345 kept although
    // nothing could be loaded, and the notice about the missing video.
    if (!(isState(mv, VideoState::Kind::Missing) && mv.offsetSamples() == 12345 && notice &&
          notice->key == K::videoMissingNotice))
        c.fail(QStringLiteral("video lipsă la deschidere: %1, notificare %2")
                   .arg(stateText(mv.state()),
                        notice ? QString::fromUtf8(kKeyNames[std::size_t(notice->key)].data(),
                                                   qsizetype(kKeyNames[std::size_t(notice->key)].size()))
                               : QStringLiteral("nil")));
    c.r.rest["proiect"] = {
        {"dus_întors", roundTrip}, {"vechi_ok", oldOk}, {"lipsă_la_deschidere", stateText(mv.state()).toStdString()}};
    co_await idle(missing, 120);
    work(QStringLiteral("video"));
}

// Chooses the Original variant while playing and checks that the picture keeps to the transport.
// The clip from offsets() is still loaded, and with the offset set to 0 its time and the position
// are directly comparable.
QCoro::Task<> compare(Check& c, ProjectModel& m) {
    VideoMonitor& v = m.videoPart().monitor();
    for (const MixPreset& preset : MixPreset::all())
        if (preset.id == QLatin1String("voice")) m.commit(Change::toMaster(preset.settings));
    co_await m.render();
    // The comparison needs more than a finished render: the results must be current and the
    // original ready. origReady() is tested again below, since this wait may run out.
    co_await waitUpTo(120,
                      [&m] { return !(m.results().rendering() || m.results().stale() || !m.transport().origReady()); });
    v.setOffset(0);
    m.transport().seek(288000, true);
    m.play();
    co_await sleepMs(1500);
    const double before = c.videoTime(m);
    m.transport().choose(Variant::Original);
    co_await sleepMs(700);
    const double p = double(m.transport().position()) / kProjectRateHz;
    const double t = c.videoTime(m);
    m.transport().stop();
    c.r.rest["comparație"] = {{"varianta", variantText(m.transport().variant()).toStdString()},
                              {"t_video_s", t},
                              {"așteptat_s", p},
                              {"înainte_s", before},
                              {"origReady", m.transport().origReady()}};
    if (!m.transport().origReady()) c.fail(QStringLiteral("comparație: Original nu a devenit gata"));
    if (!(std::abs(t - p) <= 2.5 / v.fps() + 0.05))
        c.fail(QStringLiteral("comparație: video %1 vs poziție %2").arg(doubleText(t), doubleText(p)));
    if (!v.player().muted()) c.fail(QStringLiteral("comparație: sunetul video pornit"));
}

} // namespace

QString stateText(const VideoState& state) {
    switch (state.kind) {
    case VideoState::Kind::None:
        return QStringLiteral("none");
    case VideoState::Kind::Loading:
        return QStringLiteral("loading");
    case VideoState::Kind::Ready:
        return QStringLiteral("ready");
    case VideoState::Kind::Missing:
        return QStringLiteral("missing");
    case VideoState::Kind::Unsupported: {
        const std::string_view key = kKeyNames[std::size_t(state.key)];
        return QStringLiteral("unsupported(%1)").arg(QString::fromUtf8(key.data(), qsizetype(key.size())));
    }
    }
    return {};
}

QString outsideText(VideoOutside outside) {
    switch (outside) {
    case VideoOutside::Inside:
        return QStringLiteral("inside");
    case VideoOutside::Before:
        return QStringLiteral("before");
    case VideoOutside::After:
        return QStringLiteral("after");
    }
    return {};
}

// Works on its own copy, which it turns into absolute values and sorts. For -30, 10, 20, -5 that
// gives 5, 10, 20, 30: the largest is 30, the 95th percentile is index int(3 × 0.95) = 2, so 20,
// and the median is index 4 / 2 = 2, also 20, the upper of the two middle values.
DriftFigures driftFigures(std::vector<double> samplesMs) {
    // back() and the indexing below need at least one element; the defaults of -1 mark the lack of
    // samples.
    if (samplesMs.empty()) return {};
    for (double& s : samplesMs) s = std::abs(s);
    std::sort(samplesMs.begin(), samplesMs.end());
    const std::size_t n = samplesMs.size();
    return {samplesMs.back(), samplesMs[std::size_t(double(n - 1) * 0.95)], samplesMs[n / 2]};
}

QCoro::Task<CheckResult> videoMonitorCheck(QString dir, QString wav, RunFolder& run, QString extractBase) {
    Playback playback;
    Check c{dir, wav, run, playback, {}, 0};
    const double startMiB = residentMiB();
    c.r.rest["memoria_inițială_MB"] = startMiB;

    work(QStringLiteral("video"));
    ProjectModel m(false, run.settings(), &playback.engine);
    Track track;
    track.id = QStringLiteral("long");
    track.url = QUrl::fromLocalFile(wav);
    track.role = Role::Dialogue;
    m.commit(Change::replace({track}).quiet());
    co_await m.render();
    // The later steps take their limits from the audio's length, so without a report there is
    // nothing to measure against. The values gathered so far are still returned.
    if (m.results().error() || !m.results().report()) {
        co_return CheckResult{
            {QStringLiteral("randare audio: ") + textOr(m.results().error(), QStringLiteral("fără raport"))}, c.r.rest};
    }
    c.samples = m.results().report()->interval_samples;
    c.r.rest["audio_eșantioane"] = c.samples;

    // The order matters: seeks() needs drift()'s clip and offset, project() saves those of
    // offsets(), and compare() plays the clip that is still loaded.
    co_await shapes(c, m);
    co_await unsupportedAndMissing(c, m);
    co_await videoSound(c, m);
    const double frame = co_await drift(c, m);
    co_await seeks(c, m, frame);
    co_await offsets(c, m);
    co_await project(c, m);
    co_await compare(c, m);

    CheckResult probe = co_await video_probe::run(dir, wav, m, playback.engine, run.settings(), extractBase);
    c.r.fails << probe.fails;
    for (const auto& [key, value] : probe.rest.items()) c.r.rest[key] = value;

    const double endMiB = residentMiB();
    c.r.rest["memoria_finală_MB"] = endMiB;
    // Growth is judged, not total size, so what the process held before the check does not count:
    // 300 MB at the start and 850 at the end make 550, which passes.
    const double delta = endMiB - startMiB;
    if (delta >= 600)
        c.fail(QStringLiteral("memorie: +") + doubleText(delta) + QStringLiteral(" MB (video încărcat integral?)"));
    co_return c.r;
}

} // namespace zuvo::app::checks
