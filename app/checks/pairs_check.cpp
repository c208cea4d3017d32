/*
 * Takes a multichannel WAV with left/right pairs through import, rendering, solo, mute and level
 * edits, split and relink, role maps, track naming, saving and export. The expected tracks come
 * from the iXML names and functions, and the expected mixes from the source samples and the
 * model's current track fields. Pairs holds what the stages share, and run() fixes their order:
 * later stages rely on indices, restored levels and the role map left by earlier ones. A failed
 * import or first render stops the run, while later stages note their failures and go on.
 */
#include "checks/pairs_check.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "checks/check_frame.h"
#include "checks/check_result.h"
#include "checks/check_text.h"
#include "checks/mix_error.h"
#include "checks/model_waits.h"
#include "checks/wav_reader.h"
#include "model/exporter.h"
#include "model/files/export_bundle.h"
#include "model/files/role_library.h"
#include "model/project_import.h"
#include "model/project_model.h"
#include "model/project_roles.h"
#include "model/records/project_file.h"
#include "model/render_results.h"
#include "resolve/inventory.h"
#include "resolve/track_names.h"
#include "shell/core/text_keys.h"

namespace zuvo::app::checks {

namespace {

// Where user-perceived characters start, plus the end.
std::vector<qsizetype> graphemeBounds(const QString& s) {
    // The finder starts at 0 and moves before it reports, so 0 itself is not in the list: "AL"
    // gives 1 and 2, "L" gives 1, empty text gives nothing. With two entries or more, the last but
    // one is where the last character starts.
    std::vector<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    for (qsizetype p = finder.toNextBoundary(); p >= 0; p = finder.toNextBoundary()) bounds.push_back(p);
    return bounds;
}

double secondsSince(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e9; }

// A read error gives no value, while an empty file gives empty bytes, so callers can tell the two
// apart.
std::optional<QByteArray> readWhole(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

// Points into the model's own list, or is null for an unknown id. Code that edits a track copies
// the record first and commits the copy.
const Track* byId(const ProjectModel& m, const QString& id) {
    for (const Track& t : m.tracks())
        if (t.id == id) return &t;
    return nullptr;
}

// One run of the check: the source, its layout and the models.
class Pairs {
public:
    Pairs(QString wav, QString out, Settings& settings)
        : wav_(std::move(wav)), folder_(QFileInfo(out).absolutePath()), settings_(settings) {}

    QCoro::Task<CheckResult> run();

private:
    // The work folder is set before the model is built, so jobs started from here on use the new
    // name.
    ProjectModel& make(const QString& workName) {
        work(workName);
        return keep();
    }
    // A model in the current work folder.
    ProjectModel& keep() {
        // Models are held by pointer and kept until the run ends, so the references and the
        // pointer handed between stages stay valid as the vector grows.
        models_.push_back(std::make_unique<ProjectModel>(false, settings_));
        return *models_.back();
    }
    void fail(const QString& text) { r_.fails << text; }

    std::pair<std::vector<float>, std::vector<float>> mixExpect(const std::vector<Track>& tracks) const;
    void compare(const ProjectModel& model, const QString& label);
    static QString trackText(int k) { return QStringLiteral("import: pista %1").arg(k + 1); }

    QCoro::Task<bool> importStage(ProjectModel& m);
    QCoro::Task<bool> firstRender(ProjectModel& m);
    QCoro::Task<> soloMuteLevel(ProjectModel& m);
    QCoro::Task<> splitStages(ProjectModel& m);
    QCoro::Task<> rolesAndLibrary(ProjectModel& m);
    QCoro::Task<> reimportWithMap();
    QCoro::Task<> changedStructure();
    QCoro::Task<> resolveNames();
    QCoro::Task<ProjectModel*> savedProject(ProjectModel& m);
    QCoro::Task<> exportAndReimport(ProjectModel& m2);

    QString wav_;
    QString folder_;
    Settings& settings_;
    CheckResult r_;
    // The source as read by the checks' own reader, against which mixes and peaks are measured.
    DecodedWav src_;
    // One entry per source channel, in index order. run() verifies the count, so a position in
    // this list also serves as a channel number.
    std::vector<IxTrack> ix_;
    // The tracks the import should produce, in order; entry k is compared with track k.
    std::vector<LayoutEntry> layout_;
    std::vector<std::unique_ptr<ProjectModel>> models_;
    // Positions in the first model's track list: p_ is the first pair and q_ the first
    // single-channel track not marked silent. n_ is the track count just before the split, which
    // relinking must restore.
    std::size_t p_ = 0, q_ = 0, n_ = 0;
    // Position of the last track when its role was set by hand. The later reimport looks for the
    // mapped role at the same place.
    std::size_t lastIndex_ = 0;
};

// The enum value is the index into the name table, so both must keep the same order.
QString keyName(K key) {
    return QString::fromLatin1(kKeyNames[std::size_t(key)].data(), kKeyNames[std::size_t(key)].size());
}

QStringList rolesOf(const ProjectModel& m) {
    QStringList roles;
    for (const Track& t : m.tracks()) roles << text(t.role);
    return roles;
}

// A dialogue track also counts when its effective settings have active modules, even if it stores
// no settings of its own.
bool processingOn(const Track& t) {
    return t.chain || t.clean != CleanMode::Off || t.proc ||
           (t.role == Role::Dialogue && !t.effectiveProc().activeModules().isEmpty());
}

bool anyProcessing(const ProjectModel& m) { return std::any_of(m.tracks().begin(), m.tracks().end(), processingOn); }

// An empty label counts as none, so the checks for missing names treat both alike.
std::optional<QString> labelOf(const Track& t) {
    if (!t.label || t.label->isEmpty()) return std::nullopt;
    return t.label;
}

bool anyLabel(const ProjectModel& m) {
    return std::any_of(m.tracks().begin(), m.tracks().end(), [](const Track& t) { return labelOf(t).has_value(); });
}

// The role the naming conventions give for a label's leading letters.
std::optional<Role> conventionRole(const std::optional<QString>& label) {
    if (!label) return std::nullopt;
    const QString upper = label->toUpper();
    qsizetype n = 0;
    while (n < upper.size() && upper[n].isLetter()) ++n;
    // The whole run of leading letters must match: "dx1 Ana" gives DX and dialogue, "FX_02" gives
    // FX and effects, but "DXA" gives no role.
    const QString letters = upper.left(n);
    if (letters == QStringLiteral("DX")) return Role::Dialogue;
    if (letters == QStringLiteral("MX")) return Role::Music;
    if (letters == QStringLiteral("FX") || letters == QStringLiteral("STFX") || letters == QStringLiteral("SFX"))
        return Role::Sfx;
    return std::nullopt;
}

// The inventory's "audio_tracks" when the bytes are a JSON object holding
// such an array.
const Json* audioTracks(const Json& doc) {
    // The result points into `doc`, which must outlive it.
    if (!doc.is_object()) return nullptr;
    const auto it = doc.find("audio_tracks");
    return it != doc.end() && it->is_array() ? &*it : nullptr;
}

// Parsing is asked not to throw. Bad input gives a value that is not an object, which
// audioTracks() answers with null.
Json parsed(const QByteArray& bytes) { return Json::parse(bytes.begin(), bytes.end(), nullptr, false); }

// True for an empty array as well, so a caller that removes an element tests for emptiness
// separately.
bool allObjects(const Json& array) {
    return std::all_of(array.begin(), array.end(), [](const Json& v) { return v.is_object(); });
}

// Builds the expected stereo mix from the source samples, using the gain, mute, solo, channel and
// side fields of the given tracks. A pair sends its first channel left and its second right. A
// single-channel track goes to both sides at full gain, unless its side limits it to one.
std::pair<std::vector<float>, std::vector<float>> Pairs::mixExpect(const std::vector<Track>& tracks) const {
    const std::size_t frames = std::size_t(src_.frames);
    std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
    // Whether anything is soloed depends on the whole list, so it is settled before single tracks
    // are judged.
    const bool solo = anySoloed(tracks);
    // A channel the source does not have adds nothing.
    const auto channel = [this](std::optional<int> c) -> const std::vector<float>* {
        // A track without a channel number reads channel 0.
        const int i = c.value_or(0);
        return i >= 0 && i < int(src_.data.size()) ? &src_.data[std::size_t(i)] : nullptr;
    };
    for (const Track& t : tracks) {
        if (silenced(t, solo)) continue;
        // Decibels to a linear factor: 0 dB gives 1, and -6 dB gives 10^(-0.3), about 0.501.
        const float g = float(std::pow(10.0, t.gainDb / 20.0));
        const std::vector<float>* c = channel(t.channel);
        const std::vector<float>* cr = t.channelR ? channel(t.channelR) : nullptr;
        const bool toLeft = t.channelR || t.side != PairSide::Right;
        const bool toRight = t.channelR || t.side != PairSide::Left;
        for (std::size_t i = 0; i < frames; ++i) {
            if (t.channelR) {
                if (c) left[i] += (*c)[i] * g;
                if (cr) right[i] += (*cr)[i] * g;
            } else if (c) {
                if (toLeft) left[i] += (*c)[i] * g;
                if (toRight) right[i] += (*c)[i] * g;
            }
        }
    }
    return {std::move(left), std::move(right)};
}

// Measures a model's mix against what its own track list calls for, so a stage can edit tracks and
// call this without describing the expected result. The model must have finished rendering the
// edit, or the new fields are held against an old mix.
void Pairs::compare(const ProjectModel& model, const QString& label) {
    const auto mix = model.results().mixPath() ? readWav(*model.results().mixPath()) : std::nullopt;
    if (!mix || mix->data.size() < 2) {
        fail(label + QStringLiteral(": fără mix"));
        return;
    }
    // mixError() looks at shared frames alone, so a mix that is too short or too long has to be
    // caught here.
    if (mix->frames != src_.frames) {
        fail(label + QStringLiteral(": mix %1 cadre ≠ %2").arg(mix->frames).arg(src_.frames));
        return;
    }
    const auto [left, right] = mixExpect(model.tracks());
    const MixError e = mixError(*mix, left, right);
    r_.rest[(label + QStringLiteral("_eroare_max")).toStdString()] = double(e.worst);
    if (e.worst > 5e-6f) fail(label + QStringLiteral(": eroare max %1 la %2").arg(floatText(e.worst)).arg(e.at));
}

QCoro::Task<bool> Pairs::importStage(ProjectModel& m) {
    QElapsedTimer clock;
    clock.start();
    importFiles(m, {QUrl::fromLocalFile(wav_)});
    co_await settle(m, layout_.size(), 120);
    r_.rest["import_s"] = secondsSince(clock);
    const auto& tracks = m.tracks();
    // The loop below pairs tracks and layout entries by position, and later stages count on the
    // same list, so another count ends the run.
    if (tracks.size() != layout_.size()) {
        fail(QStringLiteral("import: %1 piste în loc de %2").arg(tracks.size()).arg(layout_.size()));
        co_return false;
    }
    // An index outside the list gives no name.
    const auto nameAt = [this](int i) -> std::optional<QString> {
        if (i < 0 || i >= int(ix_.size())) return std::nullopt;
        return ix_[std::size_t(i)].name;
    };
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        const Track& t = tracks[k];
        const LayoutEntry& e = layout_[k];
        // The right channels are compared as optionals: a single-channel entry requires a track
        // with no right channel at all.
        if (!t.channel || *t.channel != e.l || t.channelR != e.r)
            fail(trackText(int(k)) + QStringLiteral(" canale %1/%2 ≠ %3/%4")
                                         .arg(t.channel.value_or(-1))
                                         .arg(t.channelR.value_or(-1))
                                         .arg(e.l)
                                         .arg(e.r.value_or(-1)));
        // The name must be present as well as equal, since two missing names would otherwise
        // compare as a match.
        const bool left = t.channelName && t.channelName == nameAt(e.l);
        const bool right = !e.r || (t.channelNameR && t.channelNameR == nameAt(*e.r));
        if (!left || !right)
            fail(trackText(int(k)) +
                 QStringLiteral(" nume %1/%2")
                     .arg(t.channelName.value_or(QStringLiteral("-")), t.channelNameR.value_or(QStringLiteral("-"))));
        // Import must not guess: a fresh track has no role, no processing and no variants.
        if (t.role != Role::Unassigned || t.chain || t.clean != CleanMode::Off || t.proc || t.procActive() ||
            t.variants)
            fail(trackText(int(k)) + QStringLiteral(" rol/procesare presupuse (%1, lanț=%2, curățare=%3)")
                                         .arg(text(t.role), boolText(t.chain), text(t.clean)));
    }
    Json list = Json::array();
    for (const Track& t : tracks)
        list.push_back({{"id", t.id.toStdString()},
                        {"titlu", t.title(Lang::ro).toStdString()},
                        {"canale", Json::array({t.channel.value_or(-1), t.channelR.value_or(-1)})},
                        {"fără_semnal", t.silent == true || t.silentR == true}});
    r_.rest["piste"] = list;
    co_return true;
}

// Waits for the first complete render, then checks duration, waveforms and the full mix. False
// means there was no usable render and the later stages cannot run.
QCoro::Task<bool> Pairs::firstRender(ProjectModel& m) {
    QElapsedTimer clock;
    clock.start();
    if (!co_await idle(m, 300)) {
        fail(QStringLiteral("randare: ") + textOr(m.results().error(), QStringLiteral("nu s-a terminat")));
        co_return false;
    }
    r_.rest["prima_randare_s"] = secondsSince(clock);
    const std::int64_t interval = m.results().report() ? m.results().report()->interval_samples : -1;
    if (interval != src_.frames) fail(QStringLiteral("durata: %1 ≠ %2").arg(interval).arg(src_.frames));
    const auto& peaks = m.results().peaks();
    const std::size_t waves = peaks ? peaks->tracks.size() : 0;
    if (waves != m.tracks().size()) fail(QStringLiteral("forme de undă: %1/%2").arg(waves).arg(m.tracks().size()));
    // A missing or out-of-range channel has a peak of 0.
    const auto sourcePeak = [this](std::optional<int> c) {
        float x = 0;
        if (c && *c >= 0 && *c < int(src_.data.size()))
            for (float v : src_.data[std::size_t(*c)]) x = std::max(x, std::fabs(v));
        return x;
    };
    for (const Track& t : m.tracks()) {
        // The shared empty table stands in for a track without a waveform, so the bin count below
        // reports it instead of a lookup failing.
        static const MinMaxTable none;
        const MinMaxTable* e = &none;
        if (peaks)
            if (const auto it = peaks->tracks.find(t.id); it != peaks->tracks.end()) e = &it->second;
        // Without peaks the expected count is -1. No table has that size, so each track is
        // reported.
        const int bins = peaks ? peaks->bins : -1;
        if (qsizetype(e->size()) != bins)
            fail(QStringLiteral("forme de undă %1: %2 coșuri ≠ %3").arg(t.id).arg(e->size()).arg(bins));
        float pk = 0;
        for (const auto& bin : *e)
            for (float v : bin) pk = std::max(pk, std::fabs(v));
        // A pair has one waveform for both channels, so its peak is the larger one: channels
        // peaking at 0.4 and 0.7 must show 0.7.
        float x = std::max(sourcePeak(t.channel), t.channelR ? sourcePeak(t.channelR) : 0.0f);
        if (std::fabs(pk - x) > 1e-4f) fail(QStringLiteral("vârf %1: %2 ≠ %3").arg(t.id, floatText(pk), floatText(x)));
    }
    compare(m, QStringLiteral("mix_toate"));
    co_return true;
}

// Applies one change after another to the pair at p_ and the single track at q_, comparing the mix
// after each state. It ends with solo and mute off and the single track at 0 dB, the state the
// split stage starts from.
QCoro::Task<> Pairs::soloMuteLevel(ProjectModel& m) {
    const QString pairId = m.tracks()[p_].id;
    const QString monoId = m.tracks()[q_].id;
    // Each step reads the record afresh, changes it and waits for the render.
    const auto change = [&m](const QString& id, const std::function<void(Track&)>& edit) {
        // An unknown id changes nothing. The record is copied before the edit, and the commit
        // hands the copy back to the model.
        if (const Track* t = byId(m, id)) {
            Track copy = *t;
            edit(copy);
            m.commit(Change::edit(copy));
        }
    };
    change(pairId, [](Track& t) { t.solo = true; });
    co_await changed(m);
    compare(m, QStringLiteral("solo_pereche"));
    // Two edits share one wait: the pair leaves solo as the single track enters it, and the state
    // after both is compared.
    change(pairId, [](Track& t) { t.solo = false; });
    change(monoId, [](Track& t) { t.solo = true; });
    co_await changed(m);
    compare(m, QStringLiteral("solo_mono"));
    change(monoId, [](Track& t) { t.solo = false, t.mute = true; });
    co_await changed(m);
    compare(m, QStringLiteral("mute_mono"));
    // Unmuting and lowering go in one commit. The track must then come back at about half its
    // amplitude.
    change(monoId, [](Track& t) { t.mute = false, t.gainDb = -6; });
    co_await changed(m);
    compare(m, QStringLiteral("nivel_-6dB_mono"));
    // The level goes back to 0 dB without a comparison; the wait lets the render finish before the
    // next stage reads the mix.
    change(monoId, [](Track& t) { t.gainDb = 0; });
    co_await changed(m);
}

QCoro::Task<> Pairs::splitStages(ProjectModel& m) {
    // 7. Split.
    n_ = m.tracks().size();
    const QString pairId = m.tracks()[p_].id;
    // The mix is read into memory before the split, so that the render that follows can be
    // compared with it.
    const auto before = m.results().mixPath() ? readWav(*m.results().mixPath()) : std::nullopt;
    splitPair(m, pairId);
    co_await changed(m);
    const auto after = m.results().mixPath() ? readWav(*m.results().mixPath()) : std::nullopt;
    // Both mixes need the same length and two channels, or the loop would read past the shorter
    // one.
    if (before && after && before->frames == after->frames && before->data.size() >= 2 && after->data.size() >= 2) {
        float d = 0;
        for (std::size_t i = 0; i < std::size_t(before->frames); ++i)
            d = std::max({d, std::fabs(before->data[0][i] - after->data[0][i]),
                          std::fabs(before->data[1][i] - after->data[1][i])});
        r_.rest["separare_vs_inainte_eroare_max"] = double(d);
        // Splitting alone must not be heard. The limit is 1e-6, tighter than the 5e-6 that
        // compare() allows against the computed mix.
        if (d > 1e-6f)
            fail(QStringLiteral("separare: mixul s-a schimbat față de perechea legată (eroare %1)").arg(floatText(d)));
    } else {
        fail(QStringLiteral("separare: mixul dinainte/după nu se poate compara"));
    }
    if (m.tracks().size() != n_ + 1) fail(QStringLiteral("separare: %1 piste ≠ %2").arg(m.tracks().size()).arg(n_ + 1));
    const auto& split = m.tracks();
    // The halves must sit side by side in place of the pair: with p_ = 2, the left half is track 2
    // and the right half track 3. The bounds test comes first, so neither index is read past the
    // end.
    const bool halves = p_ + 1 < split.size() && !split[p_].channelR && !split[p_ + 1].channelR &&
                        split[p_].side == PairSide::Left && split[p_ + 1].side == PairSide::Right;
    if (!halves) fail(QStringLiteral("separare: câmpuri L/R"));
    compare(m, QStringLiteral("separat"));

    // Keeps the right half as it was before its level changes, so that the level can be put back
    // before relinking.
    std::optional<Track> rightHalf;
    if (p_ + 1 < m.tracks().size()) {
        rightHalf = m.tracks()[p_ + 1];
        // Lowering one half shows that the two are independent: the left channel of the expected
        // mix stays as it was.
        Track lowered = *rightHalf;
        lowered.gainDb = -6;
        m.commit(Change::edit(lowered));
        co_await changed(m);
        compare(m, QStringLiteral("separat_R_-6dB"));
    } else {
        fail(QStringLiteral("separare: lipsește pista %1 (jumătatea dreaptă)").arg(p_ + 2));
    }

    // 8. The split state saved and reopened in a second model.
    const QString file = QDir(folder_).filePath(QStringLiteral("proiect_separat.zuvo"));
    // Either `problem` is set or `back` holds the bytes read from disk. The reopening below relies
    // on this when it uses `back`.
    std::optional<QString> problem;
    std::optional<QByteArray> back;
    try {
        const QByteArray bytes = QByteArray::fromStdString(m.snapshot().toJson().dump());
        if (Result<void, QString> written = writeWhole(file, bytes); !written) {
            problem = std::move(written).error();
        } else {
            // The bytes are read back from disk, so the reopened model is built from what was
            // written, not from memory.
            back = readWhole(file);
            if (!back) problem = QStringLiteral("nu se citește %1").arg(file);
        }
    } catch (const std::exception& e) {
        problem = QString::fromUtf8(e.what());
    }
    if (problem) {
        fail(QStringLiteral("salvare stare separată: ") + *problem);
    } else {
        // keep() leaves the work folder as the first model set it; no new name is chosen for this
        // model.
        ProjectModel& reopened = keep();
        reopened.apply(*back, file);
        co_await changed(reopened);
        const auto& again = reopened.tracks();
        if (again == m.tracks()) {
            // The split halves must return as full left (-1) and full right (1), with the -6 dB
            // still on the right one.
            const bool kept = p_ + 1 < again.size() && again[p_].pan() == -1 && again[p_ + 1].pan() == 1 &&
                              again[p_ + 1].gainDb == -6;
            if (!kept) fail(QStringLiteral("redeschidere în stare separată: poziție/nivel pierdute"));
        } else {
            fail(QStringLiteral("redeschidere în stare separată: pistele diferă"));
        }
        if (co_await idle(reopened, 300)) compare(reopened, QStringLiteral("redeschis_separat"));
        else
            fail(QStringLiteral("redeschidere separată: randare ") +
                 textOr(reopened.results().error(), QStringLiteral("?")));
    }
    // The right half returns to 0 dB first, so both halves have the same level when they are
    // joined.
    if (rightHalf) {
        Track restored = *rightHalf;
        restored.gainDb = 0;
        m.commit(Change::edit(restored));
        co_await changed(m);
    }

    // 9. Relink.
    if (p_ < m.tracks().size()) {
        // Relinking starts from the left half, which took the pair's old place at p_.
        const QString leftId = m.tracks()[p_].id;
        if (canRelink(m.tracks(), leftId)) {
            relinkPair(m, leftId);
            co_await changed(m);
        } else {
            fail(QStringLiteral("relegare indisponibilă după separare"));
        }
    }
    // After the join the count is back to n_ and the track at p_ has a right channel again.
    if (m.tracks().size() != n_ || p_ >= m.tracks().size() || !m.tracks()[p_].channelR)
        fail(QStringLiteral("relegare: pista nu e pereche din nou"));
    compare(m, QStringLiteral("relegat"));
}

// Runs the stages in order. Steps 1 to 5 end the run on failure because the rest needs their
// results; the solo step also needs one pair and one single track. From there on failures are
// added to r_ and the next stage still runs.
QCoro::Task<CheckResult> Pairs::run() {
    // 1. Source.
    auto src = readWav(wav_);
    if (!src) co_return CheckResult{{QStringLiteral("nu pot citi sursa independent")}, Json::object()};
    src_ = std::move(*src);
    // 2. iXML.
    ix_ = ixmlTracks(wav_);
    // One entry per channel is required, since positions in the list are used as channel numbers
    // from here on.
    if (qsizetype(ix_.size()) != src_.channels)
        co_return CheckResult{{QStringLiteral("iXML: %1 piste pentru %2 canale").arg(ix_.size()).arg(src_.channels)},
                              Json::object()};
    // 3. Expected layout.
    layout_ = expectedLayout(ix_);
    const auto pairs = std::count_if(layout_.begin(), layout_.end(), [](const LayoutEntry& e) { return bool(e.r); });
    r_.rest["sursă"] = {{"canale", src_.channels},
                        {"cadre", src_.frames},
                        {"rată", src_.rate},
                        {"piste_așteptate", layout_.size()},
                        {"perechi_așteptate", pairs}};
    // 4. Import.
    ProjectModel& m = make(QStringLiteral("m"));
    if (!co_await importStage(m)) co_return r_;
    // 5. First render.
    if (!co_await firstRender(m)) co_return r_;
    // 6. Solo, mute and level.
    const auto& tracks = m.tracks();
    const auto pair = std::find_if(tracks.begin(), tracks.end(), [](const Track& t) { return t.channelR.has_value(); });
    // A silent track would make the solo and mute comparisons prove nothing. A track whose silence
    // is unknown is accepted.
    const auto mono =
        std::find_if(tracks.begin(), tracks.end(), [](const Track& t) { return !t.channelR && t.silent != true; });
    if (pair == tracks.end() || mono == tracks.end()) {
        fail(QStringLiteral("fără pereche/mono"));
        co_return r_;
    }
    // Positions are kept instead of iterators, because the edits and the split that follow change
    // the track list.
    p_ = std::size_t(pair - tracks.begin());
    q_ = std::size_t(mono - tracks.begin());
    co_await soloMuteLevel(m);
    // 7 to 9.
    co_await splitStages(m);
    // 10 to 16.
    co_await rolesAndLibrary(m);
    co_await reimportWithMap();
    co_await changedStructure();
    co_await resolveNames();
    // The second model is owned by models_, so the pointer stays valid for the export stage.
    ProjectModel* m2 = co_await savedProject(m);
    co_await exportAndReimport(*m2);
    co_return r_;
}

// Gives the first and last tracks a role by hand and checks that the choice is remembered, both in
// the role library and in the project snapshot. The reimport stages depend on the map stored here.
QCoro::Task<> Pairs::rolesAndLibrary(ProjectModel& m) {
    if (m.tracks().empty()) {
        fail(QStringLiteral("roluri: proiectul nu mai are piste"));
        co_return;
    }
    const QString firstId = m.tracks().front().id;
    const QString lastId = m.tracks().back().id;
    // Remembered for reimportWithMap(), which looks at the same position in a new model.
    lastIndex_ = m.tracks().size() - 1;
    setRole(m, firstId, Role::Dialogue);
    setRole(m, lastId, Role::Music);
    co_await changed(m);
    const Track* first = byId(m, firstId);
    if (!first || first->roleSource != RoleSource::Manual) fail(QStringLiteral("roluri: sursa rolului nu e „manual”"));
    const std::vector<RoleMap> maps = RoleLibrary::all();
    r_.rest["mapări_reținute"] = maps.size();
    // Exactly one map with two entries is expected, one per role set above, so the library has to
    // be empty when the check starts.
    if (maps.size() != 1 || maps.front().entries.size() != 2)
        fail(QStringLiteral("mapare: %1 hărți / %2 intrări")
                 .arg(maps.size())
                 .arg(maps.empty() ? 0 : maps.front().entries.size()));
    const auto& inSnapshot = m.snapshot().roleMaps;
    if (!inSnapshot || inSnapshot->size() != 1) fail(QStringLiteral("proiect: maparea nu e inclusă în snapshot"));
}

// Imports the same source into a new model, which must take both roles from the stored map without
// being asked. It must also say so in a notice, leave the other tracks without a role and start no
// processing.
QCoro::Task<> Pairs::reimportWithMap() {
    ProjectModel& m4 = make(QStringLiteral("m4"));
    importFiles(m4, {QUrl::fromLocalFile(wav_)});
    co_await settle(m4, layout_.size(), 120);
    // The outcome of the render is not judged here; the wait lets the model come to rest before
    // its roles are read.
    co_await idle(m4, 300);
    const auto& tracks = m4.tracks();
    // Also covers an empty list, so front() and the indexed access below have a track to read.
    if (tracks.size() <= lastIndex_) {
        fail(QStringLiteral("reimport: %1 piste, lipsește pista %2").arg(tracks.size()).arg(lastIndex_ + 1));
    } else {
        // The source matters as much as the role: the right role set by other means would not show
        // that the map was applied.
        const auto mapped = [](const Track& t, Role role) { return t.role == role && t.roleSource == RoleSource::Map; };
        if (!mapped(tracks.front(), Role::Dialogue) || !mapped(tracks[lastIndex_], Role::Music))
            fail(QStringLiteral("reimport: maparea nu s-a reaplicat (%1)").arg(listLiteral(rolesOf(m4).mid(0, 3))));
    }
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (i != 0 && i != lastIndex_ && tracks[i].role != Role::Unassigned) {
            fail(QStringLiteral("reimport: roluri atribuite pistelor nemapate"));
            break;
        }
    if (anyProcessing(m4)) fail(QStringLiteral("reimport: procesare pornită de mapare"));
    if (!m4.notice() || m4.notice()->key != K::roleMapApplied)
        fail(QStringLiteral("reimport: fără notificare de mapare aplicată"));
}

// Imports a copy of the source in which one channel name differs. The stored map no longer fits
// that structure, so the model must raise an issue and apply no roles. The copy keeps the source's
// file name and goes into an "alt" folder beside the result.
QCoro::Task<> Pairs::changedStructure() {
    const QString alt = QDir(folder_).filePath(QStringLiteral("alt/") + QFileInfo(wav_).fileName());
    QDir().mkpath(QFileInfo(alt).absolutePath());
    // A source that sits in "alt/" beside the result (or is linked there)
    // would be overwritten by its copy and then deleted with it.
    const QFileInfo altFile(alt);
    const bool altIsSource = altFile.exists() && altFile.canonicalFilePath() == QFileInfo(wav_).canonicalFilePath();
    const auto bytes = altIsSource ? std::nullopt : readWhole(wav_);
    const QString last = ix_.empty() ? QString() : ix_.back().name;
    // The name is searched for as raw UTF-8 bytes with its tags, so the file is patched without
    // being parsed or rebuilt.
    const QByteArray search = (QStringLiteral("<NAME>") + last + QStringLiteral("</NAME>")).toUtf8();
    const qsizetype at = bytes ? bytes->indexOf(search) : -1;
    // Also reached when the source could not be read or the copy would land on it, as `bytes` is
    // empty then.
    if (at < 0) {
        fail(QStringLiteral("nu pot construi varianta cu structură schimbată"));
        co_return;
    }
    const auto bounds = graphemeBounds(last);
    // Cuts the last whole character, not the last code unit, before "~" is added: "Amb R" becomes
    // "Amb ~". A name of one character becomes "~".
    const QString shortened = last.left(bounds.size() >= 2 ? bounds[bounds.size() - 2] : 0);
    QByteArray copy = *bytes;
    // When the character cut takes one byte, the file keeps its length and the chunk sizes still
    // fit.
    copy.replace(at, search.size(), (QStringLiteral("<NAME>") + shortened + QStringLiteral("~</NAME>")).toUtf8());
    if (const Result<void, QString> written = writeWhole(alt, copy); !written) {
        fail(QStringLiteral("nu pot scrie varianta cu structură schimbată: ") + written.error());
        co_return;
    }

    ProjectModel& m5 = make(QStringLiteral("m5"));
    importFiles(m5, {QUrl::fromLocalFile(alt)});
    co_await settle(m5, layout_.size(), 120);
    co_await idle(m5, 300);
    if (!m5.issue() || m5.issue()->key != K::roleMapChanged)
        fail(QStringLiteral("structură schimbată: fără avertizare (%1)")
                 .arg(m5.issue() ? QStringLiteral("Optional(K.%1)").arg(keyName(m5.issue()->key))
                                 : QStringLiteral("nil")));
    if (std::any_of(m5.tracks().begin(), m5.tracks().end(), [](const Track& t) { return t.role != Role::Unassigned; }))
        fail(QStringLiteral("structură schimbată: roluri aplicate automat"));
    // Reached after the copy was written and imported, so what is removed is that copy.
    QFile::remove(alt);
}

// Checks how names from a Resolve inventory are taken over: a list with another track count must
// be refused untouched, and a matching one must label the tracks without changing roles. Roles
// proposed from those names are checked last. An unset variable or an unreadable inventory skips
// the stage without a failure.
QCoro::Task<> Pairs::resolveNames() {
    const auto path = envVar("ZUVO_RESOLVE_JSON");
    const auto inventory = path ? readWhole(*path) : std::nullopt;
    if (!inventory) {
        r_.rest["resolve"] = "ZUVO_RESOLVE_JSON lipsește; pasul sărit";
        co_return;
    }
    ProjectModel& m6 = make(QStringLiteral("m6"));
    importFiles(m6, {QUrl::fromLocalFile(wav_)});
    co_await settle(m6, layout_.size(), 120);
    co_await idle(m6, 300);
    if (m6.tracks().empty()) {
        fail(QStringLiteral("Resolve: nicio pistă importată"));
        co_return;
    }
    // The roles are noted after import and before any names arrive, to show later that labelling
    // left them alone.
    const QStringList before = rolesOf(m6);
    const QString target = m6.tracks().front().id;
    const Json doc = parsed(*inventory);
    const Json* list = audioTracks(doc);
    // Without a usable list the count is -1, which no track count equals, so such an inventory
    // takes the refusal path.
    const long long c = list ? (long long)list->size() : -1;
    const long long count = (long long)m6.tracks().size();
    if (c != count) {
        const Notice n = applyResolveInventory(m6, *inventory, target);
        // The refusal must be complete: the mismatch notice and not one label set.
        if (n.key != K::resolveMismatch || anyLabel(m6))
            fail(QStringLiteral("Resolve: structură diferită acceptată (%1)").arg(keyName(n.key)));
        r_.rest["resolve"] =
            QStringLiteral("structură diferită (%1 ≠ %2) ⇒ refuzat, fără modificări").arg(count).arg(c).toStdString();
        // The steps below need an inventory that fits, so the stage ends here.
        co_return;
    }
    // a. The inventory less its last track must be refused.
    if (allObjects(*list) && !list->empty()) {
        // With 8 tracks in the model, the shortened list has 7 and must be refused. The full list
        // is applied after this, so a label left behind here would be noticed first.
        Json shorter = doc;
        shorter["audio_tracks"].erase(shorter["audio_tracks"].size() - 1);
        const Notice n = applyResolveInventory(m6, QByteArray::fromStdString(shorter.dump()), target);
        if (n.key != K::resolveMismatch || anyLabel(m6))
            fail(QStringLiteral("Resolve: structură nepotrivită acceptată/modificată (%1)").arg(keyName(n.key)));
    }
    // b. The inventory itself.
    const Notice applied = applyResolveInventory(m6, *inventory, target);
    r_.rest["resolve_rezultat"] = (keyName(applied.key) + QLatin1Char(' ') + applied.extra).toStdString();
    if (applied.key != K::resolveApplied)
        fail(QStringLiteral("Resolve: %1 %2").arg(keyName(applied.key), applied.extra));
    // c. Names on every track, roles untouched.
    const auto& tracks = m6.tracks();
    if (std::any_of(tracks.begin(), tracks.end(), [](const Track& t) { return !labelOf(t); }))
        fail(QStringLiteral("Resolve: piste fără nume"));
    if (rolesOf(m6) != before) fail(QStringLiteral("Resolve: preluarea numelor a schimbat roluri"));
    // d. Each track's name, trimmed.
    if (allObjects(*list))
        for (std::size_t i = 0; i < list->size(); ++i) {
            // Reading a member needs an object, which the allObjects() test ensures. A missing
            // name, or one that is not text, means that no label is wanted.
            const Json& name = (*list)[i].value("name", Json());
            const std::optional<QString> want =
                name.is_string()
                    ? std::optional<QString>(trimSpacesTabs(QString::fromStdString(name.get<std::string>())))
                    : std::nullopt;
            const std::optional<QString> got = i < tracks.size() ? labelOf(tracks[i]) : std::nullopt;
            if (want != got) fail(QStringLiteral("Resolve: nume pista %1").arg(i + 1));
        }
    // e. Roles proposed from the names.
    const int proposed = proposeRolesFromNames(m6);
    r_.rest["roluri_propuse"] = proposed;
    Json named = Json::array();
    int wrong = 0;
    for (const Track& t : m6.tracks()) {
        named.push_back((labelOf(t).value_or(QStringLiteral("-")) + QLatin1Char('=') + text(t.role) + QLatin1Char('(') +
                         (t.roleSource ? text(*t.roleSource) : QStringLiteral("-")) + QLatin1Char(')'))
                            .toStdString());
        // Roles whose source is the name are held against the conventions. Roles from the map or
        // set by hand are left out, since they may differ from the label.
        if (t.roleSource == RoleSource::Name && conventionRole(labelOf(t)) != t.role) ++wrong;
    }
    r_.rest["roluri_pe_nume"] = named;
    if (wrong >= 1) fail(QStringLiteral("Resolve: %1 roluri propuse greșit").arg(wrong));
    // f to h.
    if (anyProcessing(m6)) fail(QStringLiteral("Resolve: propunerea a pornit procesare"));
    // The first track got its role from the stored map during import, and a proposal must not
    // replace it.
    if (m6.tracks().front().roleSource != RoleSource::Map)
        fail(QStringLiteral("Resolve: rolul „din mapare” a fost suprascris de propunere"));
    if (!m6.snapshot().resolve) fail(QStringLiteral("Resolve: referința nu se salvează în proiect"));
}

// Writes the first model's snapshot as a project file and opens it in a second model, which must
// have equal tracks and the expected mix. The second model is returned because the export is made
// from it.
QCoro::Task<ProjectModel*> Pairs::savedProject(ProjectModel& m) {
    const QString file = QDir(folder_).filePath(QStringLiteral("proiect_pairs.zuvo"));
    std::optional<QString> problem;
    try {
        if (Result<void, QString> written = writeWhole(file, sortedPrettyJson(m.snapshot().toJson())); !written)
            problem = std::move(written).error();
    } catch (const std::exception& e) {
        problem = QString::fromUtf8(e.what());
    }
    if (problem) fail(QStringLiteral("salvare: ") + *problem);
    ProjectModel& m2 = make(QStringLiteral("m2"));
    if (const auto bytes = readWhole(file)) {
        m2.apply(*bytes, file);
        co_await changed(m2);
    } else {
        fail(QStringLiteral("proiectul salvat nu se citește"));
    }
    // By now the tracks carry the hand-set roles, so the comparison covers those as well as
    // channels and pairs.
    if (m2.tracks() != m.tracks()) fail(QStringLiteral("redeschidere: pistele diferă (canale/perechi/roluri/nume)"));
    if (!co_await idle(m2, 300))
        fail(QStringLiteral("redeschidere: randare ") + textOr(m2.results().error(), QStringLiteral("?")));
    compare(m2, QStringLiteral("redeschis"));
    r_.rest["proiect_salvat"] = file.toStdString();
    co_return &m2;
}

// Writes the second model's export and imports it into a third, which must render it with the
// source's duration and unchanged samples.
QCoro::Task<> Pairs::exportAndReimport(ProjectModel& m2) {
    const QString exported = QDir(folder_).filePath(QStringLiteral("export_") + QFileInfo(wav_).completeBaseName() +
                                                    QStringLiteral("-0.6.0.wav"));
    if (const ExportStatus written = m2.exporter().writeExport(exported); !written.ok())
        fail(QStringLiteral("export: ") + written.error().text);
    ProjectModel& m3 = make(QStringLiteral("m3"));
    importFiles(m3, {QUrl::fromLocalFile(exported)});
    // The export has to return as one track, however many the project had.
    co_await settle(m3, 1, 60);
    co_await changed(m3);
    if (!co_await idle(m3, 240))
        fail(QStringLiteral("reimport export: randare ") + textOr(m3.results().error(), QStringLiteral("?")));
    const std::int64_t interval = m3.results().report() ? m3.results().report()->interval_samples : -1;
    if (interval != src_.frames) fail(QStringLiteral("reimport export: durata %1 ≠ %2").arg(interval).arg(src_.frames));
    const auto ex = readWav(exported);
    // The mix is the third model's, so equality shows that importing and rendering the finished
    // export alters no sample.
    const auto mix = m3.results().mixPath() ? readWav(*m3.results().mixPath()) : std::nullopt;
    if (!ex || !mix) fail(QStringLiteral("export/mix nu se citesc"));
    else if (ex->data.size() < 2 || mix->data.size() < 2 || ex->data[0] != mix->data[0] || ex->data[1] != mix->data[1])
        fail(QStringLiteral("export ≠ mix"));
    r_.rest["durată_s"] = double(src_.frames) / double(src_.rate);
    r_.rest["export"] = exported.toStdString();
}

} // namespace

// Names form a pair when they match up to a last character of L on one side and R on the other, in
// either case: "Amb L" with "Amb R" does, "Amb L" with "Boom R" does not. Whole characters are
// compared, and a bare "L" and "R" are refused because nothing is left to match.
bool lrNames(const QString& a, const QString& b) {
    const auto ba = graphemeBounds(a), bb = graphemeBounds(b);
    if (ba.size() != bb.size() || ba.size() < 2) return false;
    const qsizetype lastA = ba[ba.size() - 2], lastB = bb[bb.size() - 2];
    const QString endA = a.mid(lastA), endB = b.mid(lastB);
    return (endA == QStringLiteral("L") || endA == QStringLiteral("l")) &&
           (endB == QStringLiteral("R") || endB == QStringLiteral("r")) && a.left(lastA) == b.left(lastB);
}

// Walks the list once and joins neighbours into pairs; an entry that does not match the next one
// stands alone. Functions "L", "R", "C" give the pair 0/1 and the single 2.
std::vector<LayoutEntry> expectedLayout(const std::vector<IxTrack>& list) {
    std::vector<LayoutEntry> layout;
    const std::size_t n = list.size();
    for (std::size_t i = 0; i < n;) {
        const QString& fi = list[i].function;
        const bool next = i + 1 < n;
        // For the last entry "x" stands in for the next function: it is neither empty nor starts
        // with R, so no pair can form past the end.
        const QString fj = next ? list[i + 1].function : QStringLiteral("x");
        bool pair = false;
        // Names decide when both functions are empty. Otherwise the functions must be L and R with
        // equal rests: "Ls" pairs with "Rs", but not with "R".
        if (fi.isEmpty() && next && fj.isEmpty()) pair = lrNames(list[i].name, list[i + 1].name);
        else pair = fi.startsWith(QLatin1Char('L')) && fj.startsWith(QLatin1Char('R')) && fi.mid(1) == fj.mid(1);
        if (pair) {
            layout.push_back({int(i), int(i + 1)});
            // Both entries are used up, so the right half cannot start a pair of its own.
            i += 2;
        } else {
            layout.push_back({int(i), std::nullopt});
            i += 1;
        }
    }
    return layout;
}

QCoro::Task<CheckResult> pairsCheck(QString wav, QString out, Settings& settings) {
    // The object lives in this coroutine's frame, so the models and members that the stages refer
    // to last until the awaited run has finished.
    Pairs run(std::move(wav), std::move(out), settings);
    co_return co_await run.run();
}

} // namespace zuvo::app::checks
