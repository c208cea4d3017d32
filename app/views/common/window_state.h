// The state of the main window that every row reads and writes: the stored
// window settings ("rowH", "inspectorW", "inspOpen", "inspHidden") kept in
// the settings store and followed through its change signal, the window's
// own view state, and the language, style and scheme that choose its texts
// and palette. One object per window, handed to every row.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "model/records/track.h"
#include "shell/core/lang.h"
#include "shell/theme/theme.h"

namespace zuvo::app {

class ProjectModel;
class Settings;
class SystemScheme;

enum class InspectorTab { track, master };

class WindowState : public QObject {
    Q_OBJECT
public:
    static constexpr double kDefaultRowH = 96;
    static constexpr double kDefaultInspW = 340;
    static constexpr double kMinInspW = 280;
    static constexpr double kMaxInspW = 560;

    WindowState(ProjectModel& model, Settings& settings, SystemScheme& system, QObject* parent = nullptr);

    ProjectModel& model() const { return model_; }
    Settings& settings() const { return settings_; }
    SystemScheme& system() const { return system_; }

    // From the settings store ("lang", "direction", "appearance").
    Lang lang() const;
    Direction direction() const;
    // The forced scheme; none follows the system.
    std::optional<ColorScheme> scheme() const;
    // The scheme in force: the forced one, else the system's.
    ColorScheme effectiveScheme() const;
    Palette pal() const;

    double rowH() const;
    void setRowH(double px);
    double inspW() const;
    void setInspW(double px);
    QString inspOpenRaw() const;
    void setInspOpenRaw(const QString& raw);
    bool inspHidden() const;
    void setInspHidden(bool hidden);

    InspectorTab tab() const { return tab_; }
    void setTab(InspectorTab tab);
    bool showExact() const { return showExact_; }
    void setShowExact(bool on);
    bool showAdvProc() const { return showAdvProc_; }
    void setShowAdvProc(bool on);
    bool showWarnings() const { return showWarnings_; }
    void setShowWarnings(bool on);

    // The selected track, else the first; none without tracks.
    std::optional<Track> selected() const;
    // Asks the timeline to scroll the track's row and clip into view.
    void revealTrack(const QString& id) { emit trackRevealed(id); }
    QString roleName(const OrText<Role>& role) const;

    // Opens the settings window; set by whoever owns that window.
    std::function<void()> openSettings;
    // Starts an ordinary send back to Resolve; set by the owner of the send.
    std::function<void()> sendToResolve;
    // The current binding of a keyboard action, named by its id
    // ("playPause"), as a help-text suffix (" (Space)"), or nothing; set by
    // the owner of the shortcuts, which also emits changed() when a binding
    // changes.
    std::function<QString(const QString& actionId, Lang)> shortcutHint;
    QString hint(const QString& actionId) const;

signals:
    // Any window field changed: a stored window setting, the view state, the
    // language, the shortcuts' bindings.
    void changed();
    // The style or the scheme in force changed.
    void paletteChanged();
    void trackRevealed(const QString& id);

private:
    ProjectModel& model_;
    Settings& settings_;
    SystemScheme& system_;
    InspectorTab tab_ = InspectorTab::track;
    bool showExact_ = false;
    bool showAdvProc_ = false;
    bool showWarnings_ = false;
};

} // namespace zuvo::app
