// Questions about the document's renders: signatures, keys, the current report.
#include "model/project_model.h"
#include "model/render_results.h"

#include <algorithm>
#include <set>

#include <QFileInfo>

namespace zuvo::app {

namespace {

QString num(std::int64_t v) { return QString::number(v); }

} // namespace

// Each track is copied and loses its variants and startDefault before it is written out, so a
// change to these two alone leaves the signature as it was.
QString ProjectModel::signature() const {
    Json list = Json::array();
    for (Track t : tracks_) {
        t.variants.reset();
        t.startDefault.reset();
        list.push_back(t.toJson());
    }
    return QString::fromStdString(list.dump()) + '|' + QString::fromStdString(master_.toJson().dump()) + '|' +
           (preview_ ? QStringLiteral("true") : QStringLiteral("false")) + '|' + num(previewStart_);
}

// A report counts as current only while nothing renders, the results are not stale, and the
// signature stored with them equals one computed afresh from the tracks, master and preview.
std::optional<Report> ProjectModel::currentReport() const {
    const auto& r = results_;
    if (!r.report() || r.stale() || r.rendering() || r.renderSig() != signature()) return std::nullopt;
    return r.report();
}

bool ProjectModel::hasProcessing() const {
    return master_.on || std::any_of(tracks_.begin(), tracks_.end(), [](const Track& t) { return t.procActive(); });
}

// Describes the mix without processing: neither the master nor a track's processing goes in, so an
// edit to those keeps the key and the original need not be rendered again. Mute is taken from
// silenced(), which is also told whether some track is soloed.
QString ProjectModel::origKey(const std::optional<RenderInterval>& interval) const {
    const bool anySolo = anySoloed(tracks_);
    QStringList parts;
    for (const Track& t : tracks_) {
        const QString pan = QString::number(t.pan(), 'f', 1);
        const bool muted = silenced(t, anySolo);
        parts << t.id + '|' + t.url.toLocalFile() + '#' + num(t.channel.value_or(-1)) + '+' +
                     num(t.channelR.value_or(-1)) + '|' + text(t.role) + '|' + num(t.startSample) + '|' +
                     QString::number(t.gainDb, 'g', 17) + '|' + pan + '|' + num(t.trimStart.value_or(0)) + '+' +
                     num(t.trimLen.value_or(-1)) + "|f" + num(t.fadeIn.value_or(0)) + '/' + num(t.fadeOut.value_or(0)) +
                     '|' + (muted ? QStringLiteral("true") : QStringLiteral("false"));
    }
    // Without an interval the key ends in "@-1,-1"; one of 96000 samples from 48000 gives
    // "@48000,96000".
    return parts.join(';') + '@' + (interval ? num(interval->start) : QStringLiteral("-1")) + ',' +
           (interval ? num(interval->length) : QStringLiteral("-1"));
}

} // namespace zuvo::app
