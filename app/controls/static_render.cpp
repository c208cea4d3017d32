/*
 * Stores the flag as a dynamic property, so no widget class needs a member for it.
 */
#include "controls/static_render.h"

#include <QVariant>
#include <QWidget>

namespace zuvo::app {

namespace {
constexpr char kProperty[] = "zuvoStaticRender";
}

void setStaticRender(QWidget* root, bool on) { root->setProperty(kProperty, on); }

bool staticRender(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kProperty);
        // A mark of false ends the climb too, so a subtree can opt out below a marked window.
        if (v.isValid()) return v.toBool();
    }
    return false;
}

} // namespace zuvo::app
