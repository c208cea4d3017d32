/*
 * Turns the current report and the master settings into a plain record of texts, then copies that
 * record into a fixed row of widgets. summaryItems makes the decisions and touches no widget, so
 * its rules can be checked without a window; refresh applies them. The constructor creates the
 * widgets once, ties refresh to changes of the window state, the model and the render results, and
 * calls it a first time. From then on only texts and visibility change.
 */
#include "views/main_window/summary_bar.h"

#include <QHBoxLayout>
#include <QPainter>

#include "controls/icons.h"
#include "controls/key_button.h"
#include "model/project_model.h"
#include "model/render_results.h"
#include "views/common/window_state.h"
#include "views/common/window_texts.h"

namespace zuvo::app {

namespace {

// A level that was not measured counts as not over, and so does exactly 0.0.
bool above0(std::optional<double> v) { return v && *v > 0.0; }

// A prefix in dim joined to a value in the text colour, as one line.
QWidget* joined(QWidget* parent, ToneLabel*& prefix, ToneLabel*& value) {
    auto* pair = new QWidget(parent);
    auto* row = new QHBoxLayout(pair);
    row->setContentsMargins(0, 0, 0, 0);
    // No gap here, because the prefix texts end in their own space ("Before " then "-24.3 LUFS").
    row->setSpacing(0);
    prefix = new ToneLabel(Tone::dim, pair);
    value = new ToneLabel(Tone::text, pair);
    row->addWidget(prefix);
    row->addWidget(value);
    return pair;
}

class Arrow : public QWidget {
public:
    explicit Arrow(QWidget* parent) : QWidget(parent) { setFixedSize(Icons::boxPx(10), Icons::boxPx(10)); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Icons::paint(painter, QStringLiteral("arrow.right"), QRectF(rect()), toneColor(Tone::dim, this));
    }
};

} // namespace

// A missing level becomes fmt's word for it, so both halves stay: "undefined · -3.1 dBTP" in
// English.
QString levelPair(const Report::Levels& levels, Lang lang) {
    return fmt(levels.integrated_lufs, QStringLiteral("LUFS"), lang) + QStringLiteral(" · ") +
           fmt(levels.true_peak_dbtp, QStringLiteral("dBTP"), lang);
}

SummaryItems summaryItems(const std::optional<Report>& current, const MasterSettings& master, bool preview, Lang lang) {
    SummaryItems s;
    // Set before the first return, so the note shows even while there is no report.
    if (preview) s.previewNote = L(K::previewNote, lang);
    if (!current) return s;
    // Both are needed: a report measured with the master on falls through to the mix form once
    // Master is switched off.
    if (current->master && master.on) {
        const Report::Master& m = *current->master;
        s.form = SummaryItems::Form::master;
        s.beforePrefix = L(K::beforeLabel, lang) + QLatin1Char(' ');
        s.beforeValue = levelPair(m.before, lang);
        s.afterPrefix = L(K::afterLabel, lang) + QLatin1Char(' ');
        s.afterValue = levelPair(m.after, lang);
        // A target of 0 means none was asked for, so none can be missed.
        if (master.targetLufs != 0 && !m.target_reached)
            s.targetButton = L(K::notReached, lang) + QStringLiteral(" · ") + L(K::seeMaster, lang);
        if (!master.limiterOn && above0(m.after.true_peak_dbtp))
            s.ceilingWarning = tr3(lang, QStringLiteral("peste 0 dBFS — plafonul vârfurilor e oprit"),
                                   QStringLiteral("over 0 dBFS — peak ceiling is off"),
                                   QStringLiteral("por encima de 0 dBFS — el techo de picos está "
                                                  "apagado"));
        return s;
    }
    // Without mix levels the form stays none and refresh hides both groups.
    if (!current->mix_levels) return s;
    const Report::Levels& mix = *current->mix_levels;
    s.form = SummaryItems::Form::mix;
    s.mixPrefix =
        master.on
            ? tr3(lang, QStringLiteral("Mix final "), QStringLiteral("Final mix "), QStringLiteral("Mezcla final "))
            : tr3(lang, QStringLiteral("Suma pistelor, Master oprit "), QStringLiteral("Sum of tracks, Master off "),
                  QStringLiteral("Suma de pistas, Master apagado "));
    s.mixValue = levelPair(mix, lang);
    // Either peak is enough: a sample peak of 0.4 warns even when the true peak is absent.
    if (above0(mix.sample_peak_dbfs) || above0(mix.true_peak_dbtp))
        s.clipWarning = tr3(lang, QStringLiteral("peste 0 dBFS — se taie la export pe 16/24 biți și în Resolve"),
                            QStringLiteral("over 0 dBFS — clipped by a 16/24-bit export and in Resolve"),
                            QStringLiteral("por encima de 0 dBFS — se recorta en una exportación de "
                                           "16/24 bits y en Resolve"));
    return s;
}

SummaryBar::SummaryBar(WindowState& state, QWidget* parent)
    : BarFrame(kHeightPx, Fill::panelHi, parent), state_(state) {
    before_ = joined(this, beforePrefix_, beforeValue_);
    arrow_ = new Arrow(this);
    after_ = joined(this, afterPrefix_, afterValue_);
    KeyButtonSpec spec;
    spec.icon = QStringLiteral("info.circle");
    spec.minWidthPx = 40;
    spec.compact = true;
    target_ = new KeyButton(spec, this);
    ceiling_ = new SymbolText(QStringLiteral("exclamationmark.triangle.fill"), Tone::warn, this);
    mix_ = joined(this, mixPrefix_, mixValue_);
    clip_ = new SymbolText(QStringLiteral("exclamationmark.triangle.fill"), Tone::warn, this);
    preview_ = new ToneLabel(Tone::accent, this);
    // The list's order is the order on screen. Hidden widgets take no room in the layout, so the
    // two forms can share one row.
    for (QWidget* w :
         std::initializer_list<QWidget*>{before_, arrow_, after_, target_, ceiling_, mix_, clip_, preview_})
        row()->addWidget(w);
    row()->addStretch(1);
    connect(target_, &KeyButton::clicked, this, [this] { state_.setTab(InspectorTab::master); });
    connect(&state_, &WindowState::changed, this, &SummaryBar::refresh);
    connect(&state_.model(), &ProjectModel::changed, this, [this] { refresh(); });
    connect(&state_.model().results(), &parts::RenderResults::changed, this, [this] { refresh(); });
    refresh();
}

// Safe to call at any time: it rebuilds the whole record and sets every widget's visibility, so
// nothing depends on what was shown before.
void SummaryBar::refresh() {
    const ProjectModel& model = state_.model();
    items_ = summaryItems(model.currentReport(), model.master(), model.preview(), state_.lang());
    const bool master = items_.form == SummaryItems::Form::master;
    const bool mix = items_.form == SummaryItems::Form::mix;
    beforePrefix_->setFullText(items_.beforePrefix);
    beforeValue_->setFullText(items_.beforeValue);
    afterPrefix_->setFullText(items_.afterPrefix);
    afterValue_->setFullText(items_.afterValue);
    for (QWidget* w : {before_, arrow_, after_}) w->setVisible(master);
    target_->setVisible(master && items_.targetButton);
    // The label is touched only when there is one; otherwise the button is already hidden by the
    // line above.
    if (items_.targetButton) target_->setLabel(*items_.targetButton);
    ceiling_->setVisible(master && items_.ceilingWarning);
    // Emptied when there is no warning, so the hidden widget does not keep an old sentence.
    ceiling_->setText(items_.ceilingWarning.value_or(QString()));
    mixPrefix_->setFullText(items_.mixPrefix);
    mixValue_->setFullText(items_.mixValue);
    mix_->setVisible(mix);
    clip_->setVisible(mix && items_.clipWarning);
    clip_->setText(items_.clipWarning.value_or(QString()));
    // Independent of the form: the note can stand alone in the bar.
    preview_->setVisible(items_.previewNote.has_value());
    preview_->setFullText(items_.previewNote.value_or(QString()));
}

} // namespace zuvo::app
