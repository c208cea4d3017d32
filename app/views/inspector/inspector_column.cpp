/*
 * Shows either the Track or the Master tab under a tab row and keeps it in step with the project
 * model and the window state. Change signals set a pending flag, and one deferred sync() then
 * compares the shape the content was built for with the shape wanted now. Equal shapes only
 * refresh the values in place; a difference goes to rebuild(), which replaces the content and its
 * scroll area and carries over the scroll position and keyboard place. The still-render flag of an
 * ancestor enters the same path, but without the delay.
 */
#include "views/inspector/inspector_column.h"

#include <QDynamicPropertyChangeEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/control.h"
#include "controls/segmented.h"
#include "controls/static_render.h"
#include "model/audition.h"
#include "model/project_model.h"
#include "model/render_results.h"
#include "shell/core/settings.h"
#include "shell/theme/surface.h"
#include "views/common/view_fonts.h"
#include "views/common/window_state.h"
#include "views/inspector/master_tab.h"
#include "views/inspector/master_texts.h"
#include "views/inspector/parts.h"

namespace zuvo::app {

using insp::Caption;
using insp::MasterTab;
using insp::TrackTab;

InspectorColumn::InspectorColumn(WindowState& state, TrackOps ops, QWidget* parent)
    : QWidget(parent), state_(state), ops_(std::move(ops)) {
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);

    auto* tabRow = new QWidget(this);
    auto* row = new QHBoxLayout(tabRow);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    tabs_ = new Segmented(SegmentedSpec{}, tabRow);
    tabs_->setObjectName(QStringLiteral("inspectorTabs"));
    presetName_ = new Caption(QString(), Tone::dim, viewFont(11), false, tabRow);
    presetName_->setAlignment(Qt::AlignRight);
    row->addWidget(tabs_);
    row->addStretch(1);
    row->addWidget(presetName_);
    stack_->addWidget(tabRow);
    stack_->addWidget(new insp::Rule(this));
    // Index 1 is Master, the same order as the labels that sync() gives the switch; the switch
    // starts with no labels at all.
    connect(tabs_, &Segmented::chosen, this,
            [this](int i) { state_.setTab(i == 1 ? InspectorTab::master : InspectorTab::track); });

    // Follow the model and the window state; several changes in one turn of
    // the event loop make one update.
    const auto later = [this] {
        if (pending_) return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before sync(), so a change signalled while it runs queues another update
            // instead of being lost.
            pending_ = false;
            sync();
        });
    };
    connect(&state_.model(), &ProjectModel::changed, this, later);
    connect(&state_.model().results(), &parts::RenderResults::changed, this, later);
    // A comparison ends when its track is no longer the one on show.
    connect(&state_.model(), &ProjectModel::changed, this, [this](ProjectModel::Field f) {
        // Runs at once rather than through the deferred update; changes to other fields cannot
        // alter which track is on show.
        if (f != ProjectModel::Field::SelectedID && f != ProjectModel::Field::Tracks) return;
        Audition& audition = state_.model().audition();
        const auto shown = state_.selected();
        if (audition.trackID() && (!shown || shown->id != *audition.trackID())) audition.close();
    });
    connect(&state_, &WindowState::changed, this, later);
    connect(&state_, &WindowState::paletteChanged, this, later);
    watchAncestors();
    // Builds the first content: content_ is still null here, so sync() takes its rebuild branch.
    sync();
}

// Holds what decides which widgets exist, not their values. Changing the ducking depth from -9 to
// -10 dB leaves it equal and only refreshes; switching ducking off alters it and rebuilds.
insp::Shape InspectorColumn::shape() const {
    const Palette pal = state_.pal();
    insp::Shape shape{.lang = state_.lang(), .dark = pal.dark, .flat = pal.flat, .open = state_.inspOpenRaw()};
    if (state_.tab() == InspectorTab::master) shape.tab = MasterTab::shape(state_);
    else shape.tab = TrackTab::shape(state_, ops_);
    shape.still = staticRender(this);
    return shape;
}

void InspectorColumn::sync() {
    const Lang lang = state_.lang();
    const bool master = state_.tab() == InspectorTab::master;
    const QStringList labels{L(K::tabTrack, lang), L(K::tabMaster, lang)};
    // Replaced only when the texts differ, as after a language change, so an ordinary refresh
    // leaves the segments alone.
    if (tabs_->spec().labels != labels) tabs_->setSpec(SegmentedSpec{labels});
    tabs_->setSelected(master ? 1 : 0);
    tabs_->setAccessibleName(L(K::inspectorTabs, lang));
    presetName_->setVisible(master);
    presetName_->setText(insp::presetName(state_.model().master(), lang));
    // A one-line caption shortens its text when short of room; this minimum, the text's own width
    // plus 2 px, keeps the name whole.
    presetName_->setMinimumWidth(presetName_->fontMetrics().horizontalAdvance(presetName_->text()) + 2);

    if (!content_ || built_ != shape()) {
        rebuild();
    } else {
        if (auto* m = qobject_cast<MasterTab*>(content_.data())) m->refresh();
        if (auto* t = qobject_cast<TrackTab*>(content_.data())) t->refresh();
    }
    // The tab's content scrolls, a focus stop of its own: named after the tab.
    scroll_->setAccessibleName(L(K::inspectorColumn, lang) + QStringLiteral(" · ") + labels[master ? 1 : 0]);
}

void InspectorColumn::rebuild() {
    // A still layout has no offset of its own, so the last live one is kept. Scrolled to 240, a
    // still render stores 240, shows the top, and the next live rebuild goes back to 240.
    const int scrollY = scroll_ && !staticLayout_ ? scroll_->verticalScrollBar()->value() : lastScrollY_;
    lastScrollY_ = scrollY;
    const bool still = staticRender(this);
    // The keyboard stays with the control it worked (a fold opened, a role
    // chosen), made anew in the same place.
    const std::optional<KeyboardPlace> keys = content_ ? keyboardPlace(content_) : std::nullopt;
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    if (scroll_) {
        // Takes the old content out first, since a scroll area deletes the widget it holds; each
        // then goes by its own deferred deletion.
        scroll_->takeWidget();
        scroll_->hide();
        scroll_->deleteLater();
        scroll_ = nullptr;
    }
    built_ = shape();
    QWidget* content = nullptr;
    if (state_.tab() == InspectorTab::master) content = new MasterTab(state_, this);
    else content = new TrackTab(state_, ops_, held_, this);
    content_ = content;
    staticLayout_ = still;
    // A still image shows the top of the content, clipped at the foot, with
    // no scroll bar and no offset.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("inspectorScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(still ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setWidget(content);
    content->setAutoFillBackground(false);
    stack_->addWidget(scroll_, 1);
    if (!still) {
        // A scroll bar clamps to its range, which may still be too short before the new content is
        // laid out, so the value is set again on the next turn of the event loop.
        scroll_->verticalScrollBar()->setValue(scrollY);
        QTimer::singleShot(0, scroll_, [s = QPointer<QScrollArea>(scroll_), scrollY] {
            if (s) s->verticalScrollBar()->setValue(scrollY);
        });
    }
    content->show();
    if (keys) restoreKeyboardPlace(content, *keys);
}

void InspectorColumn::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    sync();
}

void InspectorColumn::watchAncestors() {
    // Runs again after each change of parent. Installing the filter twice on one ancestor does not
    // make it fire twice.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) w->installEventFilter(this);
}

bool InspectorColumn::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) watchAncestors();
    return QWidget::event(event);
}

bool InspectorColumn::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "zuvoStaticRender") {
        // Done synchronously, with the layout activated, so the still arrangement is in place by
        // the time the property's setter returns.
        sync();
        if (QLayout* l = layout()) l->activate();
    }
    return QWidget::eventFilter(watched, event);
}

void InspectorColumn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), themePalette(this).panel);
}

} // namespace zuvo::app
