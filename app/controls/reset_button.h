// The button that puts a setting back to its default: a compact key button
// labelled "↺" (compact) or with the word for reset, drawn faintly while
// disabled. What is reset is the caller's clicked() handler; a screen reader
// reads it with the name of what it resets, where the caller gives one.
#pragma once

#include "controls/key_button.h"
#include "shell/core/lang.h"

namespace zuvo::app {

class ResetButton : public KeyButton {
    Q_OBJECT
public:
    explicit ResetButton(Lang lang, bool compact, QWidget* parent = nullptr);

    void setLang(Lang lang);
    // What the button resets, as its row names it ("Music vs dialogue"):
    // it is read as "Reset “Music vs dialogue”".
    void setSubject(const QString& subject);
    static KeyButtonSpec specFor(Lang lang, bool compact, const QString& subject = {});

protected:
    double faceOpacity() const override;

private:
    Lang lang_;
    bool compact_;
    QString subject_;
};

} // namespace zuvo::app
