// Sheets of the segmented switch in every state: for one visual style and
// colour scheme, a row per language with the original/processed switch in
// its two selections, normal and muted, then the language code.
#pragma once

#include <QString>
#include <QWidget>

#include "shell/theme/theme.h"

namespace zuvo::app::checks {

class SegmentedSheet : public QWidget {
public:
    static constexpr int kPadPx = 16;
    static constexpr int kRowGapPx = 10;
    static constexpr int kItemGapPx = 18;

    explicit SegmentedSheet(const Palette& palette, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// "segment_<style>_<scheme>.png" in `folder`, joined as texts.
QString segmentedFileName(const QString& folder, Direction direction, bool dark);

// The four sheets into `folder`, console then cabina, dark then light; a
// sheet that cannot be drawn or written is skipped.
void renderSegmentedSheets(const QString& folder);

// The command-line mode: the sheets, then "stări segment scrise în "
// and the folder; ends the process with status 0.
[[noreturn]] void runSegmentedMode(const QString& folder);

} // namespace zuvo::app::checks
