// The three kinds of background panel of the application, and the palette
// that a window hands down to the widgets inside it.
#pragma once

#include <QMargins>
#include <QWidget>

#include <optional>

#include "shell/theme/theme.h"

class QPainter;

namespace zuvo::app {

// Hands the palette down to `root` and everything inside it, and repaints.
void setThemePalette(QWidget* root, const Palette& palette);
// The palette of the nearest widget up the parent chain that was given one;
// the console dark palette when none was.
Palette themePalette(const QWidget* widget);

enum class SurfaceKind { panel, raised, inset };

// Paints the surface's fill, outline, inner edge and (raised only) shadow
// for the shape `rect`; the shadow falls up to shadowMargins() outside it.
void paintSurface(QPainter& painter, const QRectF& rect, SurfaceKind kind, const Palette& palette,
                  std::optional<double> radiusPx = std::nullopt);

// Room a surface's shadow needs around its shape.
QMargins shadowMargins(SurfaceKind kind);

// A widget that paints a surface behind its children. The shape fills the
// widget less the shadow's room; the palette comes from themePalette().
class Surface : public QWidget {
    Q_OBJECT
public:
    explicit Surface(SurfaceKind kind, QWidget* parent = nullptr, std::optional<double> radiusPx = std::nullopt);

    SurfaceKind kind() const { return kind_; }
    QRect shapeRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SurfaceKind kind_;
    std::optional<double> radiusPx_;
};

} // namespace zuvo::app
