// The warning line under the toolbar: a failed render or operation with
// what mends it, else the model's problem notice with Close; no space when
// neither. Its text grows with its lines up to kMaxLines and scrolls beyond,
// so that every line of it (every file an import refused) can be read.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "model/blocked.h"
#include "model/records/notice.h"
#include "model/records/track.h"
#include "shell/core/lang.h"

class QLabel;
class QScrollArea;

namespace zuvo::app {

class KeyButton;
class WindowState;

struct BannerChoice {
    enum class Kind { none, notice, failure };
    // The line's button: Close for a notice; for a failure what can mend
    // it (a new render, the failed export again, the track that makes the
    // mix too long), or nothing when no click of the banner can.
    enum class Action { none, close, retryRender, retryExport, selectFarthest };
    Kind kind = Kind::none;
    QString text;
    Action action = Action::none;
    bool operator==(const BannerChoice&) const = default;
};

// A failure keeps the line while it lasts, since its button mends it; a
// notice waits for it. "missing" never reaches the banner. A failure of one
// track names it as `tracks` show it; a failed export says so first, and
// offers to retry only when `exportAgain` (its destination is known).
BannerChoice bannerChoice(const std::optional<Notice>& issue, const std::optional<Blocked>& blocked,
                          const std::vector<Track>& tracks, bool exportAgain, Lang lang);

class Banner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 10;

    explicit Banner(WindowState& state, QWidget* parent = nullptr);
    void refresh();

    const BannerChoice& choice() const { return choice_; }
    QLabel* textLabel() const { return text_; }
    // Holds the text label: as high as its lines up to kMaxLines, a
    // scroll bar beyond.
    QScrollArea* textScroll() const { return scroll_; }
    KeyButton* closeButton() const { return close_; }
    KeyButton* retryButton() const { return retry_; }
    KeyButton* farthestButton() const { return farthest_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WindowState& state_;
    QLabel* text_;
    QScrollArea* scroll_;
    KeyButton* close_;
    KeyButton* retry_;
    KeyButton* farthest_;
    BannerChoice choice_;
};

} // namespace zuvo::app
