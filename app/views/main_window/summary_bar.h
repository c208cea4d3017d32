// The bar under the timeline: how loud the result is (before and after the
// master bus, or the plain mix), a warning when it goes over 0 dBFS, a way
// to the Master tab when the loudness target was missed, and a note while
// only a preview excerpt is measured.
#pragma once

#include <QString>

#include <optional>

#include "model/records/master_settings.h"
#include "model/records/report.h"
#include "shell/core/lang.h"
#include "views/main_window/bar_items.h"

namespace zuvo::app {

class KeyButton;
class WindowState;

struct SummaryItems {
    enum class Form { none, master, mix };
    Form form = Form::none;
    // master form
    QString beforePrefix, beforeValue, afterPrefix, afterValue;
    std::optional<QString> targetButton;   // its label
    std::optional<QString> ceilingWarning; // over 0 with the ceiling off
    // mix form
    QString mixPrefix, mixValue;
    std::optional<QString> clipWarning;
    std::optional<QString> previewNote;
};

// "<loudness> · <true peak>".
QString levelPair(const Report::Levels& levels, Lang lang);

SummaryItems summaryItems(const std::optional<Report>& current, const MasterSettings& master, bool preview, Lang lang);

class SummaryBar : public BarFrame {
    Q_OBJECT
public:
    static constexpr int kHeightPx = 28;

    explicit SummaryBar(WindowState& state, QWidget* parent = nullptr);
    void refresh();
    const SummaryItems& items() const { return items_; }
    KeyButton* targetButton() const { return target_; }

private:
    WindowState& state_;
    SummaryItems items_;
    ToneLabel* beforePrefix_;
    ToneLabel* beforeValue_;
    QWidget* before_;
    QWidget* arrow_;
    ToneLabel* afterPrefix_;
    ToneLabel* afterValue_;
    QWidget* after_;
    KeyButton* target_;
    SymbolText* ceiling_;
    ToneLabel* mixPrefix_;
    ToneLabel* mixValue_;
    QWidget* mix_;
    SymbolText* clip_;
    ToneLabel* preview_;
};

} // namespace zuvo::app
