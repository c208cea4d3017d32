// The toolbar, the top row of the main window: the mark, file operations,
// the transport and time readout, the compare control, the preview, the
// listening level, the export (or the send back to Resolve), the inspector
// switch and the settings. It shows its full form whenever the full row's
// natural width fits, else the compact form; decided again on every resize
// and whenever its content changes.
#pragma once

#include <QWidget>

#include <optional>

#include "shell/core/lang.h"

class QHBoxLayout;

namespace zuvo::app {

class CompareControl;
class GroupDivider;
class KeyButton;
class LevelSlider;
class MarkItem;
class ParamField;
class TimeReadout;
class WindowState;

class ToolbarRow : public QWidget {
    Q_OBJECT
public:
    ToolbarRow(WindowState& state, bool compact, QWidget* parent = nullptr);
    void refresh();
    // Only what follows the playhead.
    void refreshTime();
    bool compact() const { return compact_; }

    KeyButton* importButton() const { return import_; }
    KeyButton* openButton() const { return open_; }
    KeyButton* saveButton() const { return save_; }
    // Item 6: the video buttons' place, empty until the video monitor fills it.
    QWidget* videoSlot() const { return videoSlot_; }
    KeyButton* clearButton() const { return clear_; }
    KeyButton* toStartButton() const { return toStart_; }
    KeyButton* playButton() const { return play_; }
    TimeReadout* timeReadout() const { return time_; }
    CompareControl* compareControl() const { return compare_; }
    KeyButton* previewButton() const { return preview_; }
    KeyButton* previewFromCursorButton() const { return fromCursor_; }
    LevelSlider* listenSlider() const { return listenSlider_; }
    ParamField* listenField() const { return listenField_; }
    KeyButton* exportButton() const { return export_; }
    KeyButton* sendButton() const { return send_; }
    KeyButton* inspectorButton() const { return inspector_; }
    KeyButton* settingsButton() const { return settings_; }

private:
    KeyButton* button(const QString& icon, double minWidthPx);
    // The key's text and the current binding of the action `actionId`.
    QString help(K key, const QString& actionId = {}) const;

    WindowState& state_;
    bool compact_;
    QHBoxLayout* row_;
    MarkItem* mark_;
    KeyButton* import_;
    KeyButton* open_;
    KeyButton* save_;
    QWidget* videoSlot_;
    KeyButton* clear_;
    KeyButton* toStart_;
    KeyButton* play_;
    TimeReadout* time_;
    CompareControl* compare_;
    KeyButton* preview_;
    KeyButton* fromCursor_;
    QWidget* listenIcon_;
    LevelSlider* listenSlider_;
    ParamField* listenField_;
    KeyButton* export_;
    KeyButton* send_;
    KeyButton* inspector_;
    KeyButton* settings_;
};

class Toolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeightPx = 46;
    static constexpr int kSidePx = 12;

    explicit Toolbar(WindowState& state, QWidget* parent = nullptr);

    void refresh();
    ToolbarRow* fullRow() const { return full_; }
    ToolbarRow* compactRow() const { return compact_; }
    // The row on show.
    ToolbarRow* current() const;
    // The narrowest toolbar that shows the full row.
    int fullWidthPx() const;
    // Whether the full row fits a toolbar `widthPx` wide.
    bool fullFits(int widthPx) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void choose();

    ToolbarRow* full_;
    ToolbarRow* compact_;
};

} // namespace zuvo::app
