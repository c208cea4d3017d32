#pragma once
// What the audio import may do to the project: read its tracks, commit the
// tracks it appends or puts back, select one and tell the editor. The
// project model is the one sink; tests may give their own.

#include <optional>
#include <vector>

#include <QStringList>

#include "model/change.h"
#include "model/records/notice.h"
#include "model/records/track.h"

namespace zuvo::app {

class ImportSink {
public:
    virtual ~ImportSink() = default;

    virtual const std::vector<Track>& tracks() const = 0;
    // ProjectModel::commit(): the ids the added tracks got.
    virtual QStringList commit(Change change) = 0;
    virtual void select(const QString& id) = 0;
    virtual const std::optional<Notice>& notice() const = 0;
    virtual void setNotice(std::optional<Notice> notice) = 0;
    virtual const std::optional<Notice>& issue() const = 0;
    virtual void setIssue(std::optional<Notice> issue) = 0;
};

} // namespace zuvo::app
