/*
 * Sets a widget's tooltip as escaped rich text that cannot wrap, and its accessible description as
 * plain text.
 */
#include "views/common/name_tip.h"

#include <QWidget>

namespace zuvo::app {

void setNameTip(QWidget* widget, const QString& name) {
    widget->setToolTip(name.isEmpty() ? QString()
                                      : QStringLiteral("<p style='white-space:pre'>%1</p>").arg(name.toHtmlEscaped()));
    widget->setAccessibleDescription(name);
}

} // namespace zuvo::app
