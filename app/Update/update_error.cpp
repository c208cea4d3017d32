/*
 * Turns an update error into text: a translated lead and the detail for failed downloads and
 * installations, the verifier's own sentence for a refusal.
 */
#include "Update/update_error.h"

#include "Update/maint_lang.h"

namespace zuvo::app {

QString UpdateError::describe(Lang lang) const {
    switch (kind) {
    case Kind::downloadFailed:
        return Text3{"Descărcarea a eșuat", "The download failed", "La descarga falló"}.in(lang) +
               QStringLiteral(": ") + text;
    case Kind::installScriptFailed:
        return Text3{"Instalarea a eșuat", "The installation failed", "La instalación falló"}.in(lang) +
               QStringLiteral(": ") + text;
    case Kind::rejected:
        return failure.describe(lang);
    // Leaves the switch to return the text without a lead.
    case Kind::system:
        break;
    }
    return text;
}

} // namespace zuvo::app
