#pragma once
// MP3 sources whose first bytes hold a Xing or Info header: their alignment
// against Resolve was only measured on MP3s without one.

#include <QString>

namespace zuvo::app {

// True when "Xing" or "Info" occurs in the first 8192 bytes of the file.
bool hasMp3EncoderTag(const QString& path);

} // namespace zuvo::app
