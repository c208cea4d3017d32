/*
 * Builds the fonts of the rows: each starts from a family, then overrides pixel size and weight
 * and leaves the rest.
 */
#include "views/common/view_fonts.h"

#include <QApplication>

namespace zuvo::app {

QFont viewFont(int px, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(px);
    font.setWeight(weight);
    return font;
}

QFont digitsFont(int px, QFont::Weight weight) {
    QFont font(QString::fromLatin1(kTabularFamily));
    font.setPixelSize(px);
    font.setWeight(weight);
    return font;
}

} // namespace zuvo::app
