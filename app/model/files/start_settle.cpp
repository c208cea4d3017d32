#include "model/files/start_settle.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include "model/files/leftovers.h"
#include "model/files/temp_records.h"
#include "shell/core/file_lock.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"

namespace zuvo::app {

namespace {

void logSwept(const Swept& swept, const QString& where) {
    if (swept.items == 0) return;
    Log::write(QStringLiteral("app"), QStringLiteral("resturi ale unor procese oprite, șterse din %1: %2 (%3 MB)")
                                          .arg(Log::shortName(where))
                                          .arg(swept.items)
                                          .arg(QString::number(double(swept.bytes) / 1e6, 'f', 1)));
}

} // namespace

SettlingRecords::SettlingRecords(TempRecordsSweep sweep, QString where)
    : thread_(QThread::create([this, sweep = std::move(sweep), where = std::move(where)]() mutable {
          logSwept(sweep.run(stop_, pool_), where);
      })) {
    pool_.setThreadPriority(QThread::IdlePriority);
    // Its threads end soon after its work: none is left idle for the
    // process's end to wake and wait for on busy cores.
    pool_.setExpiryTimeout(200);
    thread_->start(QThread::IdlePriority);
}

SettlingRecords::~SettlingRecords() {
    stop_ = true;
    wait();
}

bool SettlingRecords::wait(int waitMs) { return thread_->wait(QDeadlineTimer(waitMs)); }

std::optional<Notice> StartSettled::notice() const {
    if (exports.empty()) return std::nullopt;
    // What happened and what ends it, then each export: whether a mix is at
    // its name, and under it which file of its hidden folder is the new mix
    // and which the old, as they are now.
    Notice notice{K::exportUnsettled, QString()};
    for (const ExportBundle::Unsettled& e : exports) {
        Notice at{QFileInfo::exists(e.wav) ? K::exportUnsettledAt : K::exportUnsettledNoMix, e.wav};
        const QString hidden = fileName(e.staging);
        const bool fresh = QFileInfo(e.newMix()).isFile();
        const bool old = QFileInfo(e.oldMix()).isFile();
        if (fresh) at.more.push_back(Notice{K::exportUnsettledNew, hidden + "/" + fileName(e.newMix())});
        if (old) at.more.push_back(Notice{K::exportUnsettledOld, hidden + "/" + fileName(e.oldMix())});
        if (!fresh && !old)
            at.more.push_back(
                Notice{QFileInfo::exists(e.staging) ? K::exportUnsettledFolder : K::exportUnsettledFolderGone, hidden});
        notice.more.push_back(std::move(at));
    }
    return notice;
}

StartSettled settleAtStart(const FileLock& owner, const QString& supportDir, const QString& workDir,
                           const Settings& settings, Records records) {
    if (!owner.held()) return {};
    StartSettled settled;
    Swept swept = sweepSupportLeftovers(supportDir);
    TempRecords recorded(TempRecords::dirIn(supportDir));
    if (records == Records::meanwhile)
        settled.records = std::make_shared<SettlingRecords>(recorded.listed(), supportDir);
    else swept += recorded.sweep();
    logSwept(swept, supportDir);
    settings.sweepLeftovers();
    logSwept(sweepDeadRenderFolders(workDir), workDir);
    settled.exports = ExportBundle::recoverInterrupted(exportJournalDir(supportDir));
    return settled;
}

} // namespace zuvo::app
