// The track's processing section at the foot of the Track tab: the
// processing switch, the scope line, the five module cards with their
// bodies and status lines, the advanced-parameters row and the place of the
// variants. An unassigned track shows only the title and a hint.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "model/records/track.h"
#include "views/inspector/proc_rows.h"
#include "views/inspector/proc_texts.h"
#include "views/inspector/shape.h"

class QVBoxLayout;

namespace zuvo::app {

class KeyButton;
class PillSwitch;
class WindowState;

namespace insp {

class ModuleCard;
class ParamRow;

class ProcSection : public QWidget {
    Q_OBJECT
public:
    ProcSection(WindowState& state, const Track& track, QWidget* parent = nullptr);

    // What decides which rows exist; the section is built again when it changes.
    static ProcShape shape(const WindowState& state, const Track& track);

    // The card of a module; null when it is not shown.
    ModuleCard* card(Module m) const;
    PillSwitch* procSwitch() const { return procSwitch_; }

public slots:
    // Shows the model's current values in place.
    void refresh();

private:
    using Refresher = std::function<void(const Track&, const ProcSpec&)>;
    // A card's body: its stack, and the widget that owns the rows.
    struct Body {
        QVBoxLayout* stack;
        QWidget* owner;
    };

    void buildList(QVBoxLayout* stack, const Track& t);
    ModuleCard* buildCard(Module m, const Track& t);
    void buildNoise(Body& b, const ProcSpec& s);
    void buildHp(Body& b, const ProcSpec& s);
    void buildComp(Body& b, const ProcSpec& s);
    void buildEq(Body& b, const Track& t);
    void buildPeak(Body& b, const ProcSpec& s);
    // A parameter row of the track, refreshed with the section.
    ParamRow* addRow(Body& b, const ParamRowSpec& spec);
    void buildAdvancedRow(QVBoxLayout* stack);
    // The module's status line at the foot of its body.
    void addStatus(Body& b, Module m, std::function<QString(const Report::Stage&, const ProcSpec&)> detail);
    StatusInputs inputs(Module m, const Track& t, const ProcSpec& s) const;
    std::optional<Track> current() const;

    WindowState& state_;
    QString id_;
    PillSwitch* procSwitch_ = nullptr;
    ModuleCard* cards_[5] = {};
    std::vector<Refresher> refreshers_;
};

} // namespace insp
} // namespace zuvo::app
