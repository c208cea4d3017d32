// A track's header in the timeline: role strip, name and channels, source
// line, role with its badges, remove, mute and solo, and the track volume
// as a slider and a field. It edits the project through the model: mute and
// solo as one update each, a volume gesture as one undo step "volum pistă".
// A click anywhere outside the controls selects the track. In a low row the
// source line gives way, so the controls keep their size.
#pragma once

#include <QString>
#include <QWidget>

#include "model/records/track.h"
#include "shell/core/lang.h"

class QGraphicsOpacityEffect;
class QMenu;

namespace zuvo::app {

class KeyButton;
class LevelSlider;
class ParamField;
class ProjectModel;
class Settings;
class TextItem;

struct HeaderSpec {
    Track track;
    Lang lang = Lang::ro;
    bool sel = false;
    double opacity = 1;
    QString roleName;
    QString secondary;
};

class TrackHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 244;
    static inline const QString kVolumeLabel = QStringLiteral("volum pistă");

    // `settings` give the volume slider's spoken language.
    TrackHeader(ProjectModel& model, const Settings& settings, QWidget* parent = nullptr);

    const HeaderSpec& spec() const { return spec_; }
    void setSpec(HeaderSpec spec);

    // The context menu with its one item; the caller runs it.
    QMenu* makeMenu(QWidget* parent);

    KeyButton* removeButton() const { return remove_; }
    KeyButton* muteButton() const { return mute_; }
    KeyButton* soloButton() const { return solo_; }
    LevelSlider* volumeSlider() const { return slider_; }
    ParamField* volumeField() const { return field_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeRows();
    void writeGain(double db);
    void select();

    ProjectModel& model_;
    HeaderSpec spec_;
    TextItem* name_ = nullptr;
    TextItem* identity_ = nullptr;
    TextItem* secondary_ = nullptr;
    TextItem* role_ = nullptr;
    TextItem* pair_ = nullptr;
    TextItem* silent_ = nullptr;
    KeyButton* remove_ = nullptr;
    KeyButton* mute_ = nullptr;
    KeyButton* solo_ = nullptr;
    LevelSlider* slider_ = nullptr;
    ParamField* field_ = nullptr;
    QWidget* nameRow_ = nullptr;
    QWidget* keysRow_ = nullptr;
    QWidget* volumeRow_ = nullptr;
    QGraphicsOpacityEffect* fade_ = nullptr;
};

} // namespace zuvo::app
