#pragma once
// What the start's sweep leaves and why, told in one line a kind, however
// many items there are: a flood of them (a hundred thousand records of a
// disk not mounted) does not push the session's history out of the log.

#include <QString>
#include <QStringList>

#include <vector>

#include "shell/core/regular_file.h"

namespace zuvo::app {

class SweepLog {
public:
    // Counts `item` under `kind`, the line's text.
    void add(const QString& kind, const QString& item);
    // Writes a warning line a kind, in the order the kinds came: its text,
    // how many, and the first items in name order (Log::named).
    void write() const;

private:
    struct Kind {
        QString text;
        qsizetype count = 0;
        QStringList first; // sorted, at most Log::kNamed
    };
    std::vector<Kind> kinds_;
};

// Writes the application's warning line "AVERTISMENT: `what`": what a sweep
// leaves, or a claim of render folders or a temporary's record that fails.
void logWarning(const QString& what);
// Writes that what killed processes left in a folder is not looked for,
// since the folder cannot be opened (`error` says which and why).
void logUnopened(const FileError& error);

} // namespace zuvo::app
