// The default check of the multichannel mode: one multichannel WAV through
// import, render, peaks, mix, solo and mute, reopen, export and reimport,
// each compared with an independent reading of the files.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include "checks/check_result.h"

namespace zuvo::app {
class Settings;
}

namespace zuvo::app::checks {

// `settings`: the run's store, handed to every model the check makes.
QCoro::Task<CheckResult> multichannelCheck(QString wav, QString out, Settings& settings);

} // namespace zuvo::app::checks
