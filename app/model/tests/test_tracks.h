// A track of a test project, on a local file.
#pragma once

#include <QString>
#include <QUrl>

#include "model/track.h"

namespace zuvo::app {

inline Track track(const QString& id, const QString& path, const QString& role, qint64 start) {
    Track t;
    t.id = id;
    t.url = QUrl::fromLocalFile(path);
    t.role = role;
    t.startSample = start;
    return t;
}

} // namespace zuvo::app
