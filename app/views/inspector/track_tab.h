// The Track tab: who the selected track is, its role, "Level and position",
// "Channels and names" for channel tracks and pairs, and the slot of the
// processing section. Built once per shape and refreshed in place.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "model/records/track.h"
#include "views/inspector/shape.h"

class QVBoxLayout;

namespace zuvo::app {

class ProjectModel;
class WindowState;

// The track operations the channel rows call. Each one that is not set
// shows its button disabled; without setRole the role is committed as a plain track edit.
struct TrackOps {
    std::function<void(const QString& id, Role role)> setRole;
    std::function<void(const QString& id)> splitPair;
    std::function<void(const QString& id)> relinkPair;
    std::function<std::optional<QString>(const QString& id)> canRelink;
    std::function<void()> proposeRolesFromNames;
    std::function<void(const QString& id)> importResolveNames;
    // Forgets the saved role map of a structure signature.
    std::function<void(const QString& sig)> forgetRoleMap;
    // The track's processing section, placed at the foot of the tab.
    std::function<QWidget*(WindowState&, const Track&)> procSection;
    // What decides the processing section's rows: the tab is built again
    // when it changes. The section's refresh() slot is called on refreshes.
    std::function<insp::ProcShape(const WindowState&, const Track&)> procShape;
};

// The operations of `model`, the role library and the processing section;
// the Resolve names stay unset.
TrackOps modelTrackOps(ProjectModel& model);

namespace insp {

struct FadeSpec;

// "+1.3 dB · 12.480 s": the gain with one decimal ("+" only above 0 after
// rounding) and the position in seconds with three, in the language's way.
QString levelSummary(const Track& track, Lang lang);
// Samples at the project rate from seconds, halves away from zero.
SamplePos samplesOf(double seconds);

// What a fade's note says, kept by whoever builds the tab so that a tab
// built again (another language or look, a fold opened) says it still: the
// seconds the editor asked for and the fade the note tells of, while one
// shows.
struct FadeAsked {
    double seconds = 0;
    std::optional<SampleCount> told;
};
// The notes of one track's fades.
struct HeldFades {
    QString trackId;
    FadeAsked in;
    FadeAsked out;
};

class TrackTab : public QWidget {
    Q_OBJECT
public:
    TrackTab(WindowState& state, const TrackOps& ops, HeldFades& held, QWidget* parent = nullptr);

    // What decides which widgets exist; a change needs a rebuild.
    static TrackShape shape(const WindowState& state, const TrackOps& ops);
    void refresh();

private:
    void build();
    void buildLevelRows(QVBoxLayout* body);
    void buildVolumeRow(QVBoxLayout* body);
    void buildPositionRow(QVBoxLayout* body);
    void buildFadeRow(QVBoxLayout* body, const FadeSpec& fade);
    void buildChanRows(QVBoxLayout* body, const Track& t);
    void change(const std::function<void(Track&)>& edit);
    std::optional<Track> current() const;

    WindowState& state_;
    const TrackOps& ops_;
    HeldFades& held_;
    QString id_;
    std::vector<std::function<void()>> refreshers_;
};

} // namespace insp
} // namespace zuvo::app
