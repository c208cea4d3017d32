#pragma once
// The error that blocks the processed results, as the model reports it.

#include "shell/core/error_token.h"

namespace zuvo::app {

struct Blocked {
    ErrorToken token;
    bool operator==(const Blocked&) const = default;
};

} // namespace zuvo::app
