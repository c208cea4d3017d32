// The files later starts handed over (single_instance.h), kept by the owner
// in "handed-over.json" of the support folder from before it says it has
// them until the import has taken them: a quit, a kill or a crash before
// then leaves them there, and the next owner opens them.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "shell/single_instance.h"

namespace zuvo::app {

class HandedOverFiles final : public KeptFiles {
public:
    // Reads what an owner before this one left in `supportDir`.
    explicit HandedOverFiles(QString supportDir);

    static QString pathIn(const QString& supportDir);
    // The largest record read back.
    static constexpr qint64 kMaxRecordBytes = 64 << 20;

    // The files an owner before this one kept and the import never took:
    // this owner opens them (given() once they are with the import). A file
    // an owner before already opened from the record is not among them.
    const QStringList& left() const { return left_; }
    // Marks left() as opened in the record, before they are: should this
    // start end before their import has them, the next does not open them
    // again.
    void opening();

    bool keep(const QStringList& files) override;
    void forget(const QStringList& files) override;
    // `files`, kept, are with the import from now on.
    void given(const QStringList& files);
    // Lets go of the given files that `held` says the import no longer
    // holds: they are in the project, or were refused in the editor's sight.
    void settle(const std::function<bool(const QString&)>& held);
    // Asked before each write of the record: whether this process still
    // keeps the session in the support folder. None: always.
    void setGuard(std::function<bool()> keeps) { guard_ = std::move(keeps); }
    // Writes the record again, into a support folder made anew.
    bool writeAgain() { return write(); }
    // Every file kept, given or not.
    QStringList kept() const { return waiting_ + given_; }

private:
    bool write();

    QString support_;
    std::function<bool()> guard_;
    bool read_ = false; // a record was read
    QStringList left_;
    QStringList waiting_; // kept, not yet given to the import
    QStringList given_;
};

} // namespace zuvo::app
