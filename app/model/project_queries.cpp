// Questions about the render results: signatures, keys, blocking errors.
#include "model/project_model.h"
#include "model/render_results.h"

#include <algorithm>
#include <set>

#include <QFileInfo>

namespace zuvo::app {

namespace {

QString num(std::int64_t v) { return QString::number(v); }

} // namespace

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

std::optional<Report> ProjectModel::currentReport() const {
    const auto& r = results_;
    if (!r.report() || r.stale() || r.rendering() || r.renderSig() != signature()) return std::nullopt;
    return r.report();
}

bool ProjectModel::hasProcessing() const {
    return master_.on || std::any_of(tracks_.begin(), tracks_.end(), [](const Track& t) { return t.procActive(); });
}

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
    return parts.join(';') + '@' + (interval ? num(interval->start) : QStringLiteral("-1")) + ',' +
           (interval ? num(interval->length) : QStringLiteral("-1"));
}

std::optional<ErrorToken> ProjectModel::missingFilesToken() const {
    std::set<QString> names;
    for (const Track& t : tracks_) {
        if (QFileInfo::exists(t.url.toLocalFile())) continue;
        names.insert(QFileInfo(t.source.value_or(t.url).toLocalFile()).fileName());
    }
    if (names.empty()) return std::nullopt;
    return ErrorToken(ErrorCode::Missing, QStringList(names.begin(), names.end()).join(QStringLiteral(", ")));
}

std::optional<ProjectModel::Blocked> ProjectModel::blocked() const {
    const auto& error = results_.error();
    if (!error || *error == ErrorCode::NoEngine) return std::nullopt;
    return Blocked{*error};
}

std::optional<ProjectModel::Blocked> ProjectModel::renderBlocked() const {
    auto b = blocked();
    if (!b) return b;
    if (b->token == ErrorCode::Play || b->token == ErrorCode::Save || b->token == ErrorCode::Export)
        return std::nullopt;
    return b;
}

bool ProjectModel::processedUpdating() const { return (results_.rendering() || results_.stale()) && !blocked(); }

} // namespace zuvo::app
