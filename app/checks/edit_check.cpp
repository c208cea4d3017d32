/*
 * Tests the import of a Resolve timeline by obtaining its mix twice: from the model's import and
 * render, and from source samples added up at the places the inventory alone gives. expectedClips
 * turns the inventory into sample positions; editCheck then requires one model track per expected
 * clip and pairs the two lists by index from there on. One cache of decoded sources serves both
 * comparisons. Entries in fails decide the outcome, while the rows against Resolve's export,
 * imported into a second model, only go into the result document.
 */
#include "checks/edit_check.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>

#include "base/samples.h"
#include "checks/check_frame.h"
#include "checks/check_text.h"
#include "checks/mix_error.h"
#include "checks/model_waits.h"
#include "checks/wav_reader.h"
#include "model/project_import.h"
#include "model/project_model.h"
#include "model/render_results.h"
#include "resolve/edit_apply.h"
#include "resolve/inventory.h"

namespace zuvo::app::checks {

namespace {

const QString kIdentical = QStringLiteral("identic cu exportul Resolve");

// Frames at `fps` in samples at the project rate, halves away from zero; none when
// the value is not finite or does not fit 64 bits.
std::optional<std::int64_t> samplesOf(double frames, double fps) {
    // At a project rate of 48 000 Hz, 100 frames at 25 fps are 192 000 samples, and one frame at
    // 24000/1001 fps is 2002.
    const double x = std::round(frames * kProjectRateHz / fps);
    // The bounds are -2^63 and 2^63, both exact as doubles. The upper one is excluded because the
    // largest 64-bit integer is one less, and converting a value outside the range would be
    // undefined.
    if (!std::isfinite(x) || x < -9.2233720368547758e18 || x >= 9.2233720368547758e18) return std::nullopt;
    return std::int64_t(x);
}

// Decoded sources by path; a source that does not read is tried again the
// next time it is asked for.
class Sources {
public:
    // The pointer stays valid as long as this object lives: a std::map does not move its entries
    // when others are added, and none is removed here.
    const DecodedWav* get(const QString& path) {
        if (const auto it = cache_.find(path); it != cache_.end()) return &it->second;
        auto wav = readWav(path);
        if (!wav) return nullptr;
        return &cache_.emplace(path, std::move(*wav)).first->second;
    }

private:
    std::map<QString, DecodedWav> cache_;
};

// Sample k of a clip from its source channel; 0 outside the channel.
float sampleAt(const std::vector<float>& channel, std::int64_t at) {
    return at >= 0 && at < std::int64_t(channel.size()) ? channel[std::size_t(at)] : 0.0f;
}

// Sums that stop at the ends of the 64-bit range instead of wrapping.
std::int64_t addSat(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    // A sum overflows only when both terms have the same sign, so the sign of b tells which end
    // was passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}
std::int64_t subSat(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (!__builtin_sub_overflow(a, b, &r)) return r;
    // Subtracting a negative b can only overflow upwards, a positive one only downwards.
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The samples k of a clip, 0 <= k < min(len, frames - off), whose place
// shift + k lies in [0, length) and whose source sample off + k exists.
struct Window {
    // Half-open: hi is the first sample no longer taken. Both stay 0 when nothing overlaps, so
    // loops over the window do not run.
    std::int64_t lo = 0, hi = 0;
};
Window window(std::int64_t shift, std::int64_t off, std::int64_t len, std::int64_t frames, std::int64_t length) {
    using Wide = __int128;
    // 128 bits keep the negations and differences exact at the ends of the 64-bit range. With
    // shift -10, off 0, len 100, frames 50 and length 30, lo is 10 and hi is min(100, 50, 40) =
    // 40: samples 10 to 39 land on places 0 to 29.
    const Wide lo = std::max({Wide(0), -Wide(shift), -Wide(off)});
    const Wide hi = std::min({Wide(len), Wide(frames) - off, Wide(length) - shift});
    if (hi <= lo) return {};
    // The casts lose nothing: here lo is at least 0 and hi at most len.
    return {std::int64_t(lo), std::int64_t(hi)};
}

// Both comparisons add source samples as they are, with no resampling and no downmix, so they only
// take sources at the project rate with one or two channels.
bool outsideExactComparison(const DecodedWav& w) { return w.rate != kProjectRateHz || w.channels > 2; }

// The clips of the tracks that sound, each summed at its place from its
// source's first two channels (a mono source on both): the channels the
// edit's mix should hold over `length` frames from `minStart`.
std::pair<std::vector<float>, std::vector<float>> independentSum(const std::vector<ExpectedClip>& expected,
                                                                 const std::vector<Track>& tracks, Sources& sources,
                                                                 std::int64_t minStart, std::int64_t length) {
    std::vector<float> left(std::size_t(length), 0.0f), right(std::size_t(length), 0.0f);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ExpectedClip& c = expected[i];
        // Tracks and expected clips are paired by index, so the caller must have matched the two
        // counts. The mute flag read here is the one editCheck commits for clips outside the exact
        // comparison.
        if (tracks[i].mute) continue;
        const DecodedWav* src = sources.get(c.path);
        if (!src || src->data.empty()) continue;
        const std::vector<float>& first = src->data[0];
        const std::vector<float>& second = src->data.size() > 1 ? src->data[1] : src->data[0];
        // Places count from the earliest clip, since the mix is taken to begin there: a clip at
        // 120 000 with minStart 48 000 goes to 72 000.
        const std::int64_t shift = subSat(c.start, minStart);
        const Window w = window(shift, c.off, c.len, src->frames, length);
        for (std::int64_t k = w.lo; k < w.hi; ++k) {
            // The window keeps shift + k within [0, length), so the index needs no test of its
            // own.
            const std::size_t j = std::size_t(shift + k);
            left[j] += sampleAt(first, c.off + k);
            right[j] += sampleAt(second, c.off + k);
        }
    }
    return {std::move(left), std::move(right)};
}

// One Resolve track's row: its clips placed from their sources on the
// channels the export's import gave the track, against those channels of
// the export.
Json exportRow(const ResolveInventory::TR& tr, const std::vector<ExpectedClip>& expected, const Track& imported,
               Sources& sources, const DecodedWav& exported) {
    std::vector<const ExpectedClip*> clips;
    for (const ExpectedClip& c : expected)
        if (c.track == tr.index) clips.push_back(&c);
    Json row = {{"pistă", tr.index}, {"nume", tr.name.toStdString()}, {"clipuri", clips.size()}};
    if (clips.empty()) {
        row["rezultat"] = "fără clipuri în montaj";
        return row;
    }
    // One unreadable or unsuitable source leaves the whole row unmeasured, since a placement
    // lacking that clip would differ from the export for that reason alone.
    if (std::any_of(clips.begin(), clips.end(), [&](const ExpectedClip* c) {
            const DecodedWav* src = sources.get(c->path);
            return !src || outsideExactComparison(*src);
        })) {
        row["rezultat"] = "nemăsurat (sursă ≠ 48 kHz / multicanal)";
        return row;
    }
    const std::int64_t length = exported.frames;
    // The position in this list, 0 or 1, also selects the source channel that is placed for it;
    // the value is the channel in the export.
    std::vector<int> channels;
    if (imported.channel) channels.push_back(*imported.channel);
    if (imported.channelR) channels.push_back(*imported.channelR);
    std::vector<std::vector<float>> placed(channels.size(), std::vector<float>(std::size_t(length), 0.0f));
    for (const ExpectedClip* c : clips) {
        const DecodedWav* src = sources.get(c->path);
        if (!src || src->data.empty()) continue;
        // Unlike independentSum, this uses the clip's start unshifted: sample 0 of the export
        // stands for the timeline's first frame, even when the first clip comes later.
        const Window w = window(c->start, c->off, c->len, src->frames, length);
        for (std::size_t l = 0; l < channels.size(); ++l) {
            // A mono source feeds both places: for l = 1 and one source channel, min(1, 0) gives
            // channel 0.
            const std::vector<float>& from = src->data[std::min(l, src->data.size() - 1)];
            for (std::int64_t k = w.lo; k < w.hi; ++k)
                placed[l][std::size_t(c->start + k)] += sampleAt(from, c->off + k);
        }
    }
    float error = 0;
    double aa = 0, bb = 0, ab = 0;
    for (std::size_t l = 0; l < channels.size(); ++l) {
        if (channels[l] < 0 || std::size_t(channels[l]) >= exported.data.size()) continue;
        const std::vector<float>& b = exported.data[std::size_t(channels[l])];
        for (std::int64_t s = 0; s < length && s < std::int64_t(b.size()); ++s) {
            const float a = placed[l][std::size_t(s)];
            const float x = b[std::size_t(s)];
            error = std::max(error, std::fabs(a - x));
            // Summed over the track's channels together, in double precision, so the row gets a
            // single correlation. It is 1 when the two sides differ only by a positive gain, which
            // sets a level change apart from a different or displaced sound.
            aa += double(a) * a;
            bb += double(x) * x;
            ab += double(a) * x;
        }
    }
    row["eroare_max"] = double(error);
    // Silence on either side would make the divisor 0, so the correlation is then given as 0.
    if (aa > 0 && bb > 0) row["corelație"] = ab / (std::sqrt(aa) * std::sqrt(bb));
    else row["corelație"] = 0;
    // editCheck counts the identical rows by comparing this text, so both places use the same
    // constant.
    row["rezultat"] = error <= 0.00001f ? kIdentical.toStdString()
                                        : "diferă la lag 0 (EQ/dinamică/nivel/fade Resolve; vezi "
                                          "compare_edit_to_export pentru lag și nivel)";
    return row;
}

} // namespace

Result<std::vector<ExpectedClip>, QString> expectedClips(const ResolveInventory& inv) {
    const double fps = inv.timeline.frame_rate;
    // The rate is a divisor for each position, so one that is zero or not finite is refused once,
    // before any clip is looked at.
    if (fps == 0 || !std::isfinite(fps))
        return QStringLiteral("inventar: frame_rate %1 nu permite conversia în eșantioane").arg(doubleText(fps));
    const double origin = double(inv.timeline.start_frame);
    std::vector<ExpectedClip> list;
    for (const ResolveInventory::TR& tr : inv.audio_tracks) {
        int n = 0;
        for (const ResolveInventory::Clip& clip : tr.clips) {
            // Counts skipped clips too, so the number in the failure text is the clip's place,
            // from 1, in the inventory's track.
            ++n;
            // Clips without a usable source are passed over without a failure. The filters from
            // here to the duration test must admit as many clips as the import does, because
            // editCheck compares the counts.
            if (!clip.media || !clip.media->path) continue;
            const QString& path = *clip.media->path;
            if (!path.toLower().endsWith(QStringLiteral(".wav")) || !QFileInfo::exists(path)) continue;
            if (!clip.start || !clip.duration || *clip.duration < 1) continue;
            // The fractional values win over the whole frames when the inventory has them. With
            // origin 86400 at 24 fps, a start of 86400.5 leaves half a frame, or 1000 samples at
            // 48 000 Hz.
            const double startF = clip.startF.value_or(double(*clip.start));
            const double offF = clip.leftOffsetF.value_or(double(clip.left_offset.value_or(0)));
            const double lenF = clip.durationF.value_or(double(*clip.duration));
            const auto start = samplesOf(startF - origin, fps);
            const auto off = samplesOf(offF, fps);
            const auto len = samplesOf(lenF, fps);
            if (!start || !off || !len)
                return QStringLiteral("inventar: pista %1, clipul %2: poziția, decalajul sau durata nu încap în "
                                      "eșantioane pe 64 de biți")
                    .arg(tr.index)
                    .arg(n);
            list.push_back({tr.index, path, *start, *off, *len});
        }
    }
    return list;
}

// The texts are taken by value because the coroutine goes on after the caller's expressions are
// gone; the settings are only referenced and must outlive the task.
QCoro::Task<CheckResult> editCheck(QString wav, QString out, Settings& settings) {
    Q_UNUSED(out);
    CheckResult r;
    const auto unreadable = [] { return CheckResult{{QStringLiteral("inventar ilizibil")}, Json::object()}; };

    // 1. Inventory.
    const auto path = envVar("ZUVO_EDIT_JSON");
    if (!path) co_return unreadable();
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) co_return unreadable();
    const QByteArray bytes = file.readAll();
    const auto inv = ResolveInventory::decode(bytes);
    if (!inv) co_return unreadable();

    // 2. Expected list.
    auto listOrFailure = expectedClips(*inv);
    if (!listOrFailure) co_return CheckResult{{listOrFailure.error()}, Json::object()};
    const std::vector<ExpectedClip> expected = std::move(listOrFailure).value();

    // 3 to 5. Import.
    std::vector<std::unique_ptr<ProjectModel>> models;
    work(QStringLiteral("edit"));
    // Held by pointer so that the reference below survives the growth of the vector when the
    // second model is added.
    models.push_back(std::make_unique<ProjectModel>(false, settings));
    ProjectModel& model = *models.back();
    const ResolveEditReport report = importResolveEdit(model, bytes).report;
    r.rest["clipuri_importate"] = report.clips;
    r.rest["piste_cu_clipuri"] = report.tracks;
    r.rest["fără_sursă"] = report.skippedNoSource;
    r.rest["tranziții_neimportate"] = report.transitions;
    r.rest["sursă_lipsă"] = report.skippedMissing;
    r.rest["format_neacceptat"] = report.skippedFormat;

    // 6. One track per expected clip.
    if (std::size_t(report.clips) != expected.size() || model.tracks().size() != expected.size()) {
        // The check ends here because the later steps index tracks and expected clips with the
        // same i, which needs equal counts.
        r.fails << QStringLiteral("import: %1 piste ≠ %2 clipuri așteptate")
                       .arg(model.tracks().size())
                       .arg(expected.size());
        co_return r;
    }

    // 7. Clips the exact comparison leaves out: muted before the render.
    Sources sources;
    int non48k = 0, multichannel = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const DecodedWav* src = sources.get(expected[i].path);
        if (!src) {
            r.fails << QStringLiteral("sursă ilizibilă: ") + expected[i].path;
            // The loop goes on after a failure, so that one run names each unreadable source.
            continue;
        }
        if (!outsideExactComparison(*src)) continue;
        // The edit is made on a copy and handed to commit, so the model learns of the change.
        // independentSum later reads the same flag, and the clip is missing from both sides alike.
        Track muted = model.tracks()[i];
        muted.mute = true;
        model.commit(Change::edit(muted));
        // Each excluded clip is counted once, with the rate taking precedence: a six-channel
        // source at 44 100 Hz adds to non48k alone.
        ++(src->rate == kProjectRateHz ? multichannel : non48k);
    }
    r.rest["clipuri_non48k_excluse_din_comparația_exactă"] = non48k;
    r.rest["clipuri_multicanal_excluse"] = multichannel;

    // Nothing imported renders nothing: no wait for it.
    if (expected.empty()) {
        // Stopping here also protects expected.front() below, which needs at least one clip.
        r.fails << QStringLiteral("import: niciun clip utilizabil în inventar");
        co_return r;
    }

    // 8. The render.
    if (!co_await idle(model, 600)) {
        r.fails << QStringLiteral("randare: ") + textOr(model.results().error(), QStringLiteral("?"));
        co_return r;
    }

    // 9 and 10. The span and the mix.
    std::int64_t minStart = expected.front().start, maxEnd = addSat(expected.front().start, expected.front().len);
    for (const ExpectedClip& c : expected) {
        minStart = std::min(minStart, c.start);
        maxEnd = std::max(maxEnd, addSat(c.start, c.len));
    }
    const std::int64_t span = subSat(maxEnd, minStart);
    const auto mix = model.results().mixPath() ? readWav(*model.results().mixPath()) : std::nullopt;
    if (!mix || mix->data.size() < 2) {
        r.fails << QStringLiteral("fără mix");
        co_return r;
    }
    // Tested in both directions, so one sample more or less is accepted: a span of 120 000 admits
    // 119 999 to 120 001. A failure here does not stop the check; the samples are still compared.
    if (subSat(mix->frames, span) > 1 || subSat(span, mix->frames) > 1)
        r.fails << QStringLiteral("durata mixului %1 ≠ %2").arg(mix->frames).arg(span);

    // 11. The independent sum.
    const auto [left, right] = independentSum(expected, model.tracks(), sources, minStart, mix->frames);
    const MixError e = mixError(*mix, left, right);
    r.rest["mix_vs_sumă_independentă_eroare_max"] = double(e.worst);
    if (e.worst > 0.000005f)
        r.fails << QStringLiteral("mix montaj: eroare max %1 la eșantionul %2").arg(floatText(e.worst)).arg(e.at);

    // 12 and 13. Resolve's export imported in a second model.
    work(QStringLiteral("edit_ab"));
    models.push_back(std::make_unique<ProjectModel>(false, settings));
    ProjectModel& exported = *models.back();
    importFiles(exported, {QUrl::fromLocalFile(wav)});
    const std::size_t trackCount = inv->audio_tracks.size();
    // The outcome of the wait is not read; the track count tested below decides whether the rows
    // can be built.
    co_await settle(exported, trackCount, 180);
    const auto whole = readWav(wav);
    Json rows = Json::array();
    if (exported.tracks().size() != trackCount || !whole) {
        // Noted in the document without adding a failure. This branch also takes an export that
        // does not read; rows then stays an empty array and both counts are 0.
        r.rest["export_resolve"] = QStringLiteral("structură diferită (%1 piste ≠ %2); comparația omisă")
                                       .arg(exported.tracks().size())
                                       .arg(trackCount)
                                       .toStdString();
    } else {
        // 14. One row per Resolve track.
        for (std::size_t i = 0; i < trackCount; ++i)
            rows.push_back(exportRow(inv->audio_tracks[i], expected, exported.tracks()[i], sources, *whole));
    }

    // 15. The rows and their counts.
    int identical = 0, compared = 0;
    for (const Json& row : rows) {
        if (row.value("rezultat", std::string()) == kIdentical.toStdString()) ++identical;
        // This key exists only in rows that reached the sample comparison, so tracks without clips
        // or with unsuitable sources are not counted as compared.
        if (row.contains("eroare_max")) ++compared;
    }
    r.rest["pe_pistă_vs_export_resolve"] = rows;
    r.rest["identice_cu_exportul"] = identical;
    r.rest["comparate_cu_exportul"] = compared;
    co_return r;
}

} // namespace zuvo::app::checks
