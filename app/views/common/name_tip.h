// The tooltip of a name shown shortened (a file name, a track's title): the
// whole name as written, on one line however long, any markup in it shown as
// text. Assistive technologies, which read a tooltip as the description,
// get the name itself, not the markup that keeps it on one line.
#pragma once

#include <QString>

class QWidget;

namespace zuvo::app {

// Empty `name`: no tooltip, no description.
void setNameTip(QWidget* widget, const QString& name);

} // namespace zuvo::app
