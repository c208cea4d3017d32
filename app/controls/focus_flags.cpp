#include "controls/focus_flags.h"

namespace zuvo::app {

FocusFlags& FocusFlags::shared() {
    static FocusFlags flags;
    return flags;
}

void FocusFlags::setTextEditing(bool on) {
    if (on == textEditing_) return;
    textEditing_ = on;
    emit textEditingChanged(on);
}

void FocusFlags::setSliderFocus(bool on) {
    if (on == sliderFocus_) return;
    sliderFocus_ = on;
    emit sliderFocusChanged(on);
}

} // namespace zuvo::app
