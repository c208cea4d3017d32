// The warning line under the toolbar: the model's problem notice with Close,
// else a failed render or operation with Retry; no space when neither.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "model/blocked.h"
#include "model/records/notice.h"
#include "model/records/track.h"
#include "shell/base/lang.h"

class QLabel;

namespace zuvo::app {

class KeyButton;
class WindowState;

struct BannerChoice {
    enum class Kind { none, notice, failure };
    Kind kind = Kind::none;
    QString text;
    bool operator==(const BannerChoice&) const = default;
};

// The notice wins over the failure; "missing" never reaches the banner. A
// failure of one track names it as `tracks` show it.
BannerChoice bannerChoice(const std::optional<Notice>& issue, const std::optional<Blocked>& blocked,
                          const std::vector<Track>& tracks, Lang lang);

class Banner : public QWidget {
    Q_OBJECT
public:
    explicit Banner(WindowState& state, QWidget* parent = nullptr);
    void refresh();

    const BannerChoice& choice() const { return choice_; }
    QLabel* textLabel() const { return text_; }
    KeyButton* closeButton() const { return close_; }
    KeyButton* retryButton() const { return retry_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WindowState& state_;
    QLabel* text_;
    KeyButton* close_;
    KeyButton* retry_;
    BannerChoice choice_;
};

} // namespace zuvo::app
