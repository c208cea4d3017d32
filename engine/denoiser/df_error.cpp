/*
 * Ends the process at once through _Exit, which runs no destructors or exit handlers, so both
 * streams are flushed by hand.
 */
#include "denoiser/df_error.h"

#include <cstdio>
#include <cstdlib>

namespace zuvo::nfilt {

void stop(std::string_view text) {
    std::fflush(stdout);
    std::fprintf(stderr, "zuvo-cli: internal stop: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    std::_Exit(kStopExitStatus);
}

} // namespace zuvo::nfilt
