/*
 * Turns a language, a form and a subject into the key button's spec. Both setters store their
 * value and then build the whole spec again from the stored three, so a language change keeps the
 * subject and a new subject keeps the language.
 */
#include "controls/reset_button.h"

namespace zuvo::app {

// The base class is built before the members, so the spec comes from the arguments and not from
// lang_ or compact_.
ResetButton::ResetButton(Lang lang, bool compact, QWidget* parent)
    : KeyButton(specFor(lang, compact), parent), lang_(lang), compact_(compact) {}

void ResetButton::setLang(Lang lang) {
    lang_ = lang;
    setSpec(specFor(lang_, compact_, subject_));
}

void ResetButton::setSubject(const QString& subject) {
    subject_ = subject;
    setSpec(specFor(lang_, compact_, subject_));
}

KeyButtonSpec ResetButton::specFor(Lang lang, bool compact, const QString& subject) {
    KeyButtonSpec spec;
    spec.label = compact
                     ? QStringLiteral("\u21BA")
                     : tr3(lang, QStringLiteral("Resetează"), QStringLiteral("Reset"), QStringLiteral("Restablecer"));
    spec.minWidthPx = compact ? 22 : 56;
    // Set in both forms: the compact argument chooses only the label and the least width.
    spec.compact = true;
    spec.help = tr3(lang, QStringLiteral("Resetează la valoarea implicită (anulezi cu Ctrl+Z)"),
                    QStringLiteral("Reset to the default value (undo with Ctrl+Z)"),
                    QStringLiteral("Restablecer al valor por defecto (deshacer con Ctrl+Z)"));
    // Without a subject spec.name is left as KeyButtonSpec sets it.
    if (!subject.isEmpty())
        spec.name = tr3(lang, QStringLiteral("Resetează „%1”"), QStringLiteral("Reset “%1”"),
                        QStringLiteral("Restablecer «%1»"))
                        .arg(subject);
    return spec;
}

double ResetButton::faceOpacity() const { return KeyButton::faceOpacity() * (isEnabled() ? 1.0 : 0.4); }

} // namespace zuvo::app
