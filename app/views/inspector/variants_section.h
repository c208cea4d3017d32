// The variants fold at the foot of a track's processing section: the saved
// alternatives of the track's settings (apply, update, delete, save) and the
// comparison box that prepares and plays them level-matched. Every part is
// built once and shown, hidden or refreshed in place, so no button or menu
// is replaced while it is in use.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "model/records/track.h"

class QToolButton;

namespace zuvo::app {

class KeyButton;
class Segmented;
class WindowState;

namespace insp {

class FoldSection;

class VariantsSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRows = 8; // ProcVariant::kMaxPerTrack

    VariantsSection(WindowState& state, const Track& track, QWidget* parent = nullptr);

    FoldSection* fold() const { return fold_; }
    KeyButton* saveButton() const { return save_; }
    KeyButton* applyButton(int row) const;
    QToolButton* menuButton(int row) const;
    Segmented* candidates() const { return candidates_; }

    // The variant operations, on the track as the model holds it now.
    void apply(const QString& variantId);
    void updateVariant(const QString& variantId);
    void deleteVariant(const QString& variantId);
    void saveVariant();

public slots:
    void refresh();

private:
    struct Row;
    void buildRows(QWidget* body);
    void buildBox(QWidget* body);
    std::optional<Track> current() const;
    void change(const std::function<void(Track&)>& edit);

    WindowState& state_;
    QString id_;
    FoldSection* fold_;
    std::vector<Row*> rows_;
    KeyButton* save_ = nullptr;
    Segmented* candidates_ = nullptr;
    std::vector<std::function<void(const Track&)>> refreshers_;
};

} // namespace insp
} // namespace zuvo::app
