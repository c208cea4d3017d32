#include "checks/multich_check.h"

#include "checks/check_frame.h"

namespace zuvo::app::checks {

QCoro::Task<CheckResult> multichannelCheck(QString, QString, Settings&) {
    co_return missingCheck(QStringLiteral("multicanal"));
}

} // namespace zuvo::app::checks
