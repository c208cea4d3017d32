// The switch between the Original and the Processed mix, with the state of
// the processed mix beside it: lines of text in the full form, only the
// indicator (spinner or dot) in the compact one.
#pragma once

#include <QString>
#include <QWidget>

#include "shell/core/lang.h"

namespace zuvo::app {

class ProjectModel;
class Segmented;
class Spinner;
class WindowState;

// What the status shows, its texts in the window's language.
struct CompareStatus {
    bool hasProcessing = false;
    bool updating = false; // spinner instead of the dot
    bool failed = false;   // a failed render blocks the mix: the dot in warn
    QString firstLine;     // "Processed: up to date", or "no processing active"
    QString secondLine;    // levels matched, preparing Original…, or empty
    QString help;          // the tooltip of the whole control
};

// What the status reads from the model.
struct CompareInputs {
    bool hasProcessing = false;
    bool processedUpdating = false;
    bool renderFailed = false; // parts::RenderResults::renderBlocked()
    bool levelsMatched = false;
    bool origReady = false;
    static CompareInputs of(const ProjectModel& model);
};

CompareStatus compareStatus(const CompareInputs& in, Lang lang);

// The status beside the switch: the indicator (10 × 10) and, in the full
// form, one or two lines of 10 px text in dim, at their natural width.
class CompareLines : public QWidget {
    Q_OBJECT
public:
    CompareLines(bool withText, QWidget* parent = nullptr);
    void setStatus(const CompareStatus& status);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool withText_;
    CompareStatus status_;
    Spinner* spinner_;
};

class CompareControl : public QWidget {
    Q_OBJECT
public:
    CompareControl(WindowState& state, bool compact, QWidget* parent = nullptr);

    void refresh();
    Segmented* segmented() const { return switch_; }
    bool compact() const { return compact_; }
    const CompareStatus& status() const { return status_; }

private:
    WindowState& state_;
    bool compact_;
    Segmented* switch_;
    CompareLines* lines_;
    CompareStatus status_;
};

} // namespace zuvo::app
