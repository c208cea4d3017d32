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

class QVBoxLayout;

namespace zuvo::app {

class WindowState;

namespace insp {

class MasterTab : public QWidget {
    Q_OBJECT
public:
    explicit MasterTab(WindowState& state, QWidget* parent = nullptr);

    // What decides which widgets exist; a change needs a rebuild.
    static QString shapeKey(const WindowState& state);
    QString builtShape() const { return shape_; }
    // Brings every value, summary and status line up to date.
    void refresh();

private:
    void build();
    void buildCards(QVBoxLayout* stack);
    void buildResult(QVBoxLayout* stack);
    void write(const std::function<void(MasterSettings&)>& change);
    QWidget* masterParam(const QString& title, int MasterSettings::*field, const QString& unit, int lo, int hi, int def,
                         std::function<int(int)> clampWrite);
    QWidget* exactStepper(const QString& title, int MasterSettings::*field, const QString& unit, int lo, int hi,
                          int step, int def);
    QWidget* statusLine(int key);

    WindowState& state_;
    QString shape_;
    std::vector<std::function<void()>> refreshers_;
};

} // namespace insp
} // namespace zuvo::app
