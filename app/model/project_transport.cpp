// The transport's play, which the audition and the project's notices share.
#include "model/audition.h"
#include "model/project_model.h"
#include "model/project_parts.h"
#include "model/render_results.h"
#include "model/renderer.h"
#include "model/transport.h"

namespace zuvo::app {

void ProjectModel::play() {
    parts_->audition.stop(); // the two never sound together
    // Without a mix, only a render under way brings one, or an import under
    // way, whose tracks ask for it: the play waits for it. Otherwise nothing
    // is held, and the editor reads why, unless the banner or the status bar
    // already tells (a failed render, no engine).
    const auto& results = parts_->results;
    const auto block = results.blocked();
    const bool noEngine = results.error() && *results.error() == ErrorCode::NoEngine;
    const bool importing = !parts_->imports->idle();
    const bool coming = !block && !noEngine && ((!tracks_.empty() && parts_->renderer.underWay()) || importing);
    std::optional<K> why;
    QString reason = QStringLiteral("mix în pregătire");
    if (block) {
        reason = QStringLiteral("randare eșuată: ") + block->token.text();
    } else if (noEngine) {
        reason = QStringLiteral("motorul lipsește");
    } else if (coming) {
        why = K::playNotReady;
    } else if (tracks_.empty()) {
        reason = QStringLiteral("proiectul nu are piste");
        why = K::playNoTracks;
    } else {
        reason = QStringLiteral("randarea a fost anulată");
        why = K::playCancelled;
    }
    switch (parts_->transport.play(coming, reason)) {
    case parts::Transport::Start::Playing:
        break;
    case parts::Transport::Start::NoMix:
        if (why) setNotice(Notice{*why, {}});
        break;
    case parts::Transport::Start::Failed:
        parts_->results.fail(ErrorCode::Play);
        break;
    }
}

} // namespace zuvo::app
