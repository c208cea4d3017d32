// The contents of the send panel: the send card of the model's send state,
// its four buttons, and the strip that names the Resolve edit when no card
// is shown. Rebuilt from the model on every change of the card, the link to
// Resolve, the tracks, the language or the palette.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include "model/records/send_card.h"
#include "shell/core/lang.h"

class QLabel;

namespace zuvo::app {

class FileViewer;
class KeyButton;
class ProgressBar;
class SendPanel;
class WindowState;

struct SendPanelActions {
    std::function<void(bool force)> send; // Try again / Send again pass true
    std::function<void()> dismiss;        // Close
    FileViewer* viewer = nullptr;         // Show files
};

// Texts of the card that are made here rather than taken from the keys.
struct SendPanelTexts {
    static QString percent(double progress); // "50 %"
    // The first six names as Resolve gave them (already "ZUVO · name"), then
    // "…" from seven on.
    static QString names(const QStringList& names);
    static bool overZero(const SendCard& card);
    static QString contentsHeading(Lang lang);
    static QString contentsLead(Lang lang);
    static QString sumPrefix(Lang lang);
    static QString overZeroWarning(Lang lang);
};

class ResolveSendView final : public QObject {
    Q_OBJECT
public:
    ResolveSendView(SendPanel& panel, WindowState& state, SendPanelActions actions);

    void refresh();

    // A child of the card or the strip by object name ("montage", "route",
    // "transfer", "percent", "bar", "longWait", "target", "identity",
    // "names", "hint", "recover", "contents", "sum", "overZero", "retry",
    // "again", "reveal", "close", "stripEdit", "stripText"); null when not
    // shown.
    QWidget* part(const QString& name) const;

private:
    QWidget* buildTexts(const SendCard& card, Lang lang);
    QWidget* buildButtons(const SendCard& card, Lang lang);
    QWidget* buildStrip(Lang lang);

    SendPanel& panel_;
    WindowState& state_;
    SendPanelActions actions_;
    std::optional<SendCard> shown_;
    Lang shownLang_ = Lang::ro;
    QString stripShown_;
    QPointer<QLabel> percent_;
    QPointer<ProgressBar> bar_;
};

} // namespace zuvo::app
