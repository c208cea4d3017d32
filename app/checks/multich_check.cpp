/*
 * Takes one WAV through a chain of three models and compares the results with samples read
 * straight from the files. The first model imports, renders and is edited; the second is built
 * from its snapshot and writes the export; the third imports that export. Models keeps all three
 * alive, compareMix judges the mixes, and failures are gathered in one CheckResult. Edits are
 * undone before the snapshot is taken, so the later models are measured against the plain channel
 * sum.
 */
#include "checks/multich_check.h"

#include <QFileInfo>

#include <cmath>
#include <memory>
#include <set>

#include "checks/check_text.h"
#include "checks/model_waits.h"
#include "checks/wav_reader.h"
#include "model/exporter.h"
#include "model/files/export_bundle.h"
#include "model/project_import.h"
#include "model/project_model.h"
#include "model/render_results.h"

namespace zuvo::app::checks {

namespace {

// Owns the models of the run. They are held by pointer, so the references returned by make() stay
// valid when the vector grows. The work folder is set before the model is built.
struct Models {
    Settings& settings;
    std::vector<std::unique_ptr<ProjectModel>> all;
    ProjectModel& make(const QString& workName) {
        work(workName);
        all.push_back(std::make_unique<ProjectModel>(false, settings));
        return *all.back();
    }
};

// Without a report the result is -1, which cannot equal a frame count and so shows up as a wrong
// duration.
std::int64_t intervalSamples(const ProjectModel& m) {
    return m.results().report() ? m.results().report()->interval_samples : -1;
}

// One comparison of a mix's left channel with the expected signal.
void compareMix(CheckResult& r, const QString& label, const ProjectModel& m, const DecodedWav& src,
                const std::vector<float>& expected) {
    // No mix path and an unreadable mix lead to the same failure.
    const auto mix = m.results().mixPath() ? readWav(*m.results().mixPath()) : std::nullopt;
    if (!mix) {
        r.fails << label + QStringLiteral(": fără mix");
        return;
    }
    // Equal lengths are required before the loop, which indexes both signals by the source's
    // frames. `expected` must hold at least that many values.
    if (mix->frames != src.frames) {
        r.fails << label + QStringLiteral(": mix %1 cadre ≠ %2").arg(mix->frames).arg(src.frames);
        return;
    }
    float worst = 0;
    long long at = 0;
    for (long long k = 0; k < src.frames; ++k) {
        const float e = std::fabs(mix->data[0][std::size_t(k)] - expected[std::size_t(k)]);
        if (e > worst) worst = e, at = k;
    }
    r.rest[(label + QStringLiteral("_eroare_max")).toStdString()] = double(worst);
    if (worst > 2e-6f) r.fails << label + QStringLiteral(": eroare max %1 la %2").arg(floatText(worst)).arg(at);
}

// Adds all channels at full level, then takes away the one named by `without`; -1 leaves none out.
// For samples 0.5, 0.25 and 0.125, leaving out channel 0 gives 0.875 - 0.5 = 0.375.
std::vector<float> channelSum(const DecodedWav& src, int without = -1) {
    std::vector<float> sum(std::size_t(src.frames), 0.0f);
    for (int c = 0; c < src.channels; ++c)
        for (std::size_t k = 0; k < sum.size(); ++k) sum[k] += src.data[std::size_t(c)][k];
    if (without >= 0)
        for (std::size_t k = 0; k < sum.size(); ++k) sum[k] -= src.data[std::size_t(without)][k];
    return sum;
}

float peakOf(const std::vector<float>& v) {
    float p = 0;
    for (float x : v) p = std::max(p, std::fabs(x));
    return p;
}

} // namespace

QCoro::Task<CheckResult> multichannelCheck(QString wav, QString out, Settings& settings) {
    CheckResult r;
    const auto src = readWav(wav);
    if (!src) {
        r.fails << QStringLiteral("nu pot citi sursa independent");
        co_return r;
    }
    r.rest["sursă"] = {{"canale", src->channels}, {"cadre", src->frames}, {"rată", src->rate}};
    // The per-track, peak and mix comparisons need three channels or more. Smaller files still go
    // through the duration, waveform count, reopen and export steps.
    const bool many = src->channels >= 3;
    const std::size_t channels = std::size_t(src->channels);
    Models models{settings, {}};

    ProjectModel& m = models.make(QStringLiteral("m"));
    importFiles(m, {QUrl::fromLocalFile(wav)});
    co_await settle(m, channels, 60);
    if (many) {
        // A wrong count ends the check, because the steps below pair track i with source channel i
        // and edit the first two tracks.
        if (m.tracks().size() != channels) {
            r.fails << QStringLiteral("import: %1 piste în loc de %2").arg(m.tracks().size()).arg(channels);
            co_return r;
        }
        for (std::size_t i = 0; i < m.tracks().size(); ++i) {
            const Track& t = m.tracks()[i];
            // Track i must read channel i, counted from 0, carry no role yet and know the file's
            // full channel count.
            if (t.channel != std::optional<int>(int(i)) || t.role != Role::Unassigned ||
                t.channelCount != std::optional<int>(src->channels)) {
                r.fails << QStringLiteral("import: ordinea/rolul/numărul de canale");
                break;
            }
        }
        // A set drops repeated ids, so a smaller size means that two tracks share one.
        std::set<QString> ids;
        for (const Track& t : m.tracks()) ids.insert(t.id);
        if (ids.size() != channels) r.fails << QStringLiteral("import: id-uri duplicate");
    }
    Json tracks = Json::array();
    for (const Track& t : m.tracks())
        tracks.push_back({{"id", t.id.toStdString()},
                          {"canal", t.channel.value_or(-1)},
                          {"titlu", t.title(Lang::ro).toStdString()},
                          {"rol", text(t.role).toStdString()},
                          {"fără_semnal", t.silent.value_or(false)}});
    r.rest["piste"] = tracks;

    if (!co_await idle(m, 240)) {
        r.fails << QStringLiteral("randare: ") + textOr(m.results().error(), QStringLiteral("nu s-a terminat"));
        co_return r;
    }
    if (intervalSamples(m) != src->frames)
        r.fails << QStringLiteral("durata: %1 ≠ %2").arg(intervalSamples(m)).arg(src->frames);
    const std::size_t waves = m.results().peaks() ? m.results().peaks()->tracks.size() : 0;
    if (waves != m.tracks().size()) r.fails << QStringLiteral("forme de undă: %1/%2").arg(waves).arg(m.tracks().size());

    if (many) {
        for (std::size_t i = 0; i < m.tracks().size(); ++i) {
            float a = 0;
            // The track's peak is the largest magnitude over all its waveform bins. A track
            // without a waveform keeps 0 and fails against a channel that has signal.
            if (m.results().peaks())
                if (const auto it = m.results().peaks()->tracks.find(m.tracks()[i].id);
                    it != m.results().peaks()->tracks.end())
                    for (const auto& list : it->second) a = std::max(a, peakOf(list));
            const float b = i < channels ? peakOf(src->data[i]) : 0.0f;
            if (std::fabs(a - b) > 0.0001f)
                r.fails << QStringLiteral("vârf canal %1: %2 ≠ %3").arg(i + 1).arg(floatText(a), floatText(b));
        }
        compareMix(r, QStringLiteral("mix_toate"), m, *src, channelSum(*src));
        // With the second track soloed, the mix must equal source channel 2 alone. The edit works
        // on a copy of the record, which is committed back.
        Track second = m.tracks()[1];
        second.solo = true;
        m.commit(Change::edit(second));
        co_await changed(m);
        compareMix(r, QStringLiteral("solo_c2"), m, *src, src->data[1]);
        // Solo is cleared and rendered before the mute step, since a soloed track would still
        // decide what is heard there.
        second.solo = false;
        m.commit(Change::edit(second));
        co_await changed(m);
        Track firstTrack = m.tracks()[0];
        firstTrack.mute = true;
        m.commit(Change::edit(firstTrack));
        co_await changed(m);
        compareMix(r, QStringLiteral("mute_c1"), m, *src, channelSum(*src, 0));
        // Unmuting restores the full mix that the reopened model is compared with below.
        firstTrack.mute = false;
        m.commit(Change::edit(firstTrack));
        co_await changed(m);
    }

    std::optional<QByteArray> saved;
    // Building the snapshot or its text may throw. `saved` then stays empty, which is reported
    // further down instead of ending the check.
    try {
        saved = QByteArray::fromStdString(m.snapshot().toJson().dump());
    } catch (const std::exception&) {}
    ProjectModel& m2 = models.make(QStringLiteral("m2"));
    if (saved) {
        m2.apply(*saved, QStringLiteral("sesiune"));
        co_await changed(m2);
    } else {
        r.fails << QStringLiteral("snapshot nu se codifică");
    }
    // Whole track records are compared, so any field that takes part in their equality must
    // survive the snapshot.
    if (m2.tracks() != m.tracks()) r.fails << QStringLiteral("redeschidere: pistele diferă (canale/roluri/nume)");
    if (!co_await idle(m2, 240))
        r.fails << QStringLiteral("redeschidere: randare ") + textOr(m2.results().error(), QStringLiteral("?"));
    if (many) compareMix(r, QStringLiteral("redeschis"), m2, *src, channelSum(*src));

    // For "take.wav" the name is "export_take-0.6.0.wav", in the result's folder.
    const QString exported = QFileInfo(QFileInfo(out).absolutePath() + QStringLiteral("/export_") +
                                       QFileInfo(wav).completeBaseName() + QStringLiteral("-0.6.0.wav"))
                                 .absoluteFilePath();
    if (const ExportStatus written = m2.exporter().writeExport(exported); !written.ok())
        r.fails << QStringLiteral("export: ") + written.error().text;

    ProjectModel& m3 = models.make(QStringLiteral("m3"));
    importFiles(m3, {QUrl::fromLocalFile(exported)});
    // The export is expected to come back as a single track, whatever the channel count of the
    // source.
    co_await settle(m3, 1, 60);
    co_await changed(m3);
    if (!co_await idle(m3, 240))
        r.fails << QStringLiteral("reimport: randare ") + textOr(m3.results().error(), QStringLiteral("?"));
    if (intervalSamples(m3) != src->frames)
        r.fails << QStringLiteral("reimport: durata %1 ≠ %2").arg(intervalSamples(m3)).arg(src->frames);
    const auto ex = readWav(exported);
    // The export was written by the second model, so its two channels must match that model's mix
    // exactly, with no tolerance.
    const auto mix = m2.results().mixPath() ? readWav(*m2.results().mixPath()) : std::nullopt;
    if (!ex || !mix) r.fails << QStringLiteral("export/mix nu se citesc");
    else if (ex->data.size() < 2 || mix->data.size() < 2 || ex->data[0] != mix->data[0] || ex->data[1] != mix->data[1])
        r.fails << QStringLiteral("export ≠ mix");
    // Closes the chain: the mix rendered from the export must still line up, frame by frame, with
    // the sum of the original channels.
    if (many) compareMix(r, QStringLiteral("reimport_sync"), m3, *src, channelSum(*src));

    r.rest["durată_s"] = double(src->frames) / double(src->rate);
    r.rest["export"] = exported.toStdString();
    co_return r;
}

} // namespace zuvo::app::checks
