// The transport's play, which the audition and the project's notices share.
#include "model/audition.h"
#include "model/project_model.h"
#include "model/project_parts.h"
#include "model/render_results.h"
#include "model/transport.h"

namespace zuvo::app {

void ProjectModel::play() {
    parts_->audition.stop(); // the two never sound together
    const auto block = parts_->results.blocked();
    switch (parts_->transport.play(block ? std::optional(block->token) : std::nullopt)) {
    case parts::Transport::Start::Playing:
        break;
    case parts::Transport::Start::NoMix:
        if (!block) setNotice(Notice{K::playNotReady, {}});
        break;
    case parts::Transport::Start::Failed:
        parts_->results.fail(ErrorCode::Play);
        break;
    }
}

} // namespace zuvo::app
