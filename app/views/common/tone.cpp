/*
 * Turns tones and track roles into palette colours and adjusts a text colour until it can be read
 * on its background. readableOn measures with contrastRatio, which rests on the luminance of
 * linearised channels, and mixes the text towards white or black while the ratio is too low.
 */
#include "views/common/tone.h"

#include <algorithm>
#include <cmath>

#include "shell/theme/surface.h"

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

namespace {

// Undoes the sRGB transfer curve, since luminance weights apply to linear light and not to stored
// channel values.
double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// In 8 bits per channel, as it is painted.
QColor mixed(const QColor& from, const QColor& to, double t) {
    const auto at = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return QColor(at(from.red(), to.red()), at(from.green(), to.green()), at(from.blue(), to.blue()));
}

} // namespace

// The WCAG ratio, from 1 for equal luminance to 21 for black on white, in either argument order.
// Alpha plays no part: a translucent colour counts as opaque.
double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& text, const QColor& background, double minRatio) {
    if (contrastRatio(text, background) >= minRatio) return text;
    // Near 0.18 white and black contrast about equally: 1.05 / 0.23 is 4.57 and 0.23 / 0.05 is
    // 4.6. Darker backgrounds gain more from white.
    const QColor target = luminance(background) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    // The contrast grows with the share of the target: the smallest share
    // that reaches the ratio, to a hundredth.
    for (int step = 1; step <= 100; ++step) {
        const QColor c = mixed(text, target, step / 100.0);
        if (contrastRatio(c, background) >= minRatio) return c;
    }
    // Reached when even pure white or black falls short, so the ratio is not guaranteed for a high
    // minRatio.
    return target;
}

QColor roleColour(const OrText<Role>& role, const Palette& pal) {
    // A role text that is not recognised is treated as unassigned and drawn dim.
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
