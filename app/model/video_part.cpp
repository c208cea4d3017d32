/*
 * Ties the video monitor to its clock and FFmpeg backend, and passes on its reference and state
 * changes as one Monitor signal.
 */
#include "model/video_part.h"

namespace zuvo::app::parts {

// The clock and backend are declared before the monitor that takes them, so they are built first
// and destroyed last.
Video::Video(Settings& settings, QObject* parent)
    : QObject(parent), backend_(clock_), monitor_(backend_, clock_, settings) {
    connect(&monitor_, &VideoMonitor::changed, this, [this](VideoMonitor::Field field) {
        if (field == VideoMonitor::Field::Ref || field == VideoMonitor::Field::State) emit changed(Field::Monitor);
    });
}

void Video::setExtracting(std::optional<double> fraction) {
    extracting_ = fraction;
    emit changed(Field::Extracting);
}

} // namespace zuvo::app::parts
