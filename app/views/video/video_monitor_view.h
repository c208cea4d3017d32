// The one view of the reference video: a header with the title and the
// monitor's buttons, the picture, and once the video is ready a footer with
// the file's facts, the video start and its controls, and the extraction of
// its sound. Docked (`detached` false) the picture keeps to a height budget;
// in the separate window it fills the window. Files dropped on it go to the
// import router one by one.
#pragma once

#include <optional>

#include <QWidget>

class QLayout;
class QLabel;

namespace zuvo::app {

class KeyButton;
class ProgressBar;
class ProjectModel;
class VideoMonitor;
class VideoPicture;
class WindowState;

class VideoMonitorView : public QWidget {
    Q_OBJECT
public:
    VideoMonitorView(WindowState& state, bool detached, QWidget* parent = nullptr);

    // The dock's budget for the picture's height; none fills (the window).
    void setPictureBudget(std::optional<double> budget);
    // The picture's height from the budget and the width; none without one.
    std::optional<double> pictureH() const;

    VideoPicture* picture() const { return picture_; }
    QWidget* footer() const { return footer_; }
    // A header or footer button by its name: "keepOnTop", "play", "add",
    // "detach" (or "dock"), "hide", "remove", "extract", "cancel",
    // "minus1", "minus10", "zero", "plus10", "plus1".
    KeyButton* button(const QString& name) const;
    QString infoText() const;
    QString startText() const;
    QString fileNameText() const;
    // The file name as painted: whole, or shortened in the middle to its room.
    QString fileNameShown() const;
    QString titleShown() const;

    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    KeyButton* addButton(QLayout* row, const QString& name, const QString& icon, double minW);
    void applyPictureHeight();
    // The information line and the offset buttons wrap: they ask the
    // height of their lines at the width they have, which the docked
    // view's fixed height does not ask.
    void fitFooter();

    WindowState& state_;
    ProjectModel& model_;
    VideoMonitor& monitor_;
    bool detached_;
    std::optional<double> budget_;
    QLabel* title_;
    VideoPicture* picture_;
    QWidget* footer_;
    QLabel* fileName_;
    QLabel* info_;
    QWidget* startRow_;
    QLabel* startLabel_;
    QLabel* startValue_;
    QWidget* extractRow_;
    QWidget* offsets_;
    ProgressBar* progress_;
    QString fullName_;
};

} // namespace zuvo::app
