/*
 * Runs the text check and two asynchronous stages in one process, gathering failures as strings in
 * a shared SelftestRun, whose list alone decides the final line and the exit status. The fixture
 * stage carries one edited model through rendering, presets, playback, export and reopening, so
 * its steps depend on the state left by earlier ones. The timing stage uses fresh models to
 * measure how long a cancelled or replaced render takes to finish. Most checks append a failure
 * and carry on, so one run can report several problems.
 */
#include "checks/selftest.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <chrono>

#include <qcoro/qcorotimer.h>

#include "checks/check_frame.h"
#include "checks/check_text.h"
#include "checks/end_process.h"
#include "checks/model_waits.h"
#include "checks/run_folder.h"
#include "model/exporter.h"
#include "model/files/export_bundle.h"
#include "model/project_model.h"
#include "model/records/master_settings.h"
#include "model/render_results.h"
#include "model/renderer.h"
#include "model/transport.h"

namespace zuvo::app::checks {

using namespace std::chrono_literals;

namespace {

Track plainTrack(const QString& id, const QString& path, Role role, std::int64_t start) {
    Track t;
    t.id = id;
    t.url = QUrl::fromLocalFile(path);
    t.role = role;
    t.startSample = start;
    return t;
}

// The returned reference stays valid while later calls grow the vector, because each model sits
// behind its own unique_ptr and only the pointers move.
ProjectModel& newModel(SelftestRun& run) {
    run.models.push_back(std::make_unique<ProjectModel>(false, run.settings));
    return *run.models.back();
}

// Waits while the model renders, up to 600 polls.
QCoro::Task<> idle(ProjectModel& m) {
    // With 100 ms between polls this gives up after about a minute. Running out of polls is not
    // reported here; the caller's own checks then see whatever state the model is in.
    for (int i = 0; i < 600 && (m.results().rendering() || m.results().stale()); ++i) co_await QCoro::sleepFor(100ms);
}

// Gives nullopt when the settings match no preset, which is how the scenario recognises customised
// settings.
std::optional<QString> presetId(const MasterSettings& m) {
    const auto p = MixPreset::current(m);
    return p ? std::optional<QString>(p->id) : std::nullopt;
}

// Without a report this is nullopt, which compares unequal to any number, so a length check also
// fails when nothing was rendered.
std::optional<std::int64_t> interval(const ProjectModel& m) {
    return m.results().report() ? std::optional<std::int64_t>(m.results().report()->interval_samples) : std::nullopt;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString ms3(double s) { return QString::asprintf("%.3f", s); }

} // namespace

// A key counts as present if any one table has a row for it with a non-null text in that language.
// A row whose text is null for the language therefore still leaves the key missing unless another
// table supplies it.
QStringList missingTexts(std::span<const std::span<const TextRow>> tables) {
    QStringList fails;
    for (const Lang lang : kAllLangs) {
        for (int k = 0; k < kKeyCount; ++k) {
            const bool present = std::any_of(tables.begin(), tables.end(), [&](const std::span<const TextRow>& table) {
                return std::any_of(table.begin(), table.end(), [&](const TextRow& row) {
                    return int(row.key) == k && row.texts[std::size_t(lang)] != nullptr;
                });
            });
            if (!present)
                fails << QStringLiteral("lipsește ") + rawValue(lang) + QLatin1Char('.') +
                             QString::fromLatin1(kKeyNames[std::size_t(k)].data(),
                                                 qsizetype(kKeyNames[std::size_t(k)].size()));
        }
    }
    return fails;
}

QCoro::Task<> fixtureScenario(SelftestRun& run) {
    QStringList& fails = run.fails;
    const auto dir = envVar("ZUVO_FIXTURES");
    // The fixtures are required: without the variable the stage records one failure and stops. The
    // timing stage still runs afterwards.
    if (!dir) {
        fails << QStringLiteral("ZUVO_FIXTURES nesetat");
        co_return;
    }
    const auto file = [&](const char* name) { return *dir + QLatin1Char('/') + QString::fromLatin1(name) + ".wav"; };
    // The three tracks differ in sample rate, channel count and sample format as well as in start,
    // which is zero, positive and negative, so one render covers all these cases together.
    const std::vector<Track> fixtures{
        plainTrack("dialog", file("dialog_44k1_mono_pcm24"), Role::Dialogue, 0),
        plainTrack("music", file("music_96k_stereo_f32"), Role::Music, 24000),
        plainTrack("sfx", file("sfx_48k_mono_pcm16"), Role::Sfx, -4800),
    };

    ProjectModel& first = newModel(run);
    first.commit(Change::replace(fixtures).quiet());
    co_await first.render();
    if (first.results().error()) fails << QStringLiteral("randare: ") + first.results().error()->text();
    if (interval(first) != 148800) fails << QStringLiteral("interval ") + optionalText(interval(first));
    if (!first.results().peaks() || first.results().peaks()->tracks.size() != 3)
        fails << QStringLiteral("vârfuri lipsă");

    ProjectModel& edited = newModel(run);
    // Works on a copy of the tracks and commits it to a second model. The custom cleaning and the
    // value 20 set here are looked for again after the project is reopened.
    std::vector<Track> tracks = first.tracks();
    tracks[0].clean = CleanMode::Custom;
    tracks[0].cleanDb = 20;
    edited.commit(Change::replace(tracks).quiet());
    co_await edited.render();
    co_await idle(edited);
    if (edited.results().error()) fails << QStringLiteral("b4 render: ") + edited.results().error()->text();
    if (presetId(edited.master()) != QStringLiteral("off"))
        fails << QStringLiteral("b4: master oprit trebuie să fie presetul Oprit");

    // Relies on the order of the preset list: the entry at index 1 must be the one whose id is
    // "voice".
    edited.commit(Change::toMaster(MixPreset::all()[1].settings));
    co_await edited.render();
    co_await idle(edited);
    if (presetId(edited.master()) != QStringLiteral("voice"))
        fails << QStringLiteral("b4: presetul Dialog peste muzică nerecunoscut");

    // Changing one field of the preset just applied must be enough for the settings to match no
    // preset at all.
    MasterSettings custom = edited.master();
    custom.depthDb = -12;
    edited.commit(Change::toMaster(custom));
    co_await edited.render();
    co_await idle(edited);
    if (presetId(edited.master())) fails << QStringLiteral("b4: după modificare trebuie să fie Personalizat");

    if (!edited.transport().origReady() || !edited.transport().levelsMatched())
        fails << QStringLiteral("b4: Original nepregătit/neegalat (%1,%2)")
                     .arg(boolText(edited.transport().origReady()), boolText(edited.transport().levelsMatched()));

    // The position is set before the variant is switched, so the check shows that choosing
    // Original leaves the playhead at 52000.
    edited.transport().seek(52000, true);
    edited.transport().choose(Variant::Original);
    if (edited.transport().variant() != Variant::Original || edited.transport().playhead() != 52000)
        fails << QStringLiteral("b4: variantă/poziție %1 %2")
                     .arg(edited.transport().variant() == Variant::Original ? QStringLiteral("original")
                                                                            : QStringLiteral("processed"))
                     .arg(edited.transport().playhead());

    // Two exports surround a change of listening level and of variant. Neither belongs to the
    // exported mix, so the files must be identical byte for byte.
    const QString e1 = run.exportPrefix + QStringLiteral("zuvo_e1.wav");
    const QString e2 = run.exportPrefix + QStringLiteral("zuvo_e2.wav");
    (void)edited.exporter().writeExport(e1); // a failed export shows as a difference below
    edited.transport().setListenDb(-17);
    edited.transport().choose(Variant::Processed);
    (void)edited.exporter().writeExport(e2);
    const QByteArray b1 = readAll(e1);
    // The emptiness test matters because two failed exports would both read as empty and compare
    // equal.
    if (b1.isEmpty() || b1 != readAll(e2))
        fails << QStringLiteral("b4: export diferit după schimbarea volumului de ascultare");
    edited.transport().setListenDb(0);
    QFile::remove(e1);
    QFile::remove(e2);

    QByteArray saved;
    // The steps below need the serialised project, so an exception ends the scenario here, with
    // its message as the failure.
    try {
        saved = QByteArray::fromStdString(edited.snapshot().toJson().dump());
    } catch (const std::exception& e) {
        fails << QStringLiteral("b4: ") + QString::fromUtf8(e.what());
        co_return;
    }

    ProjectModel& reopened = newModel(run);
    reopened.apply(saved, QStringLiteral("sesiune"));
    co_await reopened.render();
    co_await idle(reopened);
    // The named values are tested besides the equality, because two models that had both lost the
    // edit would still be equal. The emptiness test comes before the indexing, which
    // short-circuiting keeps from running on an empty list.
    const bool same = reopened.tracks() == edited.tracks() && reopened.master() == edited.master() &&
                      !reopened.tracks().empty() && reopened.tracks()[0].cleanDb == 20 &&
                      reopened.tracks()[0].clean == CleanMode::Custom;
    if (!same) fails << QStringLiteral("b4: proiect nesalvat/redeschis identic");

    std::vector<Track> copies = edited.tracks();
    copies[0].startSample = 0;
    ProjectModel& preview = newModel(run);
    preview.commit(Change::replace(copies).quiet());
    preview.setPreview(true);
    // Unlike idle(), this also waits for a report to appear: a model that is neither rendering nor
    // stale but has no result yet would end idle() at once.
    for (int i = 0;
         i < 600 && (preview.results().rendering() || preview.results().stale() || !preview.results().report()); ++i)
        co_await QCoro::sleepFor(100ms);
    co_await idle(preview);
    const auto len = interval(preview);
    // Either the full length or the preview length is accepted. A missing report matches neither
    // and so fails too.
    if (len != 148800 && len != Renderer::kPreviewSamples)
        fails << QStringLiteral("b4: previzualizare %1 err=%2 stale=%3 rend=%4")
                     .arg(optionalText(len), optionalText(preview.results().error()),
                          boolText(preview.results().stale()), boolText(preview.results().rendering()));
}

QCoro::Task<> timingStage(SelftestRun& run) {
    const auto path = envVar("ZUVO_LONG");
    // The long recording is optional: without it the stage does nothing and records no failure.
    if (!path) co_return;
    Track longTrack = plainTrack(QStringLiteral("d"), *path, Role::Dialogue, 0);
    longTrack.clean = CleanMode::Firm;
    MasterSettings timing;
    timing.on = true, timing.duck = true, timing.depthDb = -9, timing.balance = false, timing.targetLufs = -16;
    timing.ceilingDbtp = -1, timing.attackMs = 40, timing.holdMs = 300, timing.releaseMs = 700, timing.limiterOn = true;
    timing.balMusicLu = -12, timing.balSfxLu = -8;

    std::vector<double> latencies;
    // Milliseconds to wait before each cancellation, staggered so that the request lands at
    // different points of the render.
    const int delays[] = {300, 700, 1100, 1500, 1900, 2300};
    for (int i = 0; i < 6; ++i) {
        ProjectModel& m = newModel(run);
        m.commit(Change::replace({longTrack}).quiet());
        m.commit(Change::toMaster(timing).quiet());
        // The task is kept instead of awaited at once, so the render can be cancelled while in
        // progress and its end awaited afterwards.
        QCoro::Task<> task = m.render();
        co_await renderStarted(m, task, 60);
        co_await QCoro::sleepFor(std::chrono::milliseconds(delays[i]));
        // The render was already over when the delay ended, so there is nothing to cancel. The
        // task is still awaited before the next round, and no latency is recorded, which lowers n.
        if (!m.results().rendering()) {
            run.fails << QStringLiteral("anulare %1: nu randa").arg(i);
            co_await std::move(task);
            continue;
        }
        // The clock covers the time from the cancel request until the render task has completed,
        // not just the call itself.
        QElapsedTimer clock;
        clock.start();
        m.cancelRender();
        co_await std::move(task);
        const double dt = double(clock.nsecsElapsed()) / 1e9;
        latencies.push_back(dt);
        // A cancelled render must have stopped, left no report, set the cancel note and taken no
        // more than 5 seconds.
        if (m.results().rendering() || m.results().report() || !m.results().cancelNote() || dt > 5)
            run.fails << QStringLiteral("anulare %1: rendering=%2 report=%3 note=%4 dt=%5")
                             .arg(i)
                             .arg(boolText(m.results().rendering()), boolText(m.results().report().has_value()),
                                  boolText(m.results().cancelNote()), doubleText(dt));
    }
    std::sort(latencies.begin(), latencies.end());
    const std::size_t n = latencies.size();
    // The median is the element at n / 2: with six samples that is index 3, the upper of the two
    // middle ones. With no samples all three figures print as -1.000, which also avoids reading an
    // empty vector.
    run.print(QStringLiteral("cancel_latency_s min %1 median %2 max %3 (n=%4, rezoluție ~1 ms)")
                  .arg(n ? ms3(latencies.front()) : ms3(-1), n ? ms3(latencies[n / 2]) : ms3(-1),
                       n ? ms3(latencies.back()) : ms3(-1))
                  .arg(n));

    // Starts a render, changes the cleaning mode after 1.5 seconds and renders again. Both tasks
    // are awaited before the time is printed, so the total includes the end of the replaced
    // render.
    ProjectModel& m = newModel(run);
    m.commit(Change::replace({longTrack}).quiet());
    QCoro::Task<> firstRender = m.render();
    co_await QCoro::sleepFor(1500ms);
    std::vector<Track> gentle = m.tracks();
    gentle[0].clean = CleanMode::Gentle;
    m.commit(Change::replace(gentle).quiet());
    QElapsedTimer clock;
    clock.start();
    co_await m.render();
    co_await std::move(firstRender);
    run.print(QStringLiteral("replace_total_s ") + QString::asprintf("%.2f", double(clock.nsecsElapsed()) / 1e9));
    if (m.results().error() || !m.results().report() || m.results().stale() || m.results().rendering())
        run.fails << QStringLiteral("înlocuire: err=%1 stale=%2")
                         .arg(optionalText(m.results().error()), boolText(m.results().stale()));
    const auto& report = m.results().report();
    // The result must come from a chain computed for the changed track, so a cache hit counts as a
    // failure. A missing report fails both this check and the one above.
    if (!report || report->tracks.empty() || !report->tracks[0].chain || report->tracks[0].chain->cache_hit)
        run.fails << QStringLiteral("înlocuire: rezultat neașteptat");
}

QString selftestLine(const QStringList& fails) {
    return fails.isEmpty() ? QStringLiteral("SELFTEST OK") : QStringLiteral("SELFTEST FAIL: ") + listLiteral(fails);
}

// The folder is created before any model, since its constructor sets environment variables that
// must be in place before they are read. It is also declared before the run, which keeps a
// reference to its settings.
void runSelftest() {
    RunFolder folder;
    if (!folder.ok()) {
        printLine(selftestLine({QStringLiteral("dosar de lucru: ") + folder.error()}));
        endProcess(1);
    }
    SelftestRun run{folder.settings(), folder.path() + QLatin1Char('/'), printLine, {}, {}};
    run.fails = missingTexts(kTextTables);
    // The run is passed as a parameter because a coroutine's captures live in the lambda object,
    // not in the coroutine frame.
    waitMain([](SelftestRun& r) -> QCoro::Task<> {
        co_await fixtureScenario(r);
        co_await timingStage(r);
    }(run));
    const QString line = selftestLine(run.fails);
    printLine(line);
    endProcess(run.fails.isEmpty() ? 0 : 1);
}

} // namespace zuvo::app::checks
