// The extraction check: one audio stream of a media file decoded into a
// WAV file beside the result, read back with the checks' own reader and
// compared sample by sample with a reference WAV.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include <qcoro/qcorotask.h>

#include "checks/check_result.h"

namespace zuvo::app::checks {

// "ZUVO_STREAM": an optional sign and decimal digits within 64 bits; any
// other text, or none, is stream 0.
std::int64_t streamIndexFrom(const std::optional<QString>& text);
// "ZUVO_TOL": a finite decimal number of at least 0, read in single
// precision; none for any other text.
std::optional<float> toleranceFrom(const QString& text);

QCoro::Task<CheckResult> extractCheck(QString src, QString ref, QString out);

} // namespace zuvo::app::checks
