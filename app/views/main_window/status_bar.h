// The bottom line of the main window: on the left what the application is
// doing or last did, chosen by a fixed priority (import, probing, export,
// render, cancelled render, missing engine, a render held by a failure
// without a report to show, notice, else the last report's facts), with a
// notice beside the render's state whatever it is; on the right the
// application's version.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

#include "model/records/master_settings.h"
#include "model/records/notice.h"
#include "model/records/report.h"
#include "shell/core/error_token.h"
#include "shell/core/lang.h"
#include "views/main_window/bar_items.h"

namespace zuvo::app {

class ProgressBar;
class ProjectModel;
class Spinner;
class WarningsPopup;
class WindowState;

// What the state item reads from the model.
struct StatusInputs {
    std::optional<QString> importName; // an import runs: its current file…
    double importProgress = 0;         // …and its progress 0…1
    std::optional<QString> probing;    // the engine probes this file
    std::optional<double> exportProgress;
    std::optional<Notice> notice;
    bool rendering = false;
    std::optional<double> progress;
    bool cancelNote = false;
    std::optional<ErrorToken> error;
    bool held = false;            // a failed render holds the processed mix (the banner says why)
    std::optional<Report> report; // the last report, current or not
    MasterSettings master;
    double monitorDb = 0;
    double mixPeakDb = 0;

    static StatusInputs of(const ProjectModel& model);
};

struct StatusState {
    enum class Kind { import, probing, exporting, notice, render, cancelled, engineMissing, held, ready, report };
    Kind kind = Kind::ready;
    QString text;              // the state's text (report: the interval facts)
    std::optional<double> bar; // the progress bar's fraction, when one shows
    QString barName;           // what the bar measures, for assistive technologies
    QString notice;            // the notice's button (the notice, or beside the render's state); empty for none
    // report facts
    QStringList warnings;
    QString warningsText; // "Warnings: none" or "Warnings: 3"
    QString monitorText;
    bool monitorAccent = false; // the monitor gain is below 0
};

// "42 %": the fraction as whole percent, truncated.
QString percent(double fraction);
StatusState statusState(const StatusInputs& in, Lang lang);
// "Version <version> (<build>)".
QString versionText(Lang lang);
// The version's tooltip, in the stored language.
QString versionHelp(Lang storedLang);

class StatusBar : public BarFrame {
    Q_OBJECT
public:
    static constexpr int kHeightPx = 24;

    explicit StatusBar(WindowState& state, QWidget* parent = nullptr);
    void refresh();
    const StatusState& state() const { return status_; }

    ProgressBar* progressBar() const { return bar_; }
    TextButton* cancelButton() const { return cancel_; }
    TextButton* noticeButton() const { return notice_; }
    TextButton* warningsButton() const { return warningsButton_; }
    WarningsPopup* warningsPopup() const { return popup_; }
    ToneLabel* versionLabel() const { return version_; }

private:
    void cancel();
    // A button that comes to mean another thing than the keyboard reached
    // it for gives the keyboard back: Cancel of another job (an import's
    // becoming the render's it started), ✕ of another notice.
    void letGoOnNewMeaning(const StatusInputs& in);

    WindowState& state_;
    StatusState status_;
    std::optional<std::pair<StatusState::Kind, int>> cancelJob_; // the kind, and a render's generation
    std::optional<Notice> shownNotice_;
    Spinner* spinner_;
    ToneLabel* text_;
    ProgressBar* bar_;
    TextButton* cancel_;
    TextButton* notice_;
    ToneLabel* warningsNone_;
    TextButton* warningsButton_;
    ToneLabel* monitor_;
    ToneLabel* version_;
    WarningsPopup* popup_;
};

} // namespace zuvo::app
