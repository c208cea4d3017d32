/*
 * Supplies shared fonts that differ from the application font in pixel size and weight alone. Each
 * accessor builds its font once through make() and returns a reference to that same object from
 * then on.
 */
#include "shell/theme/typo.h"

#include <QApplication>

namespace zuvo::app::Typo {

namespace {

QFont make(int pixelSize, QFont::Weight weight) {
    // A copy taken at this moment: changing the application font later does not alter fonts
    // already made.
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

// Made on first use, after the application object exists.
const QFont& title() {
    static const QFont f = make(14, QFont::DemiBold);
    return f;
}
const QFont& sheetTitle() {
    static const QFont f = make(16, QFont::DemiBold);
    return f;
}
const QFont& label() {
    static const QFont f = make(12, QFont::Medium);
    return f;
}
const QFont& control() {
    static const QFont f = make(12, QFont::Medium);
    return f;
}
const QFont& controlCompact() {
    static const QFont f = make(11, QFont::Medium);
    return f;
}
const QFont& help() {
    static const QFont f = make(11, QFont::Normal);
    return f;
}
const QFont& badge() {
    static const QFont f = make(11, QFont::Medium);
    return f;
}

} // namespace zuvo::app::Typo
