/*
 * Lays out the original/processed switches in a grid, one row per language, and saves the grid as
 * PNG files. runSegmentedMode hands renderSegmentedSheets to runRenderMode, which prepares the
 * folder and ends the process. For each style and scheme a new sheet is built, sized by
 * adjustSize, drawn by drawStill and saved by writePng under the name from segmentedFileName. The
 * sheet's background and the language codes take their colours from themePalette when they paint,
 * so the palette has to be set before drawing.
 */
#include "checks/windows/segmented_sheet.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "checks/windows/still_image.h"
#include "controls/segmented.h"
#include "shell/core/lang.h"
#include "shell/theme/surface.h"
#include "shell/theme/typo.h"

namespace zuvo::app::checks {

namespace {

// Every control keeps a margin of Control::kOutsetPx around its face; the
// sheet's distances are between faces.
constexpr int kOutset = Control::kOutsetPx;

QString schemeName(bool dark) { return dark ? QStringLiteral("inchis") : QStringLiteral("deschis"); }

// The language code, in the help font and the palette's dim colour.
class LangCode : public QWidget {
public:
    LangCode(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
        setFont(Typo::help());
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The Fixed policy set in the constructor makes the layout use exactly this size.
    QSize sizeHint() const override { return fontMetrics().size(Qt::TextSingleLine, text_); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(themePalette(this).dim);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
    }

private:
    QString text_;
};

} // namespace

SegmentedSheet::SegmentedSheet(const Palette& palette, QWidget* parent) : QWidget(parent) {
    auto* rows = new QVBoxLayout(this);
    // A face starts kOutset inside its widget, so the margin is shortened by that much to leave 16
    // px before the face. The right side keeps the full kPadPx because a row ends in a LangCode,
    // which has no outset.
    rows->setContentsMargins(kPadPx - kOutset, kPadPx - kOutset, kPadPx, kPadPx - kOutset);
    // Both neighbouring rows bring an outset of their own: with an outset of 3, a spacing of 4
    // plus 3 and 3 gives the 10 px between faces.
    rows->setSpacing(kRowGapPx - 2 * kOutset);
    // Holds the sheet at its layout's size hint, so it cannot be stretched or squeezed.
    rows->setSizeConstraint(QLayout::SetFixedSize);
    for (const Lang lang : kAllLangs) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        // Order in a row: normal with 0 and 1 chosen, then muted with 0 and 1 chosen.
        for (const bool muted : {false, true}) {
            for (const int chosen : {0, 1}) { // original, processed
                SegmentedSpec spec;
                spec.labels = {L(K::original, lang), L(K::processed, lang)};
                spec.muted = muted;
                auto* control = new Segmented(spec, this);
                control->setSelected(chosen);
                // Zero items means the first switch, which gets no gap before it.
                if (row->count()) row->addSpacing(kItemGapPx - 2 * kOutset);
                row->addWidget(control, 0, Qt::AlignVCenter);
            }
        }
        // One outset is subtracted here, not two, because only the switch on the left has one.
        row->addSpacing(kItemGapPx - kOutset);
        row->addWidget(new LangCode(rawValue(lang), this), 0, Qt::AlignVCenter);
        rows->addLayout(row);
        // Works only after addLayout, since the alignment is set on an item that `rows` already
        // holds.
        rows->setAlignment(row, Qt::AlignLeft);
    }
    setThemePalette(this, palette);
}

void SegmentedSheet::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), themePalette(this).bg); }

QString segmentedFileName(const QString& folder, Direction direction, bool dark) {
    return folder + QStringLiteral("/segment_") + rawValue(direction) + QLatin1Char('_') + schemeName(dark) +
           QStringLiteral(".png");
}

void renderSegmentedSheets(const QString& folder) {
    for (const Direction direction : kAllDirections) {
        for (const bool dark : {true, false}) {
            SegmentedSheet sheet(palette(direction, dark));
            sheet.adjustSize();
            writePng(drawStill(sheet, sheet.size(), 2), segmentedFileName(folder, direction, dark));
        }
    }
}

void runSegmentedMode(const QString& folder) {
    runRenderMode(
        folder,
        [](QString into) -> QCoro::Task<> {
            renderSegmentedSheets(into);
            // Makes the lambda a coroutine; the drawing before it runs without suspending.
            co_return;
        },
        QStringLiteral("stări segment scrise în "));
}

} // namespace zuvo::app::checks
