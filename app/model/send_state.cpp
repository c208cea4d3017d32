/*
 * Reports card changes and stops the running send, signalling once per token however often it is
 * cancelled.
 */
#include "model/send_state.h"

namespace zuvo::app {

void SendCancel::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    emit cancelRequested();
}

namespace parts {

void SendState::setCard(std::optional<SendCard> card) {
    card_ = std::move(card);
    emit changed(ModelField::SendCard);
}

void SendState::cancelTask() {
    if (sendTask_) sendTask_->cancel();
    // Drops only this share of the token.
    sendTask_.reset();
}

} // namespace parts
} // namespace zuvo::app
