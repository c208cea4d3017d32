#include "views/video/video_toolbar_buttons.h"

#include <QHBoxLayout>

#include "controls/key_button.h"
#include "model/project_import.h"
#include "model/project_model.h"
#include "model/video_part.h"
#include "video/monitor/video_monitor.h"
#include "views/common/window_state.h"

namespace zuvo::app {

VideoToolbarButtons::VideoToolbarButtons(WindowState& state, QWidget* parent)
    : QWidget(parent), state_(state), add_(new KeyButton({.icon = "film", .minWidthPx = 26}, this)),
      show_(new KeyButton({.icon = "tv", .minWidthPx = 26, .toggle = true}, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(add_);
    row->addWidget(show_);
    ProjectModel& model = state_.model();
    VideoMonitor& monitor = model.videoPart().monitor();
    connect(add_, &KeyButton::clicked, this, [this] { importVideoPanel(state_.model(), false, state_.lang()); });
    connect(show_, &KeyButton::clicked, this, [&monitor] {
        monitor.setMode(monitor.mode() == VideoMode::Hidden ? VideoMode::Docked : VideoMode::Hidden);
    });
    connect(&monitor, &VideoMonitor::changed, this, [this](VideoMonitor::Field f) {
        if (f == VideoMonitor::Field::Ref || f == VideoMonitor::Field::Mode) refresh();
    });
    connect(&state_, &WindowState::changed, this, [this] { refresh(); });
    refresh();
}

void VideoToolbarButtons::refresh() {
    const VideoMonitor& monitor = state_.model().videoPart().monitor();
    const Lang lang = state_.lang();
    add_->setHelp(L(K::videoAdd, lang));
    show_->setVisible(monitor.ref().has_value());
    const bool hidden = monitor.mode() == VideoMode::Hidden;
    show_->setOn(!hidden);
    show_->setHelp(L(hidden ? K::videoShow : K::videoHide, lang));
}

} // namespace zuvo::app
