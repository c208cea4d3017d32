/*
 * Picks the interface language from the settings and hands the three UTF-8 texts of a Text3 to
 * tr3().
 */
#include "Update/maint_lang.h"

#include "shell/core/settings.h"

namespace zuvo::app {

Lang U::lang() { return lang(Settings::standard()); }

Lang U::lang(const Settings& settings) { return currentLang(settings); }

QString Text3::in(Lang lang) const {
    return tr3(lang, QString::fromUtf8(ro), QString::fromUtf8(en), QString::fromUtf8(es));
}

} // namespace zuvo::app
