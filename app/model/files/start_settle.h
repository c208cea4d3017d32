#pragma once
// What a start settles before the session opens, in one call: what killed
// processes left (the support folder's partial and half-replaced files,
// the temporaries recorded in the editor's folders, the settings' lock
// files, the render folders of dead claims in the work folder) and the
// exports a kill cut off (export_bundle.h). Only the owner of the support
// folder settles, and each part removes only what it proves the
// application made. The temporaries' records, of which a flood costs
// seconds to read, may be settled while the session opens instead.

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include <QThread>
#include <QThreadPool>

#include <QString>

#include "model/files/export_bundle.h"
#include "model/records/notice.h"

namespace zuvo::app {

class FileLock;
class Settings;
class TempRecordsSweep;

// The temporaries' records settled on a thread of their own. When this
// goes, the sweep is stopped and waited for: what it has not settled is
// left for a later start. A stopped sweep looks at nothing more and
// changes nothing more, so that another start may settle the records at
// once, however busy the machine keeps the sweep's threads.
class SettlingRecords {
public:
    // Settles `sweep`, logging what it removed from `where`.
    SettlingRecords(TempRecordsSweep sweep, QString where);
    ~SettlingRecords();
    SettlingRecords(const SettlingRecords&) = delete;
    SettlingRecords& operator=(const SettlingRecords&) = delete;

    // Waits until every record is settled, or at most `waitMs` when not
    // negative: whether the sweep has ended.
    bool wait(int waitMs = -1);
    // Stops the sweep at once: from now on it changes nothing more, save
    // the one removal under way, and looks at nothing more.
    void stop() { stop_ = true; }

private:
    std::atomic<bool> stop_ = false;
    // Its threads, of the lowest priority: the window opening meanwhile is
    // not slowed.
    QThreadPool pool_;
    std::unique_ptr<QThread> thread_;
};

struct StartSettled {
    // Exports left where they stand, for the editor to see to.
    std::vector<ExportBundle::Unsettled> exports;
    // The temporaries' records being settled meanwhile, none when they were
    // settled before.
    std::shared_ptr<SettlingRecords> records;
    // What the window tells of them, none when there are none.
    std::optional<Notice> notice() const;
};

// When the temporaries' records are settled: before settleAtStart returns,
// or meanwhile on a thread of their own, listed before it returns so that
// none the session makes is among them.
enum class Records { before, meanwhile };

// Settles the support folder `supportDir` and the work folder `workDir`
// when `owner` is held, logging what it did; settles nothing otherwise.
StartSettled settleAtStart(const FileLock& owner, const QString& supportDir, const QString& workDir,
                           const Settings& settings, Records records = Records::before);

} // namespace zuvo::app
