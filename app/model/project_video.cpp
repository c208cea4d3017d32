// The model's side of the video monitor: its callbacks and the transport's
// link to it.
#include "model/project_model.h"
#include "model/project_parts.h"
#include "model/transport.h"
#include "model/video_part.h"

namespace zuvo::app {

void ProjectModel::connectVideo() {
    parts_->transport.setVideo(&parts_->video);
    VideoMonitor& monitor = parts_->video.monitor();
    monitor.onChange = [this] {
        reviewNotice();
        saveSession();
    };
    monitor.resync = [this] { parts_->transport.syncVideo(false); };
}

} // namespace zuvo::app
