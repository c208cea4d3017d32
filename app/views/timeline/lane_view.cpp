/*
 * Paints one track's lane in timeline coordinates, shifted so that the widget shows the part
 * starting at the spec's offset. setSpec() replaces the whole state and schedules a repaint;
 * paint() then works from that spec and the palette alone, apart from the column cache it hands to
 * the wave painter. laneLayout() decides beforehand where the clip body and caption go. The layers
 * depend on their order: lane background, body, waveform or notice, caption, and finally the
 * overlay.
 */
#include "views/timeline/lane_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "base/samples.h"
#include "media/waveform/wave_canvas.h"
#include "shell/core/text_keys.h"
#include "shell/theme/surface.h"
#include "shell/theme/typo.h"
#include "views/common/row_backgrounds.h"
#include "views/common/tone.h"

namespace zuvo::app {

namespace {

const QFont& captionFont() {
    // Built on first use rather than at program start, because a QFont needs the application
    // object to exist.
    static const QFont font = [] {
        QFont f;
        f.setPixelSize(10);
        f.setWeight(QFont::Medium);
        return f;
    }();
    return font;
}

} // namespace

LaneLayout laneLayout(std::int64_t startSample, std::int64_t sourceFrames, std::int64_t istart, double pps, double visX,
                      double visW, bool clipBodies) {
    LaneLayout l;
    // Positions are timeline pixels at pps per second. At 120, a clip starting 2 s after istart
    // and lasting 5 s runs from 240 to 840; a window at 300, 400 wide, cuts the body to 300..700,
    // and the caption starts at 304 with at most 392. For a clip outside the window bodyR is not
    // above bodyL, which turns off both body and caption.
    l.x0 = pps * double(startSample - istart) / kProjectRateHz;
    l.x1 = l.x0 + pps * double(sourceFrames) / kProjectRateHz;
    l.bodyL = std::max(l.x0, visX);
    l.bodyR = std::min(l.x1, visX + visW);
    l.bodies = clipBodies && sourceFrames > 0;
    l.body = l.bodies && l.bodyL < l.bodyR;
    l.caption = l.bodies && l.bodyR - l.bodyL > 40;
    l.captionX = l.bodyL + 4;
    l.captionMaxW = l.bodyR - l.bodyL - 8;
    return l;
}

QColor waveColour(const OrText<Role>& role, const Palette& palette) {
    // Without clip bodies the wave lies on the lane and can carry the role's colour itself. With
    // them that colour already fills the body, so the wave needs a different tone to be visible.
    if (!palette.clipBodies) return roleColour(role, palette);
    switch (role.kindOr(Role::Unassigned)) {
    case Role::Dialogue:
        return palette.dialogueW;
    case Role::Music:
        return palette.musicW;
    case Role::Sfx:
        return palette.sfxW;
    case Role::Unassigned:
        break;
    }
    // Any other role's body is dim, mid-grey in one scheme and light grey in
    // the other: the well's tone stands out against both.
    return palette.well;
}

LaneView::LaneView(QWidget* parent) : QWidget(parent) {}

void LaneView::setSpec(LaneSpec spec) {
    // Cached columns belong to one waveform, so they are dropped when the pointer changes. The
    // comparison has to come before spec_ is overwritten.
    if (spec.wave != spec_.wave) columns_.clear();
    spec_ = std::move(spec);
    update();
}

void LaneView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    paint(painter, event->rect());
}

void LaneView::paint(QPainter& painter, const QRect& exposed) const {
    const LaneSpec& s = spec_;
    const Palette pal = themePalette(this);
    const double rowH = s.rowH;
    painter.save();
    painter.setOpacity(s.opacity);
    // From here on x means timeline x, so the exposed rectangle is converted to match.
    // QRect::right() is the last pixel inside, hence the 1: with an offset of 500, a rectangle 100
    // wide at 0 becomes 500..600.
    painter.translate(-s.offset, 0);
    const double exL = exposed.left() + s.offset;
    const double exR = exposed.right() + 1 + s.offset;

    // The lane spans the whole content; only a margin around the view is
    // painted, so that its ends show only where the content ends.
    const double bgL = std::max(0.0, s.offset - 20);
    const double bgR = std::min(s.contentW, s.offset + width() + 20);
    const QRectF backdrop(bgL, 0, std::max(bgR - bgL, 0.0), rowH);
    if (bgL < bgR) paintLaneUnder(painter, backdrop, pal, pal.clipBodies);

    const LaneLayout l = laneLayout(s.startSample, s.sourceFrames, s.istart, s.pps, s.visX, s.visW, pal.clipBodies);
    if (l.body) {
        QColor body = roleColour(s.role, pal);
        if (s.dimmed) {
            body = pal.dim;
            body.setAlphaF(pal.dim.alphaF() * 0.35);
        }
        const QRectF r(l.bodyL, 3, l.bodyR - l.bodyL, rowH - 6);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        path.addRoundedRect(r, 3, 3);
        painter.fillPath(path, body);
        if (s.sel) {
            painter.setPen(QPen(pal.accent, 1));
            // Half a pixel of inset keeps the one-pixel stroke inside the body, and the radius
            // shrinks by the same half to stay concentric.
            painter.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
        }
    }

    if (s.wave) {
        WaveCanvasSpec w;
        w.wave = s.wave.get();
        w.origin = s.waveOrigin;
        w.istart = s.istart;
        w.pps = s.pps;
        w.visX = s.visX;
        w.visW = s.visW;
        w.color = waveColour(s.role, pal);
        w.level = s.level;
        w.vzoom = s.vzoom;
        w.chanGain = {1.0, 1.0};
        w.muted = s.dimmed;
        w.labels = {QStringLiteral("L"), QStringLiteral("R")};
        w.cache = &columns_;
        // Matches the inset of the body above, so the wave fills the body's height and not the
        // row's.
        const double top = pal.clipBodies ? 3 : 0;
        const double h = pal.clipBodies ? rowH - 6 : rowH;
        painter.save();
        // The wave painter gets x relative to the visible window, which is why visX is also
        // subtracted from the exposed range: with visX 450, an exposed left of 500 is passed as
        // 50.
        painter.translate(s.visX, top);
        // Intersecting keeps a clip the caller has already set on the painter.
        painter.setClipRect(QRectF(0, 0, s.visW, h), Qt::IntersectClip);
        paintWave(painter, QSizeF(s.visW, h), w, pal, exL - s.visX, exR - s.visX);
        painter.restore();
    } else if (s.processedMode) {
        painter.setFont(Typo::help());
        painter.setPen(pal.dim);
        painter.drawText(QRectF(s.visX + 8, 8, std::max(s.visW - 16, 0.0), rowH - 16),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         tr3(s.lang, QStringLiteral("Procesat indisponibil — se afișează după randare"),
                             QStringLiteral("Processed not available — shown after rendering"),
                             QStringLiteral("Procesado no disponible — se muestra tras el render")));
    }

    if (l.caption) {
        QString text = s.name;
        if (s.mute) text += QStringLiteral(" · ") + L(K::muteOff, s.lang);
        const QFontMetricsF fm(captionFont());
        // The pill has 5 of padding on each side, so the text gets 10 less than the pill: 382 of
        // 392. Long names are elided to that width before the pill is sized to the result.
        const double maxText = std::max(l.captionMaxW - 10, 0.0);
        const QString shown = fm.elidedText(text, Qt::ElideRight, maxText);
        const double pillW = std::min(fm.horizontalAdvance(shown) + 10, l.captionMaxW);
        const QRectF pill(l.captionX, 5, pillW, fm.height() + 2);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        path.addRoundedRect(pill, 3, 3);
        painter.fillPath(path, QColor(0, 0, 0, qRound(0.45 * 255)));
        painter.setFont(captionFont());
        painter.setPen(Qt::white);
        painter.drawText(pill.adjusted(5, 1, -5, -1), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    } else if (s.mute) {
        painter.setFont(Typo::badge());
        painter.setPen(pal.dim);
        painter.drawText(QRectF(s.visX + 6, 4, 400, 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         L(K::muteOff, s.lang));
    }
    if (bgL < bgR) paintLaneOver(painter, backdrop, pal, pal.clipBodies, s.sel);
    // Undoes the opacity and the shift, since the painter belongs to the caller.
    painter.restore();
}

} // namespace zuvo::app
