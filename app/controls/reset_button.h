// The button that puts a setting back to its default: a compact key button
// labelled "↺" (compact) or with the word for reset, drawn faintly while
// disabled. What is reset is the caller's clicked() handler.
#pragma once

#include "controls/key_button.h"
#include "shell/core/lang.h"

namespace zuvo::app {

class ResetButton : public KeyButton {
    Q_OBJECT
public:
    explicit ResetButton(Lang lang, bool compact, QWidget* parent = nullptr);

    void setLang(Lang lang);
    static KeyButtonSpec specFor(Lang lang, bool compact);

protected:
    double faceOpacity() const override;

private:
    bool compact_;
};

} // namespace zuvo::app
