#pragma once
// A notice or an issue the window shows: a text key and a detail.

#include <QString>

#include "shell/base/text_keys.h"

namespace zuvo::app {

struct Notice {
    K key;
    QString extra;
    bool operator==(const Notice&) const = default;
};

} // namespace zuvo::app
