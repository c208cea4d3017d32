#pragma once
// What the model keeps of sends to Resolve: the card the window shows, the
// last result whose return files were written and the handle of the running
// send. None of it is saved; a restart forgets the last send.

#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "model/model_field.h"
#include "model/records/send_card.h"

namespace zuvo::app {

// Shared by a send task and whoever may stop it; the task tests it at each
// poll and a pause ends as soon as it is cancelled.
class SendCancel : public QObject {
    Q_OBJECT
public:
    bool cancelled() const { return cancelled_; }
    void cancel();

signals:
    void cancelRequested();

private:
    bool cancelled_ = false;
};

using SendCancelToken = std::shared_ptr<SendCancel>;

namespace parts {

class SendState final : public QObject {
    Q_OBJECT
public:
    // The card the window shows; none = no card.
    const std::optional<SendCard>& card() const { return card_; }
    void setCard(std::optional<SendCard> card);
    // Changes the shown card in place (nothing happens without one).
    template <typename F>
    void editCard(F&& edit) {
        if (!card_) return;
        edit(*card_);
        emit changed(ModelField::SendCard);
    }

    // Fingerprint of the last result written; cleared when the destination
    // refuses, the editor cancels the choice or Resolve refuses the result.
    const std::optional<QString>& lastSentFingerprint() const { return lastSentFingerprint_; }
    void setLastSentFingerprint(std::optional<QString> fingerprint) { lastSentFingerprint_ = std::move(fingerprint); }
    // The card of the last written result, taken when it starts waiting and
    // again when Resolve confirms it.
    const std::optional<SendCard>& lastSentCard() const { return lastSentCard_; }
    void setLastSentCard(std::optional<SendCard> card) { lastSentCard_ = std::move(card); }

    // The running send; replaced by each new send.
    const SendCancelToken& sendTask() const { return sendTask_; }
    void setSendTask(SendCancelToken task) { sendTask_ = std::move(task); }
    // Cancels the running send, if any, and forgets it.
    void cancelTask();

signals:
    // SendCard: the shown card changed.
    void changed(zuvo::app::ModelField field);

private:
    std::optional<SendCard> card_;
    std::optional<QString> lastSentFingerprint_;
    std::optional<SendCard> lastSentCard_;
    SendCancelToken sendTask_;
};

} // namespace parts
} // namespace zuvo::app
