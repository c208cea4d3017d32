/*
 * Builds the editor's widgets once, in the constructor, and leaves their text and state to
 * refresh(), which reads the centre and the language again on each call. A click only calls the
 * centre and touches no widget here; the rows follow when the centre signals a change. The two
 * maps are filled during construction and never grow later, so refresh() walks them without making
 * or deleting widgets. Hiding the window ends a recording.
 */
#include "shell/shortcuts_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "controls/key_button.h"
#include "shell/core/settings.h"
#include "shell/shortcut_center.h"
#include "shell/theme/surface.h"

namespace zuvo::app {

namespace {

// Sized in pixels, not points, like the two fonts below, so the steps of 15, 13 and 12 do not vary
// with the screen's logical DPI.
QFont headingFont() {
    QFont font;
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont sectionFont() {
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont calloutFont() {
    QFont font;
    font.setPixelSize(12);
    return font;
}

} // namespace

// Both references are kept and used after construction, so the centre and the settings must
// outlive the window.
ShortcutsWindow::ShortcutsWindow(ShortcutCenter& center, Settings& settings, QWidget* parent)
    : ThemedWindow(parent), center_(center), settings_(settings) {
    setObjectName(QStringLiteral("shortcuts"));
    setWindowTitle(QStringLiteral("ZUVO · Scurtături"));
    setMinimumSize(kMinWidthPx, kMinHeightPx);
    resize(kDefaultWidthPx, kDefaultHeightPx);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    title_ = new QLabel(this);
    title_->setFont(headingFont());
    column->addWidget(title_);
    note_ = new QLabel(this);
    note_->setFont(calloutFont());
    note_->setWordWrap(true);
    markSecondary(note_);
    column->addWidget(note_);
    conflict_ = new QLabel(this);
    conflict_->setFont(calloutFont());
    conflict_->setWordWrap(true);
    markWarning(conflict_);
    column->addWidget(conflict_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Made without a parent: the scroll area takes ownership in setWidget() below.
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* sections = new QVBoxLayout(list);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(14);
    for (const ShortcutGroup group : kAllShortcutGroups) {
        auto* section = new QVBoxLayout;
        section->setSpacing(6);
        auto* heading = new QLabel(list);
        heading->setFont(sectionFont());
        // Each group gets a heading, even one that no action falls in, so sectionTitle() finds any
        // group listed in kAllShortcutGroups.
        sections_[group] = heading;
        section->addWidget(heading);
        for (const ShortcutAction action : allShortcutActions()) {
            // Rows keep the order of allShortcutActions() within their section. An action whose
            // group is not in kAllShortcutGroups gets no row, and keyButton() or resetButton()
            // would then throw from at().
            if (actionGroup(action) != group) continue;
            Row row;
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            row.label = new QLabel(list);
            line->addWidget(row.label, 1);
            KeyButtonSpec spec;
            spec.minWidthPx = kKeyButtonMinWidthPx;
            row.key = new KeyButton(spec, list);
            // The action is captured by value, as the loop variable is gone by the time of a
            // click.
            connect(row.key, &KeyButton::clicked, this, [this, action] { center_.toggleRecording(action); });
            line->addWidget(row.key);
            row.reset = new QPushButton(list);
            row.reset->setFlat(true);
            row.reset->setFocusPolicy(Qt::NoFocus);
            connect(row.reset, &QPushButton::clicked, this, [this, action] { center_.reset(action); });
            line->addWidget(row.reset);
            section->addLayout(line);
            rows_[action] = row;
        }
        sections->addLayout(section);
    }
    sections->addStretch(1);
    // Handed over only once its layout is set, as QScrollArea requires for the content to show.
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    resetAll_ = new QPushButton(this);
    resetAll_->setFocusPolicy(Qt::NoFocus);
    connect(resetAll_, &QPushButton::clicked, this, [this] { center_.resetAll(); });
    bottom->addWidget(resetAll_);
    column->addLayout(bottom);

    connect(&center_, &ShortcutCenter::changed, this, &ShortcutsWindow::refresh);
    connect(&settings_, &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("lang")) refresh();
    });
    // Last, because refresh() uses the labels, the rows and the reset-all button without null
    // checks; until this call they have no text.
    refresh();
}

void ShortcutsWindow::refresh() {
    const Lang lang = currentLang(settings_);
    title_->setText(L(K::scTitle, lang));
    note_->setText(L(K::scNote, lang));
    const auto conflict = center_.conflict();
    conflict_->setText(conflict.value_or(QString()));
    // Hidden rather than left empty, so that without a conflict the layout gives it no height or
    // spacing.
    conflict_->setVisible(conflict.has_value());
    for (const auto& [group, heading] : sections_) heading->setText(L(groupTitle(group), lang));

    const QColor accent = themePalette(this).accent;
    for (const auto& [action, row] : rows_) {
        const QString label = L(actionLabel(action), lang);
        const QString bound = center_.binding(action).label(lang);
        // One value is compared with distinct keys, so at most one row shows as recording.
        const bool recording = center_.recording() == action;
        row.label->setText(label);
        // Starts from the button's present spec, so that what is not set here, such as the minimum
        // width of 130, is carried over.
        KeyButtonSpec spec = row.key->spec();
        spec.label = recording ? L(K::scRecord, lang) : bound;
        spec.on = recording;
        spec.tint = recording ? std::optional<QColor>(accent) : std::nullopt;
        row.key->setSpec(spec);
        // Names the current binding even while the button's face shows the recording prompt.
        row.key->setAccessibleName(label + QStringLiteral(": ") + bound);
        row.reset->setText(L(K::scReset, lang));
        row.reset->setEnabled(center_.isCustom(action));
    }
    resetAll_->setText(L(K::scResetAll, lang));
}

// Closing the window hides it too, so a recording does not go on with no button in view to show or
// stop it.
void ShortcutsWindow::hideEvent(QHideEvent* event) {
    center_.stopRecording();
    ThemedWindow::hideEvent(event);
}

} // namespace zuvo::app
