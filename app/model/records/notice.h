#pragma once
// A notice or an issue the window shows: a text key and a detail, and the
// further parts of the same event (the files of one import refused for
// different reasons), each shown after the one before.

#include <vector>

#include <QString>

#include "shell/core/text_keys.h"

namespace zuvo::app {

struct Notice {
    K key;
    QString extra;
    std::vector<Notice> more = {};
    bool operator==(const Notice&) const = default;
};

} // namespace zuvo::app
