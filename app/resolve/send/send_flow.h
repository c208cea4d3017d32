#pragma once
// Sending the current project back to the Resolve timeline it came from: the
// guards against double sends, the fingerprint, the choice alert, the render
// and the card that shows how far the delivery has come.

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "base/result.h"
#include "model/files/dialogs.h"
#include "model/records/report.h"
#include "model/records/send_card.h"
#include "model/records/summary.h"
#include "model/send_state.h"
#include "resolve/send/exchange.h"
#include "resolve/send/return_files.h"
#include "resolve/send/send_clock.h"

namespace zuvo::app {

class ProjectModel;
class Settings;

// SHA-256 of the tracks and master settings (sorted keys, compact) and the hand-off id.
QString sendFingerprint(const std::vector<Track>& tracks, const MasterSettings& master, const ResolveRef& ref);

// "12 clips on 3 tracks from “P / T” · skipped 3".
QString montageText(const ResolveRef& ref, const std::vector<Track>& tracks, Lang lang);

// The card's cause when the hand-off names no (absolute) return folder.
QString noReturnFolderText(Lang lang);
// A failed send: its case and, when its render failed with an engine code,
// what that failure tells the editor.
struct SendFailure {
    SendFail fail = SendFail::noTracks;
    std::optional<ErrorToken> render = std::nullopt;
};

// The card's cause for a failed send; a failed render says what happened
// where its engine failure tells it.
QString sendFailText(SendFail fail, Lang lang, const std::optional<ErrorToken>& render = std::nullopt);

struct SendChoice {
    QString mode;    // "new" or "update"
    QString replace; // the stamp of the set replaced; empty for "new"
};

struct ReturnWritten {
    QString out;
    int written = 0;
    std::optional<Report::Master> master;
    std::optional<Report::Levels> levels;
};

class ResolveSend : public QObject {
    Q_OBJECT
public:
    ResolveSend(ProjectModel& model, Settings& settings, SendClock& clock, QObject* parent = nullptr);
    ~ResolveSend() override;

    void sendToResolve(bool force);
    void dismissSendCard();

    const std::optional<SendCard>& sendCard() const;
    Lang langNow() const;

    // The choice alert's texts and buttons; the answer's index maps through `choices`.
    struct ChoiceAlert {
        Alert alert;
        std::vector<std::optional<SendChoice>> choices;
    };
    ChoiceAlert choiceAlert(const DestCheck& check) const;

private:
    QCoro::Task<> sendTask(ResolveRef ref, std::int64_t origin, QString fingerprint, SendCancelToken cancel);
    QCoro::Task<Result<ReturnWritten, SendFailure>> writeReturn(ResolveRef ref, std::int64_t origin, SendChoice choice,
                                                                SendCancelToken cancel);
    QCoro::Task<QString> chooseStamp(const QString& renderRoot, const QString& returnRoot, SendCancelToken cancel);
    void show(std::optional<SendCard> card);
    parts::SendState& state();

    ProjectModel& model_;
    Settings& settings_;
    SendClock& clock_;
};

} // namespace zuvo::app
