// The model's side of the video monitor: its callbacks and the transport's
// link to it.
#include "model/project_model.h"
#include "model/transport.h"
#include "model/video_part.h"

namespace zuvo::app {

void ProjectModel::connectVideo() {
    transport_.setVideo(&videoPart_);
    VideoMonitor& monitor = videoPart_.monitor();
    monitor.onChange = [this] {
        reviewNotice();
        saveSession();
    };
    monitor.resync = [this] { transport_.syncVideo(false); };
}

} // namespace zuvo::app
