/*
 * Builds the panel that shows how many tracks have each role, what the master processing does with
 * them, and a role picker for each group of tracks. The constructor creates the widgets and
 * stores, for nearly everything that can change, a function that reads the model and updates one
 * widget; refresh() runs them all. Chips and processing lines have no content until the first
 * refresh(), so it has to be called after construction. A picker writes the chosen role to the
 * model for the whole group. The numbers of lines and groups are fixed at construction, and
 * shape() returns what they depend on.
 */
#include "views/inspector/roles_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "controls/icons.h"
#include "controls/info_button.h"
#include "controls/segmented.h"
#include "media/roles/name_convention.h"
#include "model/project_model.h"
#include "model/project_roles.h"
#include "model/records/summary.h"
#include "shell/core/text_format.h"
#include "shell/theme/surface.h"
#include "views/common/flow_layout.h"
#include "views/common/tone.h"
#include "views/common/view_fonts.h"
#include "views/common/window_state.h"
#include "views/inspector/parts.h"

namespace zuvo::app::insp {

namespace {

// A role's name and count on a capsule of its tone at 0.14 opacity.
class Chip : public QWidget {
public:
    explicit Chip(QWidget* parent) : QWidget(parent) {}
    // Does nothing when text and warning are unchanged, so frequent refreshes cost no layout or
    // repaint. Otherwise updateGeometry() is needed as well as update(), because the width in
    // sizeHint() follows the text.
    void set(const QString& text, bool warn) {
        if (text == text_ && warn == warn_) return;
        text_ = text;
        warn_ = warn;
        updateGeometry();
        update();
    }
    QString text() const { return text_; }
    bool warned() const { return warn_; }
    // The 12 covers the 6 pixels that paintEvent leaves free on each side of the text, with 2 to
    // spare; the margins there and the sum here have to change together.
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return {fm.horizontalAdvance(text_) + 12 + 2, fm.height() + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette pal = themePalette(this);
        QColor c = warn_ ? pal.warn : pal.dim;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = c;
        fill.setAlphaF(0.14);
        // Insetting by half a pixel keeps the smoothed edge inside the widget. Half the height as
        // radius makes the ends round: a chip 18 high has a shape 17 high and a radius of 8.5.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        painter.setPen(c);
        painter.setFont(font());
        painter.drawText(rect().adjusted(6, 0, -6, 0), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    bool warn_ = false;
};

QString symbolOf(ProcLine::State s) {
    switch (s) {
    case ProcLine::State::Applied:
        return QStringLiteral("checkmark.circle.fill");
    case ProcLine::State::NotApplied:
        return QStringLiteral("exclamationmark.triangle.fill");
    case ProcLine::State::Off:
        return QStringLiteral("minus.circle");
    case ProcLine::State::Ready:
        break;
    }
    return QStringLiteral("circle.dotted");
}

// Off and Ready share the dim tone, so it is the symbol that tells them apart.
Tone toneOf(ProcLine::State s) {
    if (s == ProcLine::State::Applied) return Tone::music;
    if (s == ProcLine::State::NotApplied) return Tone::warn;
    return Tone::dim;
}

// A processing line: the state's symbol, then the function's name (medium
// weight) and the detail in the state's colour, wrapping as one text. The
// colours are those of the palette the line is painted with, the detail's
// made readable on the column's fill.
class LineRow : public QWidget {
public:
    explicit LineRow(QWidget* parent) : QWidget(parent) {
        auto* h = new QHBoxLayout(this);
        // The left margin of 20 holds the symbol, which the row itself paints from 1.5 to 12.5;
        // the label begins after it.
        h->setContentsMargins(20, 0, 0, 0);
        h->setSpacing(0);
        text_ = new QLabel(this);
        text_->setTextFormat(Qt::RichText); // only escaped texts of our own
        text_->setWordWrap(true);
        text_->setFont(viewFont(11));
        h->addWidget(text_, 1);
    }
    // The label is filled at once, not at the next paint, so that its wrapped height is known to
    // the layout. The update() is for the symbol, which belongs to the row and not to the label.
    void set(const ProcLine& line, Lang lang) {
        symbol_ = symbolOf(line.state);
        tone_ = toneOf(line.state);
        name_ = L(line.key, lang);
        detail_ = line.detail;
        showIn(themePalette(this));
        update();
    }
    QString text() const { return name_ + QStringLiteral(": ") + detail_; }
    QString symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette pal = themePalette(this);
        // Rebuilds the text with the palette of this paint, so the colours follow a theme change
        // without a new set().
        showIn(pal);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Icons::paint(painter, symbol_, QRectF(1.5, 2, 11, 11), toneColor(tone_, pal));
    }

private:
    void showIn(const Palette& pal) {
        const QColor detail = readableOn(toneColor(tone_, pal), pal.panel, kTextContrast);
        // Both texts are escaped because the label reads its content as rich text. The four values
        // go into a single arg() call, so a "%1" inside a detail is not replaced in turn.
        const QString html = QStringLiteral("<span style='font-weight:500; color:%1'>%2: </span>"
                                            "<span style='color:%3'>%4</span>")
                                 .arg(pal.text.name(), name_.toHtmlEscaped(), detail.name(), detail_.toHtmlEscaped());
        // This check is what lets paintEvent call the function: setting the text on every paint
        // would request another paint each time.
        if (text_->text() != html) text_->setText(html);
    }

    QLabel* text_;
    QString name_;
    QString detail_;
    QString symbol_;
    Tone tone_ = Tone::dim;
};

// The order has to match the labels and colours given to the group pickers, since a segment's
// index is turned into a role, and back, through this list.
const QList<Role> kRoles{Role::Dialogue, Role::Music, Role::Sfx};

} // namespace

// Warns about a role that the master settings need and no track has. Ducking needs dialogue and
// music; balance needs dialogue and either music or effects. With one dialogue track, two effects
// tracks and no music, Music is not warned for balance alone but is once ducking is on. The panel
// picks chips by index, so the order is also the display order.
std::array<RoleChip, 4> roleChips(const std::vector<Track>& tracks, const MasterSettings& m) {
    const int d = roleCount(tracks, Role::Dialogue);
    const int u = roleCount(tracks, Role::Music);
    const int x = roleCount(tracks, Role::Sfx);
    const int n = roleCount(tracks, Role::Unassigned);
    return {RoleChip{K::dialogue, d, d == 0 && m.on && (m.duck || m.balance)},
            RoleChip{K::music, u, u == 0 && m.on && (m.duck || (m.balance && x == 0))}, RoleChip{K::sfx, x, false},
            RoleChip{K::unassigned, n, n > 0}};
}

// Looks the group's id up exactly as written. A group that already has the suggested role gets no
// suggestion; one with no role or another role does.
std::optional<Role> groupSuggestion(const RoleGroup& group, const std::map<QString, Role>& table) {
    const auto it = table.find(group.id);
    if (it == table.end()) return std::nullopt;
    if (group.role && *group.role == it->second) return std::nullopt;
    return it->second;
}

QString groupLine(const RoleGroup& group, Lang lang) {
    return group.id + QStringLiteral(" · ") + QString::number(group.count) + QLatin1Char(' ') +
           countNoun(group.count, L(K::tracksWord, lang), lang);
}

// Holds what refresh() cannot change: the number of lines, and the id and track ids of each group.
// Roles are left out of the groups because the pickers show them in place. Lines are counted
// without a report, as in the constructor, so the two counts agree.
RolesShape RolesPanel::shape(const WindowState& state) {
    const ProjectModel& model = state.model();
    RolesShape shape{.lines = processingLines(model.tracks(), model.master(), std::nullopt, state.lang()).size()};
    for (const RoleGroup& g : roleGroups(model.tracks())) shape.groups.emplace_back(g.id, g.ids);
    return shape;
}

RolesPanel::RolesPanel(WindowState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("rolesPanel"));
    const Lang lang = state.lang();
    ProjectModel& model = state.model();
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(new SectionTitle(L(K::rolesTitle, lang), this));

    // The chips wrap onto a second line rather than shorten their names.
    auto* chips = new FlowLayout(8, QFontMetrics(digitsFont(11)).height() + 4 + 6);
    for (int i = 0; i < 4; ++i) {
        auto* chip = new Chip(this);
        chip->setObjectName(QStringLiteral("roleChip%1").arg(i));
        chip->setFont(digitsFont(11));
        chips->addWidget(chip);
        // The stored functions hold plain pointers to widgets that are children of this panel, so
        // they stay valid as long as the panel keeps its children.
        refreshers_.push_back([this, chip, i] {
            const RoleChip c = roleChips(state_.model().tracks(), state_.model().master())[i];
            QFont f = digitsFont(11, c.warn ? QFont::DemiBold : QFont::Normal);
            // The font goes first, because set() asks for a new layout and the bolder text of a
            // warned chip is wider.
            if (chip->font() != f) chip->setFont(f);
            chip->set(L(c.name, state_.lang()) + QLatin1Char(' ') + QString::number(c.count), c.warn);
            chip->setAccessibleName(chip->text());
            chip->setProperty("warned", c.warn);
        });
    }
    stack->addLayout(chips);
    stack->addWidget(new Caption(L(K::rolesIntro, lang), Tone::dim, viewFont(11), true, this));

    auto* lines = new QVBoxLayout;
    lines->setSpacing(5);
    const std::size_t count = processingLines(model.tracks(), model.master(), std::nullopt, lang).size();
    for (std::size_t i = 0; i < count; ++i) {
        auto* row = new LineRow(this);
        row->setObjectName(QStringLiteral("roleLine%1").arg(i));
        lines->addWidget(row);
        refreshers_.push_back([this, row, i] {
            const ProjectModel& m = state_.model();
            const auto report = m.currentReport();
            const auto all =
                processingLines(m.tracks(), m.master(), report ? report->master : std::nullopt, state_.lang());
            // The list is computed again at each refresh and may by then be shorter than the
            // number of rows, hence the bounds check.
            if (i < all.size()) row->set(all[i], state_.lang());
        });
    }
    stack->addLayout(lines);

    const auto groups = roleGroups(model.tracks());
    if (groups.empty()) return;
    stack->addWidget(new SectionTitle(L(K::groupsTitle, lang), this));
    stack->addWidget(new Caption(L(K::groupsHint, lang), Tone::dim, viewFont(11), true, this));
    const Palette pal = state.pal();
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
        const RoleGroup& g = groups[gi];
        auto* block = new QVBoxLayout;
        block->setSpacing(3);
        // The group's name comes from Resolve: plain text.
        block->addWidget(new Caption(groupLine(g, lang), Tone::text, viewFont(12, QFont::Medium), false, this));
        auto* picker = new Segmented(SegmentedSpec{{L(K::dialogue, lang), L(K::music, lang), L(K::sfx, lang)},
                                                   QList<QColor>{pal.dialogue, pal.music, pal.sfx}},
                                     this);
        picker->setObjectName(QStringLiteral("groupRole.") + g.id);
        picker->setAccessibleName(L(K::role, lang) + QStringLiteral(" · ") + g.id);
        block->addWidget(picker, 0, Qt::AlignLeft);
        auto* suggestion = new Caption(QString(), Tone::dim, viewFont(10), true, this);
        suggestion->setObjectName(QStringLiteral("groupSuggest.") + g.id);
        block->addWidget(suggestion);
        stack->addLayout(block);
        // A copy for the picker's handler, which runs long after the local list of groups is gone.
        const QStringList ids = g.ids;
        connect(picker, &Segmented::chosen, this,
                [&model, ids](int i) { setRole(model, ids, kRoles.value(i, Role::Dialogue)); });
        // The group is found again by its position, not its id, so this relies on the groups
        // keeping the order they had at construction. A position past the end is skipped.
        refreshers_.push_back([this, picker, suggestion, gi] {
            const auto all = roleGroups(state_.model().tracks());
            if (gi >= all.size()) return;
            const RoleGroup& now = all[gi];
            // A group without a common role value to show has no segment selected.
            picker->setSelected(now.role ? Segmented::indexOf(kRoles, *now.role) : std::nullopt);
            const auto suggested = groupSuggestion(now, NameConvention::table());
            // A hidden caption takes no room in the layout, so its text needs to be set only when
            // there is a suggestion.
            suggestion->setVisible(suggested.has_value());
            if (suggested)
                suggestion->setText(fillPrintf(L(K::groupSuggest, state_.lang()), {state_.roleName(*suggested)}));
        });
    }
}

// Updates existing widgets and creates or removes none, so a change in shape() needs a new panel.
void RolesPanel::refresh() {
    for (const auto& r : refreshers_) r();
}

} // namespace zuvo::app::insp
