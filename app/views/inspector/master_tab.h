// The Master tab: mix styles, the roles fold, the four function cards of the
// master bus with their parameters and status lines, the result fold and
// the switch for exact values. Built once per shape (which cards are open,
// which functions are on, …) and refreshed in place at every model change,
// so a control in use is never replaced under the pointer.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "model/records/master_settings.h"
#include "views/inspector/shape.h"

class QVBoxLayout;

namespace zuvo::app {

class WindowState;

namespace insp {

class MasterTab : public QWidget {
    Q_OBJECT
public:
    // The function cards' rows, described in a table.
    struct Words;
    struct ParamSpec;
    struct DuckSpec;
    struct FunctionCard;

    explicit MasterTab(WindowState& state, QWidget* parent = nullptr);

    // What decides which widgets exist; a change needs a rebuild.
    static MasterShape shape(const WindowState& state);
    // Brings every value, summary and status line up to date.
    void refresh();

private:
    void build();
    void buildCards(QVBoxLayout* stack);
    void buildCard(QVBoxLayout* stack, const FunctionCard& spec);
    void buildDuckRows(QVBoxLayout* body);
    void buildResult(QVBoxLayout* stack);
    void write(const std::function<void(MasterSettings&)>& change);
    QWidget* masterParam(const ParamSpec& spec);
    QWidget* exactStepper(const DuckSpec& spec);
    QWidget* statusLine(int key);

    WindowState& state_;
    std::vector<std::function<void()>> refreshers_;
};

} // namespace insp
} // namespace zuvo::app
