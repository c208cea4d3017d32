// The row under the timeline: which waveforms the lanes show, with a note
// when the processed ones are missing or outdated; the row height; the
// vertical display zoom; Fit and, out of fit, the horizontal zoom as a
// slider and a px/s field. None of these edits the project, so none groups
// undo steps. When the timeline is too narrow for one row, whole groups
// move onto a second; in processed mode the note's room is kept whether or
// not a note shows, so that a render coming and going never moves them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

#include "shell/core/lang.h"

namespace zuvo::app {

class KeyButton;
class LevelSlider;
class ParamField;
class ProjectModel;
class Segmented;
class WindowState;
class TextItem;
class FlowLayout;

class TimelineFooter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 30;
    static constexpr double kMinRowH = 76;
    static constexpr double kMaxRowH = 180;

    explicit TimelineFooter(WindowState& state, QWidget* parent = nullptr);

    void setLang(Lang lang);
    // Reads the model and the window's row height again.
    void refresh();

    // The note of processed mode: "not rendered yet", "outdated …", or none
    // (always none without tracks).
    static std::optional<QString> note(const ProjectModel& model, Lang lang);
    // Both notes, in that order.
    static QStringList notes(Lang lang);
    // "Display ×" and the zoom: one decimal below 10, none from 10 on.
    static QString zoomReadout(double zoom, Lang lang);

    Segmented* waveChoice() const { return waves_; }
    LevelSlider* rowSlider() const { return rowH_; }
    LevelSlider* vzoomSlider() const { return vzoom_; }
    KeyButton* fitButton() const { return fit_; }
    LevelSlider* zoomSlider() const { return zoom_; }
    ParamField* zoomField() const { return zoomField_; }
    TextItem* noteItem() const { return note_; }
    TextItem* readout() const { return readout_; }
    // The groups of controls, in order; separated by a rule when they share
    // a line.
    const QList<QWidget*>& groups() const { return groups_; }
    int lineCount() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ProjectModel& model_;
    WindowState& state_;
    Lang lang_ = Lang::ro;
    Segmented* waves_ = nullptr;
    TextItem* note_ = nullptr;
    TextItem* rowIcon_ = nullptr;
    LevelSlider* rowH_ = nullptr;
    TextItem* readout_ = nullptr;
    LevelSlider* vzoom_ = nullptr;
    KeyButton* fit_ = nullptr;
    LevelSlider* zoom_ = nullptr;
    ParamField* zoomField_ = nullptr;
    FlowLayout* flow_ = nullptr;
    QList<QWidget*> groups_;
};

} // namespace zuvo::app
