// Hiding the user's home folder in texts shown or handed out: each place
// where the home path stands as a whole path component becomes "~".
#pragma once

#include <QString>

namespace zuvo::app {

// Replaces `home` by "~" wherever the character after it is "/", cannot
// continue a file name (anything but a letter, digit, ".", "_" or "-"), or
// the text ends. With the home "/home/ann", "/home/anna/x" stays as it is.
// An empty home or "/" masks nothing.
QString maskHome(const QString& text, const QString& home);

} // namespace zuvo::app
