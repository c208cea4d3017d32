#include "cli/cli.h"

namespace zuvo {

// Not built yet: answers with an error line.
Status cmd_peaks(const Args&) {
    return EngineError::make(ErrorCode::E_SPEC, "comanda peaks nu este încă disponibilă");
}

} // namespace zuvo
