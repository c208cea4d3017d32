#include "views/common/tone.h"

#include "shell/base/surface.h"

namespace zuvo::app {

QColor toneColor(Tone tone, const Palette& pal) {
    switch (tone) {
    case Tone::dim:
        return pal.dim;
    case Tone::accent:
        return pal.accent;
    case Tone::warn:
        return pal.warn;
    case Tone::music:
        return pal.music;
    case Tone::sfx:
        return pal.sfx;
    case Tone::secondary: {
        QColor c = pal.text;
        c.setAlphaF(0.7);
        return c;
    }
    case Tone::text:
        break;
    }
    return pal.text;
}

QColor toneColor(Tone tone, const QWidget* widget) { return toneColor(tone, themePalette(widget)); }

QColor roleColour(const OrText<Role>& role, const Palette& pal) {
    switch (role.kindOr(Role::Unassigned)) {
    case Role::Dialogue:
        return pal.dialogue;
    case Role::Music:
        return pal.music;
    case Role::Sfx:
        return pal.sfx;
    case Role::Unassigned:
        break;
    }
    return pal.dim;
}

} // namespace zuvo::app
