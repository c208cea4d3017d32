#pragma once
// A notice or an issue the window shows: a text key and a detail, and the
// further parts of the same event (the files of one import refused for
// different reasons), each shown after the one before. A detail that names
// the first few of a list counts the rest in `others`.

#include <vector>

#include <QString>

#include "shell/core/text_keys.h"

namespace zuvo::app {

struct Notice {
    K key;
    QString extra;
    std::vector<Notice> more = {};
    int others = 0;
    bool operator==(const Notice&) const = default;
};

} // namespace zuvo::app
