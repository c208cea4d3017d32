/*
 * Identifies a source file by size and modification time, and uses that to sort tracks into those
 * that can be rebuilt and those that are lost.
 */
#include "model/files/source_stamp.h"

#include <QDateTime>
#include <QFileInfo>

namespace zuvo::app {

std::optional<QString> sourceStamp(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid()) return std::nullopt;
    // Whole seconds, the fraction cut off toward zero.
    return QString::number(info.size()) + "-" + QString::number(modified.toMSecsSinceEpoch() / 1000);
}

RegenSplit splitRegenerable(const std::vector<Track>& tracks) {
    RegenSplit split;
    for (const Track& t : tracks) {
        bool rebuildable = false;
        if (t.source && QFileInfo::exists(t.source->toLocalFile())) {
            const auto now = sourceStamp(t.source->toLocalFile());
            // Without a recorded stamp, an existing source is enough. Otherwise both stamps must
            // match exactly: "1500-1700000000" against "1500-1700000001" puts the track in
            // missing.
            rebuildable = !t.sourceStamp || (now && *now == *t.sourceStamp);
        }
        (rebuildable ? split.regen : split.missing).push_back(t);
    }
    return split;
}

} // namespace zuvo::app
