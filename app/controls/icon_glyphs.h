// The glyph table behind Icons: each symbol's filled area in a 16-unit grid.
#pragma once

#include <QHash>
#include <QPainterPath>
#include <QString>

namespace zuvo::app::Icons {

QHash<QString, QPainterPath> buildGlyphs();

} // namespace zuvo::app::Icons
