/*
 * Tells in one line what the project is doing: a running job with its progress, a problem, or the
 * facts of the last report. StatusInputs::of gathers what the line depends on, statusState picks
 * one kind from it and writes the texts, and StatusBar::refresh spreads the result over widgets
 * that are made once and then shown or hidden. Changes in the window state and the model lead to a
 * full refresh. The kind kept in status_ also tells cancel which job to stop.
 */
#include "views/main_window/status_bar.h"

#include <QHBoxLayout>

#include <cmath>

#include "base/app_version.h"
#include "model/bridge/engine.h"
#include "model/import_queue.h"
#include "model/mix_export.h"
#include "model/project_model.h"
#include "model/render_results.h"
#include "model/transport.h"
#include "shell/core/log.h"
#include "shell/core/number_text.h"
#include "shell/core/settings.h"
#include "views/common/busy_widgets.h"
#include "views/common/window_state.h"
#include "views/common/window_texts.h"
#include "views/main_window/warnings_popup.h"

namespace zuvo::app {

namespace {

QString signedDb(double value, const QString& unit, Lang lang) {
    return numberText(value, 1, lang, true) + QLatin1Char(' ') + unit;
}

} // namespace

StatusInputs StatusInputs::of(const ProjectModel& model) {
    StatusInputs in;
    if (const auto& importing = model.imports().importing()) {
        in.importName = importing->name;
        in.importProgress = importing->progress;
    }
    in.probing = model.imports().probing();
    in.exportProgress = model.mixExport().progress();
    in.notice = model.notice();
    in.rendering = model.results().rendering();
    in.progress = model.results().progress();
    in.cancelNote = model.results().cancelNote();
    in.error = model.results().error();
    in.held = model.results().renderBlocked().has_value();
    in.report = model.results().report();
    in.master = model.master();
    in.monitorDb = model.transport().monitorDb();
    in.mixPeakDb = model.transport().mixPeakDb();
    return in;
}

// Cuts the decimals off instead of rounding, so 0.999 gives 99 % and 100 % waits for a full 1.0. A
// fraction that is not finite counts as 0, as it could not be converted to an integer. The range
// is not limited: 1.2 gives 120 %.
QString percent(double fraction) {
    const double p = std::isfinite(fraction) ? fraction : 0.0;
    return QString::number(static_cast<long long>(std::trunc(p * 100))) + QStringLiteral(" %");
}

// The order of the tests is the order of precedence, and the first that holds returns. With an
// export and a render both running, the line tells of the export, and Cancel stops the export.
// Fields a branch does not set keep their defaults, which is how refresh knows to hide the bar,
// the notice or the warnings.
StatusState statusState(const StatusInputs& in, Lang lang) {
    using Kind = StatusState::Kind;
    StatusState s;
    if (in.importName) {
        s.kind = Kind::import;
        s.barName = L(K::importing, lang) + QLatin1Char(' ') + *in.importName;
        s.text = s.barName + QLatin1Char(' ') + percent(in.importProgress);
        s.bar = in.importProgress;
        return s;
    }
    if (in.probing) {
        s.kind = Kind::probing;
        s.text = L(K::importing, lang) + QLatin1Char(' ') + *in.probing + QStringLiteral("…");
        return s;
    }
    // Import, probing and export return before the notice is filled in, so it stays out of sight
    // while they run and shows afterwards if the model still holds it.
    if (in.exportProgress) {
        s.kind = Kind::exporting;
        s.barName = L(K::exporting, lang);
        s.text = s.barName + QLatin1Char(' ') + percent(*in.exportProgress);
        s.bar = *in.exportProgress;
        return s;
    }
    // A notice never hides what the render is or became (running, cancelled,
    // without an engine, held by a failure): it shows beside it, and takes
    // the state's place only over the ready line or the report's facts.
    if (in.notice) s.notice = QStringLiteral("✕ ") + noticeLine(*in.notice, lang);
    if (in.rendering) {
        s.kind = Kind::render;
        s.barName = L(K::rendering, lang);
        s.text = s.barName + QLatin1Char(' ') + percent(in.progress.value_or(0));
        s.bar = in.progress.value_or(0);
        return s;
    }
    if (in.cancelNote) {
        s.kind = Kind::cancelled;
        s.text = L(K::cancelled, lang);
        return s;
    }
    // An error with another code falls through to the tests below.
    if (in.error && *in.error == ErrorCode::NoEngine) {
        s.kind = Kind::engineMissing;
        s.text = L(K::engineMissing, lang);
        return s;
    }
    // Not "ready" while the render waits for the editor to mend what the banner tells.
    if (!in.report && in.held) {
        // With a report at hand this state is passed over, and the report's facts stay on show
        // although the render is held.
        s.kind = Kind::held;
        s.text = L(K::processingHeld, lang);
        return s;
    }
    if (in.notice) {
        s.kind = Kind::notice;
        s.text = s.notice;
        return s;
    }
    if (!in.report) {
        s.kind = Kind::ready;
        s.text = L(K::ready, lang);
        return s;
    }
    const Report& r = *in.report;
    s.kind = Kind::report;
    s.text = L(K::interval, lang) + QStringLiteral(": ") + QString::number(r.interval_samples) + QLatin1Char(' ') +
             L(K::samples, lang) + QStringLiteral(" · ") + numberText(r.duration_seconds, 3, lang) +
             QStringLiteral(" s");
    s.warnings = visibleWarnings(r, in.master, lang);
    s.warningsText = L(K::warnings, lang) + QStringLiteral(": ") +
                     (s.warnings.isEmpty() ? L(K::none, lang) : QString::number(s.warnings.size()));
    s.monitorText = L(K::monitor, lang) + QStringLiteral(": ") + signedDb(in.monitorDb, QStringLiteral("dB"), lang) +
                    QStringLiteral(" · mix ") + signedDb(in.mixPeakDb, QStringLiteral("dBFS"), lang);
    // Exactly 0 dB stays dim; -0.5 dB is already accented.
    s.monitorAccent = in.monitorDb < 0;
    return s;
}

QString versionText(Lang lang) {
    return L(K::version, lang) + QStringLiteral(" %1 (%2)").arg(QLatin1String(kZuvoVersion), QLatin1String(kZuvoBuild));
}

QString versionHelp(Lang storedLang) {
    return tr3(storedLang, QStringLiteral("Caută actualizări…"), QStringLiteral("Check for updates…"),
               QStringLiteral("Buscar actualizaciones…"));
}

StatusBar::StatusBar(WindowState& state, QWidget* parent)
    : BarFrame(kHeightPx, Fill::panel, parent), state_(state), spinner_(new Spinner(10, this)),
      text_(new ToneLabel(Tone::text, this)), bar_(new ProgressBar(120, this)),
      cancel_(new TextButton(Tone::accent, {}, this)), notice_(new TextButton(Tone::accent, {}, this)),
      warningsNone_(new ToneLabel(Tone::text, this)),
      warningsButton_(new TextButton(Tone::warn, QStringLiteral("exclamationmark.triangle.fill"), this)),
      monitor_(new ToneLabel(Tone::dim, this)), version_(new ToneLabel(Tone::dim, this)),
      popup_(new WarningsPopup(this)) {
    // The spinner in a 14 × 14 frame, as a small indicator scaled to 0.7.
    auto* spinnerFrame = new QWidget(this);
    spinnerFrame->setFixedSize(14, 14);
    spinner_->setParent(spinnerFrame);
    spinner_->move(2, 2);
    spinner_->setObjectName(QStringLiteral("spinnerFrame"));
    text_->setObjectName(QStringLiteral("stateText"));
    notice_->setObjectName(QStringLiteral("notice"));
    notice_->setElide(true);
    for (QWidget* w : std::initializer_list<QWidget*>{spinnerFrame, text_, bar_, cancel_, notice_, warningsNone_,
                                                      warningsButton_, monitor_})
        row()->addWidget(w);
    row()->addStretch(1);
    row()->addWidget(version_);
    spinnerFrame->hide();

    connect(cancel_, &TextButton::clicked, this, &StatusBar::cancel);
    connect(notice_, &TextButton::clicked, this, [this] { state_.model().setNotice(std::nullopt); });
    // The click just flips the flag in the window state; refresh opens or hides the popup by it.
    connect(warningsButton_, &TextButton::clicked, this, [this] { state_.setShowWarnings(!state_.showWarnings()); });
    // A flag left up after the popup closed would make the next refresh open it again.
    connect(popup_, &WarningsPopup::closed, this, [this] { state_.setShowWarnings(false); });
    connect(&state_, &WindowState::changed, this, &StatusBar::refresh);
    connect(&state_.model(), &ProjectModel::changed, this, [this] { refresh(); });
    connect(&state_.model().results(), &parts::RenderResults::changed, this, [this] { refresh(); });
    connect(&state_.model().mixExport(), &parts::MixExport::changed, this, [this] { refresh(); });
    // The line shows just these two transport values, so a change of another field need not
    // rebuild it.
    connect(&state_.model().transport(), &parts::Transport::changed, this, [this](parts::Transport::Field field) {
        if (field == parts::Transport::Field::MonitorDb || field == parts::Transport::Field::MixPeakDb) refresh();
    });
    refresh();
}

// Goes by the kind last shown, not by what the model runs now, so the click stops the job the line
// names. The export's job may be gone by then, hence the test before its cancel.
void StatusBar::cancel() {
    ProjectModel& model = state_.model();
    switch (status_.kind) {
    case StatusState::Kind::import:
        model.imports().cancel();
        return;
    case StatusState::Kind::exporting:
        if (const auto& job = model.mixExport().job()) job->cancel();
        Log::write(QStringLiteral("export"), QStringLiteral("anulare cerută de utilizator"));
        return;
    case StatusState::Kind::render:
        model.cancelRender();
        return;
    default:
        return;
    }
}

// Both buttons serve one job or notice after another. If the keyboard stayed on one whose meaning
// changed, a key meant for the old job would cancel the new one, or dismiss a notice not yet read.
// A job is its kind plus, for a render, the model's generation: going from render 4 to render 5
// counts as new, while imports and exports carry 0 and differ by kind alone. A job that starts or
// ends counts as a change too.
void StatusBar::letGoOnNewMeaning(const StatusInputs& in) {
    using Kind = StatusState::Kind;
    const Kind k = status_.kind;
    std::optional<std::pair<Kind, int>> job;
    if (k == Kind::import || k == Kind::exporting || k == Kind::render)
        job = std::pair{k, k == Kind::render ? state_.model().generation() : 0};
    if (job != cancelJob_) cancel_->dropFocus();
    cancelJob_ = job;
    if (in.notice != shownNotice_) notice_->dropFocus();
    shownNotice_ = in.notice;
}

void StatusBar::refresh() {
    using Kind = StatusState::Kind;
    const Lang lang = state_.lang();
    StatusInputs in = StatusInputs::of(state_.model());
    status_ = statusState(in, lang);
    const Kind k = status_.kind;
    // Needs the new status_, and comes before the buttons below are hidden or given new texts.
    letGoOnNewMeaning(in);

    // Probing has no fraction to show, so it gets the spinner instead of the bar. The frame is
    // hidden, not just the spinner in it, so that its place in the row closes up.
    spinner_->parentWidget()->setVisible(k == Kind::probing);
    const bool plainText = k != Kind::notice;
    text_->setVisible(plainText);
    text_->setFullText(status_.text);
    text_->setElide(k == Kind::import || k == Kind::probing);
    text_->setTone(k == Kind::cancelled || k == Kind::held ? Tone::warn
                   : k == Kind::engineMissing              ? Tone::sfx
                                                           : Tone::text);
    bar_->setVisible(status_.bar.has_value());
    bar_->setFraction(status_.bar.value_or(0));
    bar_->setAccessibleName(status_.barName);
    cancel_->setVisible(k == Kind::import || k == Kind::exporting || k == Kind::render);
    cancel_->setText(L(K::cancel, lang));
    // Goes by the text, not by the kind: beside a render the notice shows along with the state,
    // while for the notice kind text_ is hidden so that it is not told twice.
    notice_->setVisible(!status_.notice.isEmpty());
    notice_->setText(status_.notice);

    const bool facts = k == Kind::report;
    warningsNone_->setVisible(facts && status_.warnings.isEmpty());
    warningsNone_->setFullText(status_.warningsText);
    warningsButton_->setVisible(facts && !status_.warnings.isEmpty());
    warningsButton_->setText(status_.warningsText);
    monitor_->setVisible(facts);
    monitor_->setFullText(status_.monitorText);
    monitor_->setTone(status_.monitorAccent ? Tone::accent : Tone::dim);

    version_->setFullText(versionText(lang));
    version_->setToolTip(versionHelp(currentLang(state_.settings())));

    // Set before the popup may open below, and again while it is open, so its list matches the
    // count on the button.
    popup_->setWarnings(status_.warnings);
    // The popup opens at the button, so the flag alone is not enough: the button must be shown in
    // the bar and the bar be on screen. A render that starts hides the button, and the popup with
    // it.
    const bool open = state_.showWarnings() && warningsButton_->isVisibleTo(this) && isVisible();
    // Acts just when the wanted and the present state differ; otherwise each change of the mix
    // peak would open an open popup anew.
    if (open && !popup_->isVisible()) popup_->openAt(warningsButton_);
    else if (!open && popup_->isVisible()) popup_->hide();
}

} // namespace zuvo::app
