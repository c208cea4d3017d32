/*
 * Pulls the sound out of video clips and compares it with reference recordings. Each case starts a
 * new model, imports a clip, waits for the monitor and then extracts into one shared work folder.
 * The codec cases go through the model and check timing, the new track's position, the unchanged
 * source and a render. The exact cases call the extractor directly and compare samples bit by bit.
 * Two more cases cover a clip without audio and a cancelled extraction. Failures and measured rows
 * collect in one result, and a failed case does not stop the next.
 */
#include "checks/video_probe_extract.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

#include <qcoro/qcorotimer.h>

#include "checks/check_text.h"
#include "checks/wav_reader.h"
#include "model/project_import.h"
#include "model/project_model.h"
#include "model/render_results.h"
#include "model/video_part.h"
#include "shell/core/lang.h"
#include "video/extract/extract_audio.h"

namespace zuvo::app::checks::video_probe {

using namespace std::chrono_literals;

namespace {

// 2 s at 48000 samples a second. The failure text in codecCase() spells the number out, so both
// must change together.
constexpr std::int64_t kOffsetSamples = 96000;
// Stands for an extracted pulse that has no partner in the reference. It must stay above the
// largest tolerance in codecCase() so that such a pulse counts as a failure.
constexpr std::int64_t kNoReference = 999999;
constexpr float kOnsetThreshold = 0.3f;
// Also the switch in exactCase(): the clip of this name gets the extra checks for values above
// full scale.
const QString kHotClip = QStringLiteral("probe_float_hot.mov");

// `label` is more than a caption: it names the output file, and "PCM" selects the tight tolerance
// in codecCase().
struct CodecCase {
    QString clip;
    QString label;
};
struct ExactCase {
    QString clip;
    QString ref;
    QString text;
};

Track probeTrack(const QString& id, const QString& path) {
    Track t;
    t.id = id;
    t.url = QUrl::fromLocalFile(path);
    t.role = Role::Dialogue;
    return t;
}

std::unique_ptr<ProjectModel> newModel(Settings& settings, std::vector<Track> tracks) {
    auto m = std::make_unique<ProjectModel>(false, settings);
    if (!tracks.empty()) m->commit(Change::replace(std::move(tracks)).quiet());
    return m;
}

// Every 50 ms up to `seconds`, with a last look at the deadline.
QCoro::Task<> waitReady(ProjectModel& m, double seconds) {
    QElapsedTimer clock;
    clock.start();
    while (!m.videoPart().monitor().state().is(VideoState::Kind::Ready) && clock.elapsed() < seconds * 1000)
        co_await QCoro::sleepFor(50ms);
}

QStringList entries(const QString& folder) {
    // Hidden entries are included so that dot files are emptied as well and leftovers of a
    // cancelled extraction cannot go unseen.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Removes what the folder holds; a link is removed, never followed.
void empty(const QString& folder) {
    const QDir dir(folder);
    for (const QString& name : entries(folder)) {
        // isDir() is also true for a link to a folder, so the link test decides: without it the
        // recursive branch would be taken for something outside the work folder.
        const QFileInfo info(dir.filePath(name));
        if (info.isDir() && !info.isSymLink()) QDir(info.filePath()).removeRecursively();
        else QFile::remove(info.filePath());
    }
}

QString keyText(const std::optional<Notice>& notice) { return notice ? rawValue(notice->key) : QStringLiteral("nil"); }

QString intList(const std::vector<std::int64_t>& values) {
    QStringList items;
    for (const std::int64_t v : values) items << QString::number(v);
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Both halves are needed: a model that has not rendered may have no error, but it has no report
// either.
bool renderedOk(const ProjectModel& m) { return !m.results().error() && m.results().report(); }

QString headerHex(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(f.read(48).toHex());
}

std::uint32_t bitsOf(float v) {
    // Copied with memcpy because reading a float through an integer pointer is undefined.
    // Comparing bits also tells 0.0 from -0.0, which == does not.
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

QCoro::Task<> codecCase(CheckResult& r, Json& rows, Settings& settings, const QString& work, const QString& wav,
                        const QString& src, const QString& label, const std::optional<Onsets>& reference) {
    // Starts from an empty folder so that a file seen after the import must have come with it.
    empty(work);
    const QString before = sha256(src);
    auto m = newModel(settings, {probeTrack(QStringLiteral("long"), wav)});
    importMixed(*m, {QUrl::fromLocalFile(src)});
    co_await waitReady(*m, 15);

    QStringList files;
    for (const QString& name : entries(work))
        if (!name.startsWith(QLatin1Char('.'))) files << name;
    // Importing a video must add no track and write no file by itself: the one track is the audio
    // given to newModel(). Names with a leading dot are ignored.
    if (m->tracks().size() != 1 || !files.isEmpty())
        r.fails << label + QStringLiteral(": importul video a extras automat sunetul (piste %1, fișiere %2)")
                               .arg(m->tracks().size())
                               .arg(listLiteral(files));

    m->videoPart().monitor().setOffset(kOffsetSamples);
    const QString file = label + QStringLiteral("_audio.wav");
    const QString out = QDir(work).filePath(file);
    co_await extractVideoAudio(*m, out);

    const auto extracted = onsets(out, kOnsetThreshold);
    // Points into the model's own list, so it holds only while the list is unchanged; nothing is
    // awaited between here and its last use.
    const Track* last = m->tracks().empty() ? nullptr : &m->tracks().back();
    // Pulses are paired by index. With 3 in the reference and 4 extracted, the fourth gets
    // kNoReference; with 2 extracted the missing one leaves no delta, and the count check below
    // catches it instead.
    std::vector<std::int64_t> deltas;
    if (extracted)
        for (std::size_t i = 0; i < extracted->onsets.size(); ++i)
            deltas.push_back(reference && i < reference->onsets.size() ? extracted->onsets[i] - reference->onsets[i]
                                                                       : kNoReference);
    const QString after = sha256(src);
    const VideoPlayer::AudioOff off = m->videoPart().monitor().audioTracksDisabled();
    const bool muted = m->videoPart().monitor().player().muted();
    const std::int64_t start = last ? last->startSample : -1;
    rows.push_back({{"clip", QFileInfo(src).fileName().toStdString()},
                    {"fișier", file.toStdString()},
                    {"cadre", extracted ? extracted->frames : -1},
                    {"rată", extracted ? extracted->rate : -1.0},
                    {"canale", extracted ? extracted->channels : -1},
                    {"impulsuri", extracted ? std::int64_t(extracted->onsets.size()) : -1},
                    {"delta_față_de_referință_eșantioane", deltas},
                    {"pistă_start_eșantioane", start},
                    {"piste_total", m->tracks().size()},
                    {"sha_sursă_neschimbat", after == before},
                    {"video_mut", muted},
                    {"randare_ok", renderedOk(*m)}});

    if (!QFileInfo::exists(out)) r.fails << label + QStringLiteral(": fișierul extras lipsește");
    const qsizetype found = extracted ? qsizetype(extracted->onsets.size()) : -1;
    const qsizetype expected = reference ? qsizetype(reference->onsets.size()) : -1;
    if (found != expected)
        r.fails << label + QStringLiteral(": %1 impulsuri în extras vs %2 în referință").arg(found).arg(expected);
    // PCM must match within 2 samples; the other codec may move a pulse by 120, which is 120 /
    // 48000 = 2.5 ms.
    const std::int64_t tolerance = label == QStringLiteral("PCM") ? 2 : 120;
    if (std::any_of(deltas.begin(), deltas.end(), [&](std::int64_t d) { return std::llabs(d) > tolerance; }))
        r.fails << label + QStringLiteral(": impulsurile extrase se abat de la referință cu %1 eșantioane")
                               .arg(intList(deltas));
    if (after != before) r.fails << label + QStringLiteral(": originalul s-a modificat");
    if (m->tracks().size() != 2 || !last || last->url != QUrl::fromLocalFile(out))
        r.fails << label + QStringLiteral(": pista extrasă nu a fost adăugată (%1)").arg(m->tracks().size());
    // The new track may start at the video's offset or up to 2400 samples (50 ms) later, but not
    // earlier: 97000 passes with 1000, 95999 fails with -1.
    if (!last || start - kOffsetSamples < 0 || start - kOffsetSamples > 2400)
        r.fails << label + QStringLiteral(": poziția pistei extrase %1 ≠ decalajul video (96000)").arg(start);
    if (!muted || off.off != off.total) r.fails << label + QStringLiteral(": sunetul video nu a rămas oprit");
    if (!renderedOk(*m))
        r.fails << label + QStringLiteral(": motorul nu a randat pista extrasă (%1)")
                               .arg(textOr(m->results().error(), QStringLiteral("fără raport")));

    auto n = newModel(settings, {probeTrack(QStringLiteral("x"), out)});
    co_await n->render();
    if (!renderedOk(*n))
        r.fails << label + QStringLiteral(": zuvo-cli refuză WAV-ul extras (%1)")
                               .arg(textOr(n->results().error(), QStringLiteral("?")));
}

QCoro::Task<> exactCase(CheckResult& r, Json& rows, Settings& settings, const QString& work, const QString& dir,
                        const ExactCase& c) {
    const QString clip = QDir(dir).filePath(c.clip);
    auto m = newModel(settings, {});
    importMixed(*m, {QUrl::fromLocalFile(clip)});
    co_await waitReady(*m, 15);

    const QString out = QDir(work).filePath(QStringLiteral("exact_") + c.clip + QStringLiteral(".wav"));
    // Built by hand instead of through extractVideoAudio(), so the extractor's output is compared
    // without an offset or a new track coming into it.
    ExtractJob job;
    job.from = clip;
    job.to = out;
    job.stream = 0;
    job.flag = m->videoPart().monitor().extractFlag();
    const ExtractResult extracted = co_await extractAudio(std::move(job));
    if (!extracted.ok()) {
        r.fails << c.clip + QStringLiteral(": extragere eșuată ") + extracted.error().description();
        co_return;
    }
    const auto x = samples(out);
    const auto f = samples(QDir(dir).filePath(c.ref));
    // Files of unequal length, or one that cannot be read, are not compared at all: `identical`
    // stays false and `largest` stays -1.
    bool identical = false;
    float largest = -1;
    float peak = 0;
    if (x && f && x->s.size() == f->s.size()) {
        identical = true;
        largest = 0;
        for (std::size_t k = 0; k < x->s.size(); ++k) {
            // A NaN would not show here, because std::max keeps its first argument when the
            // comparison is false; the bit test still catches it when the reference differs.
            largest = std::max(largest, std::fabs(x->s[k] - f->s[k]));
            peak = std::max(peak, std::fabs(x->s[k]));
            identical = identical && bitsOf(x->s[k]) == bitsOf(f->s[k]);
        }
    }
    Json row = {{"clip", c.clip.toStdString()},
                {"caz", c.text.toStdString()},
                {"cadre", extracted.value().frames},
                {"cadre_referință", f ? std::int64_t(f->s.size()) : -1},
                {"rată", extracted.value().rate},
                {"diferență_maximă", double(largest)},
                {"vârf_absolut_extras", double(peak)},
                {"identic_bit_cu_bit", identical},
                {"antet_primii_48_octeți", headerHex(out).toStdString()}};

    const bool hot = c.clip == kHotClip;
    if (hot) {
        auto h = newModel(settings, {probeTrack(QStringLiteral("hot"), out)});
        co_await h->render();
        const float mixPeak = h->results().peaks() ? h->results().peaks()->mixPeak() : -1.0f;
        row["motor_randare_ok"] = renderedOk(*h);
        row["motor_vârf_mix_liniar"] = double(mixPeak);
        row["motor_eroare"] = textOr(h->results().error(), QString()).toStdString();
        if (!renderedOk(*h))
            r.fails << QStringLiteral("float hot: motorul refuză WAV-ul extras (%1)")
                           .arg(textOr(h->results().error(), QStringLiteral("?")));
        // The mix peak has to pass 1.5, about +3.5 dBFS: a stage that clips at full scale would
        // give 1.0 at most.
        if (!h->results().peaks() || !(mixPeak > 1.5f))
            r.fails << QStringLiteral("float hot: vârful mixului %1 ≤ 1,5 (valorile peste 0 dBFS nu au ajuns la motor)")
                           .arg(floatText(mixPeak));
    }
    rows.push_back(std::move(row));
    if (!identical)
        r.fails << c.clip + QStringLiteral(": extrasul nu e identic bit cu bit cu referința (diferență max %1, "
                                           "cadre %2 vs %3)")
                                .arg(floatText(largest))
                                .arg(x ? qsizetype(x->s.size()) : -1)
                                .arg(f ? qsizetype(f->s.size()) : -1);
    // +6 dBFS is 10^(6/20), about 1.995, so 1.99 leaves a little room while clipping at 1.0 is
    // caught.
    if (hot && !(peak > 1.99f))
        r.fails
            << QStringLiteral("float hot: vârful extras %1 < 2,0 (limitare/cuantizare ascunsă)").arg(floatText(peak));
}

} // namespace

std::optional<Onsets> onsets(const QString& path, float threshold) {
    const auto wav = readWav(path, 0);
    if (!wav) return std::nullopt;
    Onsets o{{}, double(wav->rate), wav->frames, wav->channels};
    // A new pulse needs more than 0.1 s since the last loud sample, not since the last onset. At
    // 48000 Hz the gap is 4800: loud samples from 1000 to 1050 are one pulse, one at 5850 still
    // belongs to it, while one at 5851 would start the next.
    const auto gap = std::int64_t(o.rate * 0.1);
    std::int64_t last = -1'000'000'000;
    const std::vector<float>& first = wav->data[0];
    for (std::size_t p = 0; p < first.size(); ++p) {
        if (!(std::fabs(first[p]) > threshold)) continue;
        if (std::int64_t(p) - last > gap) o.onsets.push_back(std::int64_t(p));
        last = std::int64_t(p);
    }
    return o;
}

std::optional<Samples> samples(const QString& path) {
    const auto wav = readWav(path);
    if (!wav) return std::nullopt;
    Samples out{{}, double(wav->rate), wav->channels};
    out.s.resize(std::size_t(wav->frames) * std::size_t(wav->channels));
    // Interleaves the channels: in stereo, frame 3 of channel 1 goes to index 3 × 2 + 1 = 7.
    for (std::size_t c = 0; c < wav->data.size(); ++c)
        for (std::size_t k = 0; k < std::size_t(wav->frames); ++k)
            out.s[k * std::size_t(wav->channels) + c] = wav->data[c][k];
    return out;
}

QString extractionBase(const QString& runFolder) {
    return qEnvironmentVariableIsSet("ZUVO_WORK_DIR") ? qEnvironmentVariable("ZUVO_WORK_DIR") : runFolder;
}

QCoro::Task<CheckResult> extraction(QString dir, QString wav, Settings& settings, QString base) {
    CheckResult r;
    const QString work = QDir(base).filePath(QStringLiteral("vc_extract"));
    QDir().mkpath(work);
    empty(work);
    const QDir fixtures(dir);
    const auto reference = onsets(fixtures.filePath(QStringLiteral("probe_clicks_48k_mono.wav")), kOnsetThreshold);

    Json codecRows = Json::array();
    for (const CodecCase& c : {CodecCase{QStringLiteral("probe_sync_10s_aac.mp4"), QStringLiteral("AAC")},
                               CodecCase{QStringLiteral("probe_sync_10s_pcm.mov"), QStringLiteral("PCM")}})
        co_await codecCase(r, codecRows, settings, work, wav, fixtures.filePath(c.clip), c.label, reference);
    r.rest["extragere"] = {
        {"referință_impulsuri_eșantioane", reference ? reference->onsets : std::vector<std::int64_t>{}},
        {"rezultate", codecRows}};

    Json exactRows = Json::array();
    for (const ExactCase& c :
         {ExactCase{kHotClip, QStringLiteral("probe_float_hot_ref.wav"),
                    QStringLiteral("float32 cu vârf +6 dBFS și −120 dBFS")},
          ExactCase{QStringLiteral("probe_sync_10s_pcm.mov"), QStringLiteral("probe_pcm16_as_f32_ref.wav"),
                    QStringLiteral("int16 → float32")}})
        co_await exactCase(r, exactRows, settings, work, dir, c);
    r.rest["extragere_exactitate"] = exactRows;

    {
        auto m = newModel(settings, {});
        importMixed(*m, {QUrl::fromLocalFile(fixtures.filePath(QStringLiteral("probe_noaudio_10s.mp4")))});
        co_await waitReady(*m, 15);
        const QString out = QDir(work).filePath(QStringLiteral("fara_audio.wav"));
        co_await extractVideoAudio(*m, out);
        const bool made = QFileInfo::exists(out);
        r.rest["fără_audio"] = {{"notificare", keyText(m->notice()).toStdString()}, {"fișier_creat", made}};
        // The lack of sound must be told by its own notice, and no file may be left behind, not
        // even an empty one.
        if (!m->notice() || m->notice()->key != K::videoExtractNoAudio || made)
            r.fails << QStringLiteral("video fără audio: notificare ") + keyText(m->notice());
    }

    {
        auto m = newModel(settings, {});
        importMixed(*m, {QUrl::fromLocalFile(fixtures.filePath(QStringLiteral("long_640x360_25fps_600s.mp4")))});
        co_await waitReady(*m, 20);
        // A QCoro task starts running when it is called, so this one is under way during the
        // pause. An extraction that finished within the 150 ms would add a track and fail the
        // check below, hence the long clip. The await after the cancel lets it wind down before
        // the folder is looked at.
        QCoro::Task<> running = extractVideoAudio(*m, QDir(work).filePath(QStringLiteral("anulat.wav")));
        co_await QCoro::sleepFor(150ms);
        m->videoPart().monitor().extractFlag()->cancel = true;
        co_await std::move(running);
        QStringList residues;
        // Matches by part of the name, so a temporary file named after the target counts as a
        // leftover too.
        for (const QString& name : entries(work))
            if (name.contains(QStringLiteral("anulat"))) residues << name;
        r.rest["anulare"] = {{"piste", m->tracks().size()},
                             {"reziduuri", textArray(residues)},
                             {"notificare", keyText(m->notice()).toStdString()}};
        // A cancelled extraction must end quietly: no notice, no track and no file.
        if (m->notice()) r.fails << QStringLiteral("anulare: a apărut notificare de eroare ") + keyText(m->notice());
        if (!m->tracks().empty() || !residues.isEmpty())
            r.fails << QStringLiteral("anulare: pistă/fișier rămas (%1, %2)")
                           .arg(m->tracks().size())
                           .arg(listLiteral(residues));
    }
    co_return r;
}

} // namespace zuvo::app::checks::video_probe
