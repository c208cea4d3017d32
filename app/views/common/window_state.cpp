/*
 * Turns stored settings into typed window state, and turns the signals of the settings and the
 * system scheme into changed() and paletteChanged(). Stored values are read afresh at each call,
 * never cached here, so their setters only write and leave the signal to the settings handler. The
 * view fields live in the object itself, and their setters emit changed() directly.
 */
#include "views/common/window_state.h"

#include "model/project_model.h"
#include "shell/core/settings.h"
#include "shell/theme/system_scheme.h"
#include "views/common/window_texts.h"

namespace zuvo::app {

namespace {

const QString kLang = QStringLiteral("lang");
const QString kDirection = QStringLiteral("direction");
const QString kAppearance = QStringLiteral("appearance");
const QString kRowH = QStringLiteral("rowH");
const QString kInspW = QStringLiteral("inspectorW");
const QString kInspOpen = QStringLiteral("inspOpen");
const QString kInspHidden = QStringLiteral("inspHidden");

} // namespace

WindowState::WindowState(ProjectModel& model, Settings& settings, SystemScheme& system, QObject* parent)
    : QObject(parent), model_(model), settings_(settings), system_(system) {
    connect(&settings_, &Settings::changed, this, [this](const QString& key) {
        // Both keys feed pal(), so they raise both signals, paletteChanged() first. The keys in
        // the next branch leave the palette alone, and a key in neither list raises nothing.
        if (key == kDirection || key == kAppearance) {
            emit paletteChanged();
            emit changed();
        } else if (key == kLang || key == kRowH || key == kInspW || key == kInspOpen || key == kInspHidden) {
            emit changed();
        }
    });
    connect(&system_, &SystemScheme::changed, this, [this] {
        // A forced scheme hides the system's: with dark forced, a system switch to light alters
        // nothing in pal(), so no signal goes out.
        if (!scheme()) {
            emit paletteChanged();
            emit changed();
        }
    });
}

QString WindowState::hint(const QString& actionId) const {
    // Calling an empty std::function throws, so an unset shortcutHint gives an empty suffix
    // instead.
    return shortcutHint ? shortcutHint(actionId, lang()) : QString();
}

Lang WindowState::lang() const { return currentLang(settings_); }

Direction WindowState::direction() const {
    return directionFromRaw(settings_.text(kDirection, QString())).value_or(Direction::console);
}

std::optional<ColorScheme> WindowState::scheme() const {
    // The qualified name is needed: inside the class, plain scheme finds this method and not the
    // free function. A text that maps to no appearance counts as Appearance::system.
    return zuvo::app::scheme(appearanceFromRaw(settings_.text(kAppearance, QString())).value_or(Appearance::system));
}

ColorScheme WindowState::effectiveScheme() const { return scheme().value_or(system_.current()); }

Palette WindowState::pal() const { return palette(direction(), effectiveScheme() == ColorScheme::dark); }

double WindowState::rowH() const { return settings_.number(kRowH, kDefaultRowH); }
void WindowState::setRowH(double px) { settings_.setNumber(kRowH, px); }

double WindowState::inspW() const { return settings_.number(kInspW, kDefaultInspW); }
void WindowState::setInspW(double px) { settings_.setNumber(kInspW, px); }

QString WindowState::inspOpenRaw() const { return settings_.text(kInspOpen, QString()); }
void WindowState::setInspOpenRaw(const QString& raw) { settings_.setText(kInspOpen, raw); }

bool WindowState::inspHidden() const { return settings_.boolean(kInspHidden, false); }
void WindowState::setInspHidden(bool hidden) { settings_.setBoolean(kInspHidden, hidden); }

void WindowState::setTab(InspectorTab tab) {
    // Setting the present value emits nothing, so a listener that sets the same tab while handling
    // changed() does not loop. The show setters below keep the same rule.
    if (tab_ == tab) return;
    tab_ = tab;
    emit changed();
}

void WindowState::setShowExact(bool on) {
    if (showExact_ == on) return;
    showExact_ = on;
    emit changed();
}

void WindowState::setShowAdvProc(bool on) {
    if (showAdvProc_ == on) return;
    showAdvProc_ = on;
    emit changed();
}

void WindowState::setShowWarnings(bool on) {
    if (showWarnings_ == on) return;
    showWarnings_ = on;
    emit changed();
}

std::optional<Track> WindowState::selected() const { return selectedTrack(model_.tracks(), model_.selectedID()); }

QString WindowState::roleName(const OrText<Role>& role) const { return zuvo::app::roleName(role, lang()); }

} // namespace zuvo::app
