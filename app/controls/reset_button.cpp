#include "controls/reset_button.h"

namespace zuvo::app {

ResetButton::ResetButton(Lang lang, bool compact, QWidget* parent)
    : KeyButton(specFor(lang, compact), parent), compact_(compact) {}

void ResetButton::setLang(Lang lang) { setSpec(specFor(lang, compact_)); }

KeyButtonSpec ResetButton::specFor(Lang lang, bool compact) {
    KeyButtonSpec spec;
    spec.label = compact
                     ? QStringLiteral("\u21BA")
                     : tr3(lang, QStringLiteral("Resetează"), QStringLiteral("Reset"), QStringLiteral("Restablecer"));
    spec.minWidthPx = compact ? 22 : 56;
    spec.compact = true;
    spec.help = tr3(lang, QStringLiteral("Resetează la valoarea implicită (anulezi cu Ctrl+Z)"),
                    QStringLiteral("Reset to the default value (undo with Ctrl+Z)"),
                    QStringLiteral("Restablecer al valor por defecto (deshacer con Ctrl+Z)"));
    return spec;
}

double ResetButton::faceOpacity() const { return KeyButton::faceOpacity() * (isEnabled() ? 1.0 : 0.4); }

} // namespace zuvo::app
