// The picture area of the video monitor view: the backdrop, the player's
// frame (or, in a still-image render, the still) fitted by its aspect, the
// badge before and after the video, and in the other states a message with
// one button or the loading indicator.
#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "shell/core/lang.h"
#include "shell/theme/theme.h"

class QLabel;

namespace zuvo::app {

class FfmpegPlayer;
class KeyButton;
class Spinner;
class VideoMonitor;

class VideoPicture : public QWidget {
    Q_OBJECT
public:
    // `player` may be null (no frames: the backdrop and the still only).
    VideoPicture(VideoMonitor& monitor, FfmpegPlayer* player, QWidget* parent = nullptr);

    // Opens the video panel; `relink` for a missing file.
    std::function<void(bool relink)> openPanel;

    void setLang(Lang lang);
    void refresh();
    QString messageText() const;
    KeyButton* messageButton() const { return button_; }
    // The badge text, empty without one.
    QString badgeText() const;

    static QColor backdrop() { return QColor(11, 10, 14); }
    // The messages' and the loading text's colour: the palette's dim one,
    // lightened where it would read too faintly on the backdrop.
    static constexpr double kMessageContrast = 4.5;
    static QColor messageColour(const Palette& pal);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    VideoMonitor& monitor_;
    FfmpegPlayer* player_;
    Lang lang_ = Lang::en;
    QWidget* message_;
    QLabel* text_;
    KeyButton* button_;
    QWidget* loading_;
    Spinner* spinner_;
    bool relink_ = false;
};

} // namespace zuvo::app
