/*
 * Matches the audio tracks of a Resolve timeline to the channel tracks of one multichannel file
 * and copies their names and numbers over. The file dialog only supplies bytes;
 * applyResolveInventory does the rest and can be called without it. All checks of structure come
 * before the first change to the model, so a refusal leaves it as it was. The comparison of
 * lengths comes after the names are committed and only decides which notice is returned.
 */
#include "resolve/track_names.h"

#include <charconv>
#include <cmath>

#include <QFile>

#include "base/samples.h"
#include "model/files/dialogs.h"
#include "model/project_model.h"
#include "model/render_results.h"
#include "resolve/inventory.h"
#include "resolve/ref_making.h"
#include "shell/core/log.h"
#include "shell/core/number_text.h"

namespace zuvo::app {

namespace {

// The shortest decimal form that reads back, with at least one decimal.
QString shortestDecimal(double v) {
    // Without a format, to_chars writes the fewest digits that read back to the same double. 25
    // comes out as "25" and becomes "25.0"; 23.976 stays as it is, as do exponent forms, which a
    // suffix would spoil.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    QString s = QString::fromLatin1(buf, res.ptr - buf);
    if (!s.contains('.') && !s.contains('e') && !s.contains("inf") && !s.contains("nan")) s += ".0";
    return s;
}

QString seconds(double v) { return QString::number(v, 'f', 3); }

// Channels a timeline track holds, compared without regard to case. Any other type gives 0, which
// equals neither 1 nor 2, so a surround track always ends as a mismatch.
int inventoryLayout(const ResolveInventory::TR& tr) {
    const QString type = tr.sub_type.toLower();
    return type == "mono" ? 1 : type == "stereo" ? 2 : 0;
}

} // namespace

// A track without a channel is left out even if it reads the same file. The order matters:
// applyResolveInventory pairs the k-th position here with the k-th audio track of the inventory.
std::vector<int> groupOf(const ProjectModel& model, const Track& track) {
    std::vector<int> group;
    const auto& tracks = model.tracks();
    for (int i = 0; i < int(tracks.size()); ++i)
        if (tracks[i].channel && tracks[i].url == track.url) group.push_back(i);
    return group;
}

Notice applyResolveInventory(ProjectModel& model, const QByteArray& bytes, const QString& trackID, Lang lang) {
    const auto inv = ResolveInventory::decode(bytes);
    if (!inv) return {K::resolveBad, {}};
    const auto& current = model.tracks();
    const auto it = std::find_if(current.begin(), current.end(), [&](const Track& t) { return t.id == trackID; });
    if (it == current.end() || !it->channel) return {K::resolveBad, {}};

    const std::vector<int> group = groupOf(model, *it);
    // A half of a split pair would count as a mono track where the timeline has one stereo track,
    // so splits get their own answer before the structures are compared.
    if (std::any_of(group.begin(), group.end(), [&](int i) { return current[i].side.has_value(); }))
        return {K::resolveSplit, {}};
    // The sizes are compared first and `same` guards the loop, so the inventory is never read past
    // its end. A file with a pair and two single channels gives 2, 1, 1 and matches only stereo,
    // mono, mono in that order.
    bool same = group.size() == inv->audio_tracks.size();
    for (std::size_t k = 0; same && k < group.size(); ++k)
        same = (current[group[k]].channelR ? 2 : 1) == inventoryLayout(inv->audio_tracks[k]);
    if (!same)
        return {K::resolveMismatch, QString::number(group.size()) + " ≠ " + QString::number(inv->audio_tracks.size())};

    // A hand-off reference carries what sending back needs: it stays whole.
    const auto& ref = model.resolveRef();
    const bool keep = ref && ref->handoffID;
    if (keep) Log::write(QStringLiteral("resolve"), QStringLiteral("referința transferului Resolve păstrată"));
    else model.setResolveRef(refFromNames(*inv));

    // Works on a copy in the same order, so the positions in `group` still fit, and the model gets
    // all the names in one commit.
    std::vector<Track> tracks = current;
    for (std::size_t k = 0; k < group.size(); ++k) {
        Track& t = tracks[group[k]];
        t.label = trimSpacesTabs(inv->audio_tracks[k].name);
        t.resolveIndex = inv->audio_tracks[k].index;
    }
    // Names change nothing that is heard: saved, not rendered.
    Change change = Change::replace(std::move(tracks));
    change.render = false;
    model.commit(std::move(change));

    const double fps = inv->fps();
    const double timelineFrames = double(inv->timeline.end_frame) - double(inv->timeline.start_frame);
    const double timelineS = timelineFrames / fps;
    // The length comes from the report if there is one, otherwise from the peaks. With neither it
    // stays 0, and the result is resolveSyncOff although the names were taken.
    std::int64_t rendered = 0;
    if (const auto report = model.currentReport()) rendered = report->interval_samples;
    else if (const auto& peaks = model.results().peaks()) rendered = peaks->interval_samples;
    const double fileS = double(rendered) / double(kProjectRateHz);

    const QString named = QString::number(group.size());
    Log::write(QStringLiteral("resolve"), "structură preluată: " + Log::shortName(inv->project) + " / " +
                                              Log::shortName(inv->timeline.name) + ": " + named + " piste, start " +
                                              Log::shortName(inv->timeline.start_timecode) + " @" +
                                              shortestDecimal(fps) + "; durată cronologie " + seconds(timelineS) +
                                              " s vs fișier " + seconds(fileS) + " s");

    // |T − F| ≤ 1/fps, counted in frames so that a length exactly one frame
    // off is not lost to rounding.
    if (fileS > 0 && std::abs(timelineFrames - double(rendered) * fps / double(kProjectRateHz)) <= 1)
        return {K::resolveApplied, named + " · " + inv->timeline.start_timecode};
    // At 25 fps, a timeline of 250 frames against a file of 249 passes above; against 248 it ends
    // here, with lengths of 10 s and 9.92 s.
    return {K::resolveSyncOff, numberText(timelineS, 3, lang) + " s ≠ " + numberText(fileS, 3, lang) + " s"};
}

void importResolveNames(ProjectModel& model, const QString& trackID, Lang lang) {
    OpenPanel panel;
    panel.type = FileType{{QStringLiteral("JSON (*.json)")}, QStringLiteral("json")};
    panel.message = QStringLiteral("inventory_timeline.json");
    const auto path = model.dialogs().open(panel);
    if (!path) return;
    QFile f(*path);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = f.readAll();
    // readAll returns what it got before a failure, so the error has to be asked for, or a cut-off
    // file would be reported as a bad inventory.
    if (f.error() != QFileDevice::NoError) return;
    const Notice result = applyResolveInventory(model, bytes, trackID, lang);
    // Both of these keys mean the names were taken; the others mean nothing changed and are shown
    // as an issue.
    if (result.key == K::resolveApplied || result.key == K::resolveSyncOff) model.setNotice(result);
    else model.setIssue(result);
}

} // namespace zuvo::app
